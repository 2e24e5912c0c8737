// The request channel on a WebKit web context: the page's POSTs on the request scheme, checked
// and sent to their service. Bodies are read and services run off the main thread; answers
// are written on it.
#pragma once

#include <webkit2/webkit2.h>

#include "../shell.h"

namespace marquill::shell::gtk {

class GtkBackend;

// `channel` and `backend` must outlive the web context.
void install_request_scheme(WebKitWebContext* web_context, RequestChannel& channel, GtkBackend& backend);

}  // namespace marquill::shell::gtk
