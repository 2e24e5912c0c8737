// The app asset scheme on a WebKit web context: every request is answered from the embedded
// file table, decompressed anew off the main thread and finished on it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "../../core/app_context.h"
#include "../../core/asset_server.h"
#include "gobject_ref.h"

namespace marquill::shell::gtk {

// Called on the main thread with each answer just before it is handed to the web view.
using AssetServed = std::function<void(const std::string& uri, const AssetAnswer& answer)>;

// `context` must outlive the web context.
void install_asset_scheme(WebKitWebContext* web_context, const AppContext& context, AssetServed served);

// A scheme of the page's own: secure, and reachable with CORS from the page's origin.
void register_page_scheme(WebKitWebContext* web_context, std::string_view scheme, WebKitURISchemeRequestCallback on_request,
                          gpointer data, GDestroyNotify free_data);

// The web view's answer of `answer`, whose body moves into it.
GRef<WebKitURISchemeResponse> make_scheme_response(AssetAnswer& answer);

}  // namespace marquill::shell::gtk
