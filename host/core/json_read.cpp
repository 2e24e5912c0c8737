#include "json_read.h"

#include <set>
#include <vector>

namespace marquill {
namespace {

struct DuplicateField {
  std::string name;
};

// "[json.exception.parse_error.101] parse error at …" -> "parse error at …".
std::string reason(const nlohmann::json::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    std::size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

std::variant<nlohmann::json, std::string> read_json_strict(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      open_objects.pop_back();
    } else if (event == E::key) {
      std::string name = parsed.get<std::string>();
      if (!open_objects.back().insert(name).second) throw DuplicateField{std::move(name)};
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), watch);
  } catch (const DuplicateField& d) {
    return "duplicate field `" + d.name + "`";
  } catch (const nlohmann::json::exception& e) {
    return reason(e);
  }
}

}  // namespace marquill
