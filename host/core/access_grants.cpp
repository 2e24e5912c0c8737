#include "access_grants.h"

#include <glib.h>

namespace marquill {
namespace {

bool any_match(const std::vector<std::string>& patterns, const std::string& label) {
  for (const std::string& p : patterns) {
    if (g_pattern_match_simple(p.c_str(), label.c_str())) return true;
  }
  return false;
}

}  // namespace

bool granted(const AccessGrants& grants, const std::string& full_name, const std::string& window_label,
             const std::string& webview_label, bool local) {
  auto it = grants.find(full_name);
  if (it == grants.end()) return false;
  for (const GrantEntry& e : it->second) {
    if (e.local_only && !local) continue;
    if (any_match(e.windows, window_label) || any_match(e.webviews, webview_label)) return true;
  }
  return false;
}

}  // namespace marquill
