// Content-security policy texts: the configured policy, parsed and extended for an HTML answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_context.h"

namespace marquill {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Split at ";", each directive trimmed and split at spaces; empty directives are dropped.
std::vector<CspDirective> parse_csp(std::string_view policy);

// Directives joined by "; ", each as its name and sources separated by single spaces.
std::string write_csp(const std::vector<CspDirective>& directives);

// The policy of one HTML answer: script-src gains "'self'" (unless present), the script hash
// list and the page's inline script hashes; style-src the page's inline style hashes.
std::string page_policy(std::string_view policy, const std::vector<std::string>& script_hashes,
                        const std::vector<CspHash>& page_hashes);

// "'sha256-" + standard Base64 of the SHA-256 digest + "'" (53 characters).
std::string sha256_source(std::string_view bytes);

struct NamedBytes {
  std::string key;  // "/" + path
  std::string bytes;
};

// One source per file whose key ends in ".js" or ".mjs", in ascending byte order.
std::vector<std::string> script_hash_list(const std::vector<NamedBytes>& files);

// Hashes of an HTML page's inline scripts (script elements without src) and style elements.
std::vector<CspHash> inline_hashes(std::string_view html);

}  // namespace marquill
