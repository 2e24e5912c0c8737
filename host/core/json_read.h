// Reading JSON from a request: a duplicate field is refused (the library keeps the last one
// silently), and a failure is the reader's reason as plain text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace marquill {

std::variant<nlohmann::json, std::string> read_json_strict(std::string_view text);

}  // namespace marquill
