// Names under which the page and its request channel reach the host.
#pragma once

#include <string_view>

namespace marquill {

// The app asset scheme serves the embedded files; the page's origin lives on it.
inline constexpr std::string_view kAssetScheme = "marquill";
inline constexpr std::string_view kPageOrigin = "marquill://localhost";
inline constexpr std::string_view kPageUrl = "marquill://localhost/index.html";
// The request channel carries the page's host service requests.
inline constexpr std::string_view kIpcScheme = "marquill-ipc";
// The same two schemes as plain-HTTP local addresses, as the policy lists them.
inline constexpr std::string_view kAssetLocalAddress = "http://marquill.localhost";
inline constexpr std::string_view kIpcLocalAddress = "http://marquill-ipc.localhost";

}  // namespace marquill
