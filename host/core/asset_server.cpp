#include "asset_server.h"

#include <stdexcept>

#include "content_type.h"
#include "csp.h"
#include "schemes.h"
#include "text.h"

namespace marquill {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Bytes that are not UTF-8 become U+FFFD, one for each maximal invalid subsequence (as browsers
// decode); NUL bytes are valid and kept.
std::string valid_utf8(std::string_view bytes) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // The second byte's range depends on the first; later ones are plain continuation bytes.
    unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    std::size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      unsigned char b = byte(i + k);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    }
    if (k == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

std::string key_for(std::string_view name) {
  return !name.empty() && name.front() == '/' ? std::string(name) : "/" + std::string(name);
}

// HTTP field values may hold tabs, visible ASCII and bytes from 0x80 up, nothing else.
void check_header_value(const std::string& name, const std::string& value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) throw std::runtime_error("invalid value for header " + name);
  }
}

AssetAnswer failure(std::string text) {
  AssetAnswer a;
  a.status = 500;
  a.content_type = "text/plain";
  a.headers = {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}, {"Content-Type", a.content_type}};
  a.body = std::move(text);
  return a;
}

}  // namespace

std::string requested_file_name(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path = uri.substr(0, kPageOrigin.size()) == kPageOrigin ? uri.substr(kPageOrigin.size()) : "";
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string name = valid_utf8(decoded);
  if (name.empty()) return "index.html";
  if (name.front() == '/') name.erase(0, 1);
  return name;
}

AssetAnswer answer_asset_request(const AppContext& ctx, std::string_view uri) {
  try {
    const std::string name = requested_file_name(uri);
    const std::string candidates[] = {key_for(name), key_for(name + ".html"), key_for(name + "/index.html"),
                                      key_for("index.html")};
    AssetAnswer a;
    const std::string* found = nullptr;
    for (const auto& key : candidates) {
      if (auto bytes = ctx.files.lookup(key)) {
        a.body = std::move(*bytes);
        found = &key;
        break;
      }
    }
    if (!found) throw std::runtime_error("no embedded file for " + name);

    a.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
    if (ends_with(*found, ".html")) {
      a.body = valid_utf8(a.body);
      auto page = ctx.page_hashes.find(*found);
      static const std::vector<CspHash> kNone;
      a.headers.emplace_back("Content-Security-Policy",
                             page_policy(ctx.csp, ctx.script_hashes, page == ctx.page_hashes.end() ? kNone : page->second));
    }
    a.content_type = content_type_for(name, a.body);
    a.headers.emplace_back("Content-Type", a.content_type);
    for (const auto& [header, value] : a.headers) check_header_value(header, value);
    return a;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace marquill
