#include "request_scheme.h"

#include <libsoup/soup.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../../core/core_operations.h"
#include "../../core/schemes.h"
#include "../request_channel.h"
#include "asset_scheme.h"
#include "gtk_backend.h"
#include "off_main_thread.h"

namespace marquill::shell::gtk {
namespace {

struct SchemeState {
  RequestChannel* channel;
  GtkBackend* backend;
};

void answer(WebKitURISchemeRequest* request, Answer outcome) {
  AssetAnswer out;
  out.content_type = "application/json";
  out.body = std::move(outcome.json);
  // Without the allowed origin the page could not read the answer, and without the exposed
  // header it could not tell a result from a failure.
  out.headers = {{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
                 {"Access-Control-Expose-Headers", std::string(kOutcomeHeader)},
                 {std::string(kOutcomeHeader), outcome.ok ? "ok" : "error"},
                 {"Content-Type", out.content_type}};
  auto response = make_scheme_response(out);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A request with a wrong key gets no answer of the host's. WebKit keeps a pending request's
// body in this process and in the web process for as long as it is pending, so it is ended as a
// failed load at once: nothing of it stays, however many come, and the page learns nothing but
// WebKit's own "Load failed".
void end_unanswered(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "dropped"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

struct CallJob {
  GRef<WebKitURISchemeRequest> request;
  GRef<GInputStream> body;
  const SchemeState* scheme;
  HostRequest host;
  Call call;
  bool on_main = false;          // answered on the main thread after the body is read
  std::optional<Answer> outcome;  // set by the worker unless on_main
};

constexpr std::size_t kReadChunk = 256 * 1024;

// Straight into the request's one copy of the body.
std::optional<std::string> read_body(GInputStream* stream, std::string& body) {
  if (!stream) return std::nullopt;
  for (;;) {
    const std::size_t have = body.size();
    body.resize(have + kReadChunk);
    GError* raw = nullptr;
    gssize n = g_input_stream_read(stream, body.data() + have, kReadChunk, nullptr, &raw);
    GErrorPtr error(raw);
    body.resize(have + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (error) return std::string(error->message);
    if (n <= 0) break;
  }
  body.shrink_to_fit();
  return std::nullopt;
}

void read_and_serve(CallJob& job) {
  try {
    if (auto failure = read_body(job.body.get(), job.host.body)) {
      job.outcome = error_answer("failed to read the request body: " + *failure);
      return;
    }
    if (job.on_main) return;
    const RequestChannel& channel = *job.scheme->channel;
    job.outcome = serve_call(*channel.context, *channel.states, job.call, std::move(job.host));
    if (!job.outcome) job.outcome = error_answer("Command " + job.call.operation + " not found");
  } catch (const std::exception& e) {
    job.outcome = error_answer(e.what());
  }
}

void finish_call(CallJob& job) {
  GRef<WebKitURISchemeRequest> request = std::move(job.request);
  job.body = {};
  if (job.outcome) return answer(request.get(), std::move(*job.outcome));
  serve_save_location(*job.scheme->channel, job.scheme->backend->dialogs(), job.host,
                      [request](Answer outcome) { answer(request.get(), std::move(outcome)); });
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<const SchemeState*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  HostRequest host;
  host.path = webkit_uri_scheme_request_get_path(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) { static_cast<Headers*>(out)->emplace(name, value); },
        &host.headers);
  }
  host.window_label = scheme->backend->window_label(view);
  host.webview_label = host.window_label;
  Observer* observer = scheme->backend->observer();
  if (observer) observer->request_arrived(host);

  const RequestChannel& channel = *scheme->channel;
  auto checked = check_request(host, channel.key, channel.context->grants, channel.services);
  if (std::holds_alternative<Drop>(checked)) {
    // Before the end of the load, which may let go of the request.
    if (observer) observer->request_dropped(host.path, request);
    return end_unanswered(request);
  }
  if (Answer* now = std::get_if<Answer>(&checked)) return answer(request, std::move(*now));

  auto job = std::make_unique<CallJob>();
  job->request = GRef<WebKitURISchemeRequest>::retain(request);
  job->body = GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  job->scheme = scheme;
  job->host = std::move(host);
  job->call = std::move(std::get<Call>(checked));
  job->on_main = job->call.full_name == kSaveLocation;
  run_off_main_thread(std::move(job), read_and_serve, finish_call);
}

}  // namespace

void install_request_scheme(WebKitWebContext* web_context, RequestChannel& channel, GtkBackend& backend) {
  register_page_scheme(web_context, kIpcScheme, on_request, new SchemeState{&channel, &backend},
                       [](gpointer p) { delete static_cast<SchemeState*>(p); });
}

}  // namespace marquill::shell::gtk
