// The app asset scheme on a WebKit web context: every request is answered from the embedded
// file table, decompressed anew off the main thread and finished on it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "../../core/app_context.h"
#include "../../core/asset_server.h"

namespace marquill::shell::gtk {

// Called on the main thread with each answer just before it is handed to the web view.
using AssetServed = std::function<void(const std::string& uri, const AssetAnswer& answer)>;

// `context` must outlive the web context.
void install_asset_scheme(WebKitWebContext* web_context, const AppContext& context, AssetServed served);

}  // namespace marquill::shell::gtk
