#include "core_operations.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "file_service.h"
#include "json_read.h"

namespace marquill {
namespace {

using nlohmann::json;

// The default core set. Tray is part of it though the application registers no tray: a granted
// operation must always find its service.
const ServiceCatalogue& core_catalogue() {
  static const ServiceCatalogue catalogue = {
      {"app",
       {"bundle_type", "identifier", "name", "version", "shell_version", "supports_multiple_windows",
        "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"new", "create_default", "get", "append", "prepend", "insert", "remove", "remove_at", "items", "popup",
        "text", "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked", "set_icon", "set_accelerator",
        "set_as_app_menu", "set_as_window_menu", "set_as_help_menu", "set_as_windows_menu"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_menu_on_left_click", "set_title", "set_tooltip", "set_visible",
        "set_temp_dir_path"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
      {"window",
       {"title",
        "theme",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_enabled",
        "is_visible",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_closable",
        "is_minimizable",
        "is_maximizable",
        "is_minimized",
        "is_maximized",
        "is_fullscreen",
        "is_always_on_top",
        "current_monitor",
        "primary_monitor",
        "available_monitors",
        "monitor_from_point",
        "cursor_position",
        "scene_identifier",
        "activity_name",
        "get_all_windows",
        "toggle_maximize"}},
  };
  return catalogue;
}

const WindowConfig* window_of(const AppContext& context, const std::string& label) {
  for (const WindowConfig& w : context.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

// What the context alone can answer: the fixed application values and the window settings that
// no granted operation can change. Live window state belongs to the shell.
std::optional<json> fixed_value(const AppContext& context, const Call& call, const HostRequest& request) {
  const std::string& op = call.operation;
  if (call.service == "app") {
    if (op == "name") return context.product_name;
    if (op == "version" || op == "shell_version") return context.version;
    if (op == "identifier") return context.identifier;
    if (op == "bundle_type") return nullptr;  // this host builds no bundle
    if (op == "supports_multiple_windows") return false;
  } else if (call.service == "window") {
    if (op == "get_all_windows") {
      json labels = json::array();
      for (const WindowConfig& w : context.windows) {
        if (w.create) labels.push_back(w.label);
      }
      return labels;
    }
    const WindowConfig* w = window_of(context, request.window_label);
    if (!w) return std::nullopt;
    if (op == "title") return w->title;
    if (op == "is_decorated") return w->decorations;
    if (op == "is_resizable") return w->resizable;
    if (op == "is_closable") return w->closable;
    if (op == "is_minimizable") return w->minimizable;
    if (op == "is_maximizable") return w->maximizable;
  } else if (call.service == "webview" && op == "get_all_webviews") {
    json views = json::array();
    for (const WindowConfig& w : context.windows) {
      if (w.create) views.push_back({{"label", w.label}, {"windowLabel", w.label}});
    }
    return views;
  }
  return std::nullopt;
}

// plugin:resources|close with {"rid": handle}: releases an open file handle.
Answer close_resource(ServiceStates& states, const HostRequest& request) {
  auto read = read_json_strict(request.body);
  const json* args = std::get_if<json>(&read);
  auto files = states.get<FileServiceState>();
  if (!files || !args || !args->is_object() || !args->contains("rid") || !args->at("rid").is_number_unsigned() ||
      args->at("rid").get<std::uint64_t>() > UINT32_MAX ||
      !files->open_files.close(args->at("rid").get<std::uint32_t>())) {
    return error_answer("bad resource id");
  }
  return ok_answer("null");
}

}  // namespace

ServiceCatalogue service_catalogue(const std::vector<Service>& registered) {
  ServiceCatalogue out = core_catalogue();
  for (const Service& s : registered) out[s.name] = s.operations;
  return out;
}

std::optional<Answer> serve_call(const AppContext& context, ServiceStates& states, const Call& call,
                                 HostRequest request) {
  if (call.service == kFileServiceName) {
    auto files = states.get<FileServiceState>();
    if (!files) return error_answer("plugin fs not found");
    if (call.operation == "write_file") return write_file(*files, std::move(request));
    if (call.operation == "open") return open_file(*files, request);
    if (call.operation == "write") return write_handle(*files, std::move(request));
  } else if (call.service == kDialogServiceName) {
    return std::nullopt;
  } else if (call.service == "resources" && call.operation == "close") {
    return close_resource(states, request);
  } else if (auto value = fixed_value(context, call, request)) {
    return ok_answer(value->dump());
  }
  // Granted but without behaviour here; nothing moves, resizes, hides or closes a window.
  return error_answer("Command " + call.full_name + " not supported by this host");
}

}  // namespace marquill
