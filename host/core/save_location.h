// The save-location request without its native dialog: reading its options strictly, the
// dialog's settings, and what a chosen file does to the write allow list.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_request.h"
#include "services.h"

namespace marquill {

struct SavePanelSettings {
  std::optional<std::string> title;
  std::vector<std::string> patterns;  // one case-insensitive glob a filter extension, in order
  std::optional<std::string> start_folder;
  std::optional<std::string> proposed_name;
  std::optional<bool> can_create_directories;
};

// The settings of plugin:dialog|save, or the argument error that refuses its options.
std::variant<SavePanelSettings, Answer> read_save_request(const HostRequest& request);

// "pdf" -> "*.[pP][dD][fF]".
std::string extension_pattern(const std::string& extension);

// Cancelled (nullopt): null, the list unchanged. Chosen: the path without "." parts and its
// resolved real path go on the list, then the path is answered.
Answer finish_save(WriteAllowList& allowed, const std::optional<std::string>& chosen);

}  // namespace marquill
