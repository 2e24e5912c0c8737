// Answers to requests on the app asset scheme, formed from the application context alone.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context.h"

namespace marquill {

struct AssetAnswer {
  int status = 200;
  // In sending order; always Access-Control-Allow-Origin and Content-Type, and
  // Content-Security-Policy on HTML answers.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type;  // also among the headers
};

// The file name a request URI asks for (query, fragment, origin, one trailing and one leading
// slash removed, percent-decoded with U+FFFD for bytes that are not UTF-8; "index.html" if empty).
std::string requested_file_name(std::string_view uri);

// Safe to call from any thread: decompresses the file anew and shares nothing between calls.
AssetAnswer answer_asset_request(const AppContext& ctx, std::string_view uri);

}  // namespace marquill
