#include "page_script.h"

#include <utility>
#include <vector>

#include "../core/host_request.h"
#include "../core/schemes.h"

namespace marquill::shell {

std::variant<std::string, Error> render_page_script(std::string_view script_template, const std::string& key) {
  const std::pair<std::string_view, std::string> places[] = {
      {"\"REQUEST_KEY\"", json_string(key)},
      {"\"CHANNEL_ADDRESS/\"", json_string(std::string(kIpcScheme) + "://localhost/")},
      {"\"KEY_HEADER\"", json_string(kKeyHeader)},
      {"\"SUCCESS_HEADER\"", json_string(kSuccessIdHeader)},
      {"\"FAILURE_HEADER\"", json_string(kFailureIdHeader)},
      {"\"OUTCOME_HEADER\"", json_string(kOutcomeHeader)},
  };
  std::string script(script_template);
  for (const auto& [place, value] : places) {
    std::size_t at = script.find(place);
    if (at == std::string::npos || script.find(place, at + place.size()) != std::string::npos) {
      return Error("ScriptTemplateError", {{"place", quoted(place)}},
                   "the request script needs exactly one " + std::string(place));
    }
    script.replace(at, place.size(), value);
  }
  return script;
}

}  // namespace marquill::shell
