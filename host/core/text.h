// Small text helpers that C++17's string_view lacks.
#pragma once

#include <string_view>

namespace marquill {

inline bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace marquill
