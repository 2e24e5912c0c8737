// The page's start script: the request script, written once in page/request.js and carried in
// the program, with this run's request key and the channel's names filled in.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "../core/fatal.h"

namespace marquill::shell {

// page/request.js as written; built into the program.
extern const char kRequestScriptTemplate[];

// The template with each of its quoted place names ("REQUEST_KEY", "CHANNEL_ADDRESS",
// "KEY_HEADER", "SUCCESS_HEADER", "FAILURE_HEADER", "OUTCOME_HEADER") replaced by its value as
// a JavaScript string. A template without exactly one of each cannot be rendered.
std::variant<std::string, Error> render_page_script(std::string_view script_template, const std::string& key);

}  // namespace marquill::shell
