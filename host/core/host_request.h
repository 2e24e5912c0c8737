// One host service request as the request channel hands it over, the checks every request
// passes before a service sees it, and the answer it gets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access_grants.h"

namespace marquill {

// Header names of the request channel; the page's request script sends them.
inline constexpr std::string_view kKeyHeader = "Marquill-Key";
inline constexpr std::string_view kOriginHeader = "Origin";  // set by the web view, not by the script
inline constexpr std::string_view kSuccessIdHeader = "Marquill-Success";
inline constexpr std::string_view kFailureIdHeader = "Marquill-Failure";
// The answer's outcome marker: "ok" or "error".
inline constexpr std::string_view kOutcomeHeader = "Marquill-Outcome";

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::map<std::string, std::string, CaseInsensitiveLess>;

struct HostRequest {
  std::string path;  // the address's path: "/" + the percent-encoded full name
  Headers headers;
  std::string body;  // raw bytes; the one copy of the content, moved along, never duplicated
  std::string window_label;
  std::string webview_label;

  const std::string* header(std::string_view name) const;
};

// Content type always application/json; a failure is a bare JSON string.
struct Answer {
  bool ok = false;
  std::string json;
};
Answer ok_answer(std::string json);       // json: JSON text
Answer error_answer(std::string_view text);  // text: plain text, answered as a JSON string

// A wrong key: the request gets no answer at all.
struct Drop {};

// The request passed every check; the named service answers it.
struct Call {
  std::string full_name;
  std::string service;
  std::string operation;
};

// Operation names of every service that can be called: the core set and the registered ones.
using ServiceCatalogue = std::map<std::string, std::vector<std::string>>;

// The checks in order: headers present, key, origin, grants, service and operation.
std::variant<Drop, Answer, Call> check_request(const HostRequest& request, const std::string& key,
                                               const AccessGrants& grants, const ServiceCatalogue& services);

// Percent-decoding; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view text);

// JSON text of a string value (for answers).
std::string json_string(std::string_view text);

}  // namespace marquill
