// The operations the page may call, fixed at build time: full name -> grant entries.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace marquill {

struct GrantEntry {
  std::vector<std::string> windows;   // window label patterns ("*" and "?" are wildcards)
  std::vector<std::string> webviews;  // web-view label patterns
  bool local_only = true;             // only requests from the page's own origin
};

// Keyed by an operation's full name, "plugin:SERVICE|OPERATION".
using AccessGrants = std::map<std::string, std::vector<GrantEntry>>;

// Whether an entry of the operation matches the caller.
bool granted(const AccessGrants& grants, const std::string& full_name, const std::string& window_label,
             const std::string& webview_label, bool local);

}  // namespace marquill
