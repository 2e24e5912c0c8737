#include "csp.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "glib_ptr.h"
#include "text.h"

namespace marquill {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void extend(CspDirective& d, const std::vector<std::string>& extra) {
  if (extra.empty()) return;
  if (std::find(d.sources.begin(), d.sources.end(), "'self'") == d.sources.end()) d.sources.push_back("'self'");
  d.sources.insert(d.sources.end(), extra.begin(), extra.end());
}

// Attribute names of a start tag's text (between the tag name and ">").
bool has_attribute(std::string_view attrs, std::string_view name) {
  std::size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && (is_space(attrs[i]) || attrs[i] == '/')) ++i;
    std::size_t start = i;
    while (i < attrs.size() && !is_space(attrs[i]) && attrs[i] != '=' && attrs[i] != '/') ++i;
    if (lower(attrs.substr(start, i - start)) == name) return true;
    while (i < attrs.size() && is_space(attrs[i])) ++i;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && is_space(attrs[i])) ++i;
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        std::size_t close = attrs.find(attrs[i], i + 1);
        i = close == std::string_view::npos ? attrs.size() : close + 1;
      } else {
        while (i < attrs.size() && !is_space(attrs[i])) ++i;
      }
    }
    if (i == start) ++i;  // never stall on a stray character
  }
  return false;
}

}  // namespace

std::vector<CspDirective> parse_csp(std::string_view policy) {
  std::vector<CspDirective> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t semi = policy.find(';', start);
    std::string_view part = trim(policy.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    CspDirective d;
    std::size_t i = 0;
    while (i < part.size()) {
      std::size_t sp = part.find(' ', i);
      std::string_view word = part.substr(i, sp == std::string_view::npos ? std::string_view::npos : sp - i);
      if (!word.empty()) {
        if (d.name.empty()) d.name = std::string(word);
        else d.sources.emplace_back(word);
      }
      if (sp == std::string_view::npos) break;
      i = sp + 1;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

std::string write_csp(const std::vector<CspDirective>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::string page_policy(std::string_view policy, const std::vector<std::string>& script_hashes,
                        const std::vector<CspHash>& page_hashes) {
  std::vector<std::string> scripts = script_hashes, styles;
  for (const auto& h : page_hashes) (h.directive == CspHash::Directive::Script ? scripts : styles).push_back(h.source);
  auto directives = parse_csp(policy);
  for (auto& d : directives) {
    if (d.name == "script-src") extend(d, scripts);
    else if (d.name == "style-src") extend(d, styles);
  }
  return write_csp(directives);
}

std::string sha256_source(std::string_view bytes) {
  GUnique<GChecksum, g_checksum_free> sum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum.get(), digest, &len);
  GCharPtr b64(g_base64_encode(digest, len));
  return "'sha256-" + std::string(b64.get()) + "'";
}

std::vector<std::string> script_hash_list(const std::vector<NamedBytes>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) {
    if (ends_with(f.key, ".js") || ends_with(f.key, ".mjs")) out.push_back(sha256_source(f.bytes));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<CspHash> inline_hashes(std::string_view html) {
  std::vector<CspHash> out;
  const std::string text = lower(html);
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    std::string_view rest = std::string_view(text).substr(pos + 1);
    CspHash::Directive kind;
    std::string_view tag;
    if (rest.substr(0, 6) == "script") {
      kind = CspHash::Directive::Script;
      tag = "script";
    } else if (rest.substr(0, 5) == "style") {
      kind = CspHash::Directive::Style;
      tag = "style";
    } else {
      ++pos;
      continue;
    }
    std::size_t after = pos + 1 + tag.size();
    if (after >= text.size() || !(is_space(text[after]) || text[after] == '>' || text[after] == '/')) {
      ++pos;
      continue;
    }
    std::size_t gt = text.find('>', after);
    if (gt == std::string::npos) break;
    std::string close = "</" + std::string(tag);
    std::size_t end = text.find(close, gt + 1);
    if (end == std::string::npos) break;
    bool external = kind == CspHash::Directive::Script && has_attribute(html.substr(after, gt - after), "src");
    if (!external) out.push_back({kind, sha256_source(html.substr(gt + 1, end - gt - 1))});
    pos = end + close.size();
  }
  return out;
}

}  // namespace marquill
