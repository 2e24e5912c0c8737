// Which navigations the page's web view may follow.
#pragma once

#include <string_view>

namespace marquill::shell {

// True for the origin itself and any address under it (path, query or fragment), so the page
// can follow its own links but is never replaced, for instance by a PDF dropped onto it.
bool within_origin(std::string_view uri, std::string_view origin);

}  // namespace marquill::shell
