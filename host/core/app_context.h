// Everything the host needs to show the editor, fixed when the program is built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access_grants.h"
#include "file_table.h"

namespace marquill {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release part without the "-", empty for none
  std::string build;  // build metadata without the "+", empty for none
};

// Strict semantic-version parse; throws std::invalid_argument naming the text.
SemVer parse_semver(std::string_view text);

// Window labels may hold letters, digits and "-", "/", ":", "_"; throws std::invalid_argument.
void check_window_label(std::string_view label);

// One window definition. Defaults are the shell's; the generated context sets every field.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a path under the app asset scheme
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  std::optional<int> max_width, max_height;
  std::optional<int> x, y;  // none: the platform places the window
  bool create = true;       // made when the event loop is ready
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool center = false;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool drag_drop_enabled = true;  // the shell's native handling of dropped files
};

// The window settings by their names in the host's configuration and in WindowConfig.
struct WindowFlag {
  const char* key;
  const char* member;
  bool WindowConfig::*field;
};
inline constexpr WindowFlag kWindowFlags[] = {
    {"create", "create", &WindowConfig::create},
    {"resizable", "resizable", &WindowConfig::resizable},
    {"maximizable", "maximizable", &WindowConfig::maximizable},
    {"minimizable", "minimizable", &WindowConfig::minimizable},
    {"closable", "closable", &WindowConfig::closable},
    {"decorations", "decorations", &WindowConfig::decorations},
    {"shadow", "shadow", &WindowConfig::shadow},
    {"visible", "visible", &WindowConfig::visible},
    {"focus", "focus", &WindowConfig::focus},
    {"focusable", "focusable", &WindowConfig::focusable},
    {"center", "center", &WindowConfig::center},
    {"fullscreen", "fullscreen", &WindowConfig::fullscreen},
    {"maximized", "maximized", &WindowConfig::maximized},
    {"transparent", "transparent", &WindowConfig::transparent},
    {"alwaysOnTop", "always_on_top", &WindowConfig::always_on_top},
    {"alwaysOnBottom", "always_on_bottom", &WindowConfig::always_on_bottom},
    {"skipTaskbar", "skip_taskbar", &WindowConfig::skip_taskbar},
    {"hiddenTitle", "hidden_title", &WindowConfig::hidden_title},
    {"incognito", "incognito", &WindowConfig::incognito},
    {"zoomHotkeysEnabled", "zoom_hotkeys_enabled", &WindowConfig::zoom_hotkeys_enabled},
    {"dragDropEnabled", "drag_drop_enabled", &WindowConfig::drag_drop_enabled},
};
struct WindowOptionalNumber {
  const char* key;
  const char* member;
  std::optional<int> WindowConfig::*field;
};
inline constexpr WindowOptionalNumber kWindowOptionalNumbers[] = {
    {"minWidth", "min_width", &WindowConfig::min_width}, {"minHeight", "min_height", &WindowConfig::min_height},
    {"maxWidth", "max_width", &WindowConfig::max_width}, {"maxHeight", "max_height", &WindowConfig::max_height},
    {"x", "x", &WindowConfig::x},                        {"y", "y", &WindowConfig::y},
};

// A hash source of a page's inline script or style, such as "'sha256-…'".
struct CspHash {
  enum class Directive { Script, Style };
  Directive directive = Directive::Script;
  std::string source;
  bool operator==(const CspHash& o) const { return directive == o.directive && source == o.source; }
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct Position {
  int x = 0;
  int y = 0;
};

// Values for the bundle builder; nothing at run time reads them.
struct Packaging {
  std::string minimum_system_version;
  int dmg_window_width = 0;
  int dmg_window_height = 0;
  Position dmg_app_position;
  Position dmg_applications_link_position;
};

struct AppContext {
  std::string product_name;
  std::string version;  // as written
  SemVer semver;        // parsed from version while the context is built
  std::string package_name;
  std::string description;
  std::string authors;
  std::string identifier;

  std::vector<WindowConfig> windows;

  std::string csp;                         // the policy as configured; HTML answers extend it
  std::vector<std::string> script_hashes;  // one per embedded script file, ascending
  std::map<std::string, std::vector<CspHash>> page_hashes;  // page key -> its inline hashes
  bool freeze_prototype = false;
  bool with_global_api = false;  // the shell's global page interface object

  std::string frontend_dist;  // relative to the host's configuration folder; build-time only
  std::vector<std::string> bundle_icons;
  WindowIcon default_icon;
  Packaging packaging;

  AccessGrants grants;

  FileTable files;
};

}  // namespace marquill
