// The part of serving a request that is the same on every platform: the save location, which
// needs the native dialog and so runs on the main thread.
#pragma once

#include <functional>
#include <string_view>

#include "../core/host_request.h"
#include "shell.h"

namespace marquill::shell {

inline constexpr std::string_view kSaveLocation = "plugin:dialog|save";

// Called once, on the main thread; never when the dialog's window went away first.
using Reply = std::function<void(Answer)>;

// Reads the options strictly, shows the save dialog on the calling window, and puts a chosen
// file on the write allow list before replying with it (null when cancelled).
void serve_save_location(const RequestChannel& channel, Dialogs& dialogs, const HostRequest& request, Reply reply);

}  // namespace marquill::shell
