#include "app_context.h"

#include <stdexcept>

namespace marquill {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

[[noreturn]] void bad_version(std::string_view text, const char* why) {
  throw std::invalid_argument("invalid version \"" + std::string(text) + "\": " + why);
}

std::uint64_t parse_number(std::string_view text, std::string_view part) {
  if (part.empty()) bad_version(text, "empty number");
  if (part.size() > 1 && part[0] == '0') bad_version(text, "leading zero");
  std::uint64_t n = 0;
  for (char c : part) {
    if (!is_digit(c)) bad_version(text, "not a number");
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) bad_version(text, "number too large");
    n = n * 10 + d;
  }
  return n;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones of a pre-release have no leading zero.
void check_identifiers(std::string_view text, std::string_view part, bool numeric_rule) {
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = part.find('.', start);
    std::string_view id = part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) bad_version(text, "empty identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_ident_char(c)) bad_version(text, "invalid character");
      numeric = numeric && is_digit(c);
    }
    if (numeric_rule && numeric && id.size() > 1 && id[0] == '0') bad_version(text, "leading zero");
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

}  // namespace

SemVer parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    check_identifiers(text, v.build, false);
    core = core.substr(0, plus);
  }
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    check_identifiers(text, v.pre, true);
    core = core.substr(0, dash);
  }
  std::size_t d1 = core.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos) {
    bad_version(text, "expected major.minor.patch");
  }
  v.major = parse_number(text, core.substr(0, d1));
  v.minor = parse_number(text, core.substr(d1 + 1, d2 - d1 - 1));
  v.patch = parse_number(text, core.substr(d2 + 1));
  return v;
}

void check_window_label(std::string_view label) {
  bool ok = !label.empty();
  for (char c : label) {
    ok = ok && (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '/' ||
                c == ':' || c == '_');
  }
  if (!ok) {
    throw std::invalid_argument("window label \"" + std::string(label) +
                                "\" may only hold letters, digits and -, /, :, _");
  }
}

}  // namespace marquill
