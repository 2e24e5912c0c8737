#include "save_location.h"

#include <glib.h>
#include <sys/stat.h>

#include "file_service.h"
#include "glib_ptr.h"
#include "json_read.h"

namespace marquill {
namespace {

Answer argument_error(const std::string& reason) {
  return error_answer("invalid args `options` for command `save`: " + reason);
}

bool read_text(const nlohmann::json& obj, const char* key, std::optional<std::string>& out, std::string& why) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) {
    why = std::string("`") + key + "` must be a text";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool read_filters(const nlohmann::json& obj, std::vector<std::string>& patterns, std::string& why) {
  auto it = obj.find("filters");
  if (it == obj.end() || it->is_null()) return true;
  why = "`filters` must be a list of filters, each with a `name` text and an `extensions` list of texts";
  if (!it->is_array()) return false;
  for (const auto& filter : *it) {
    if (!filter.is_object()) return false;
    auto name = filter.find("name");
    auto extensions = filter.find("extensions");
    if (name == filter.end() || !name->is_string() || extensions == filter.end() || !extensions->is_array()) {
      return false;
    }
    for (const auto& ext : *extensions) {
      if (!ext.is_string()) return false;
      patterns.push_back(extension_pattern(ext.get<std::string>()));
    }
  }
  why.clear();
  return true;
}

// The four rules of the proposed location; `path` has no "." parts.
void apply_default_path(const std::string& path, SavePanelSettings& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    out.start_folder = path;
    return;
  }
  std::string_view rest = path;
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  std::size_t slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (name.empty() || name == "..") return;  // the root, or a path ending in ".."
  if (slash != std::string_view::npos) out.start_folder = std::string(slash == 0 ? "/" : rest.substr(0, slash));
  out.proposed_name = std::string(name);
}

std::string absolute(const std::string& folder) {
  if (!folder.empty() && folder.front() == '/') return folder;
  GCharPtr cwd(g_get_current_dir());
  return without_dot_parts(std::string(cwd.get()) + "/" + folder);
}

}  // namespace

std::string extension_pattern(const std::string& extension) {
  std::string out = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::variant<SavePanelSettings, Answer> read_save_request(const HostRequest& request) {
  auto read = read_json_strict(request.body);
  if (auto* reason = std::get_if<std::string>(&read)) return argument_error(*reason);
  const nlohmann::json& args = std::get<nlohmann::json>(read);
  if (!args.is_object() || !args.contains("options")) return argument_error("missing required key `options`");
  const nlohmann::json& options = args.at("options");
  if (!options.is_object()) return argument_error("`options` must be an object");

  SavePanelSettings out;
  std::optional<std::string> default_path;
  std::string why;
  if (!read_text(options, "title", out.title, why) || !read_text(options, "defaultPath", default_path, why) ||
      !read_filters(options, out.patterns, why)) {
    return argument_error(why);
  }
  if (auto it = options.find("canCreateDirectories"); it != options.end() && !it->is_null()) {
    if (!it->is_boolean()) return argument_error("`canCreateDirectories` must be true or false");
    out.can_create_directories = it->get<bool>();
  }
  if (default_path && !default_path->empty()) apply_default_path(without_dot_parts(*default_path), out);
  if (out.start_folder) out.start_folder = absolute(*out.start_folder);
  return out;
}

SaveChoice SaveChoice::without_local_path(std::string uri) {
  SaveChoice choice(std::nullopt);
  choice.uri = std::move(uri);
  return choice;
}

Answer finish_save(WriteAllowList& allowed, const SaveChoice& chosen) {
  if (chosen.uri) return error_answer("the chosen location is not a local file: " + *chosen.uri);
  if (!chosen.path) return ok_answer("null");
  std::string path = without_dot_parts(*chosen.path);
  allowed.allow(path);
  if (auto real = resolve_path(path)) allowed.allow(std::move(*real));
  return ok_answer(json_string(path));
}

}  // namespace marquill
