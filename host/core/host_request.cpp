#include "host_request.h"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "request_key.h"
#include "schemes.h"

namespace marquill {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
}

const std::string* HostRequest::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? nullptr : &it->second;
}

std::string json_string(std::string_view text) {
  // Invalid UTF-8 (an OS text or a path) is replaced rather than refused: an answer always goes out.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer ok_answer(std::string json) { return Answer{true, std::move(json)}; }

Answer error_answer(std::string_view text) { return Answer{false, json_string(text)}; }

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 2 >= text.size() || !g_ascii_isxdigit(text[i + 1]) ||
        !g_ascii_isxdigit(text[i + 2])) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
    i += 2;
  }
  return out;
}

namespace {

// "plugin:SERVICE|OPERATION" -> SERVICE and OPERATION; false for any other form.
bool split_full_name(const std::string& full_name, std::string& service, std::string& operation) {
  constexpr std::string_view kPrefix = "plugin:";
  if (full_name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  std::size_t bar = full_name.find('|', kPrefix.size());
  if (bar == std::string::npos) return false;
  service = full_name.substr(kPrefix.size(), bar - kPrefix.size());
  operation = full_name.substr(bar + 1);
  return true;
}

}  // namespace

std::variant<Drop, Answer, Call> check_request(const HostRequest& request, const std::string& key,
                                               const AccessGrants& grants, const ServiceCatalogue& services) {
  for (std::string_view name : {kKeyHeader, kOriginHeader, kSuccessIdHeader, kFailureIdHeader}) {
    if (!request.header(name)) return error_answer("missing " + std::string(name) + " header");
  }
  if (!same_key(*request.header(kKeyHeader), key)) return Drop{};

  const bool local = *request.header(kOriginHeader) == kPageOrigin;

  std::string_view encoded = request.path;
  if (!encoded.empty() && encoded.front() == '/') encoded.remove_prefix(1);
  std::string full_name = percent_decode(encoded);
  if (!granted(grants, full_name, request.window_label, request.webview_label, local)) {
    return error_answer("Command " + full_name + " not allowed by ACL");
  }

  Call call{full_name, {}, {}};
  if (!split_full_name(full_name, call.service, call.operation)) {
    return error_answer("Command " + full_name + " not found");
  }
  auto service = services.find(call.service);
  if (service == services.end()) return error_answer("plugin " + call.service + " not found");
  const auto& ops = service->second;
  if (std::find(ops.begin(), ops.end(), call.operation) == ops.end()) {
    return error_answer("Command " + call.operation + " not found");
  }
  return call;
}

}  // namespace marquill
