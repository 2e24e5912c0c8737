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

// What the user did in the save panel: cancelled it, chose a local file, or chose a location
// that has no local path (such as a folder on a remote server), named by its URI.
struct SaveChoice {
  SaveChoice(std::nullopt_t) {}
  SaveChoice(std::string local_path) : path(std::move(local_path)) {}
  static SaveChoice without_local_path(std::string uri);

  std::optional<std::string> path;
  std::optional<std::string> uri;
};

// The settings of plugin:dialog|save, or the argument error that refuses its options. A start
// folder given relative to the working folder comes out absolute, as the panel needs it.
std::variant<SavePanelSettings, Answer> read_save_request(const HostRequest& request);

// "pdf" -> "*.[pP][dD][fF]".
std::string extension_pattern(const std::string& extension);

// Cancelled: null, the list unchanged. A local file: the path without "." parts and its
// resolved real path go on the list, then the path is answered. A location without a local
// path cannot be written: "the chosen location is not a local file: " + its URI.
Answer finish_save(WriteAllowList& allowed, const SaveChoice& chosen);

}  // namespace marquill
