#include "asset_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../../core/schemes.h"
#include "off_main_thread.h"

namespace marquill::shell::gtk {
namespace {

struct SchemeState {
  const AppContext* context;
  AssetServed served;
};

struct AnswerJob {
  GRef<WebKitURISchemeRequest> request;
  std::string uri;
  const SchemeState* scheme;
  std::optional<AssetAnswer> answer;  // written by the worker, read back on the main thread
  std::string failure;
};

void answer_asset(AnswerJob& job) {
  try {
    job.answer = answer_asset_request(*job.scheme->context, job.uri);
  } catch (const std::exception& e) {
    job.failure = e.what();
  }
}

void finish_asset(AnswerJob& job) {
  GRef<WebKitURISchemeRequest> request = std::move(job.request);
  if (!job.answer) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, job.failure.c_str()));
    webkit_uri_scheme_request_finish_error(request.get(), error.get());
    return;
  }
  if (job.scheme->served) job.scheme->served(job.uri, *job.answer);
  auto response = make_scheme_response(*job.answer);
  webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  run_off_main_thread(std::make_unique<AnswerJob>(AnswerJob{GRef<WebKitURISchemeRequest>::retain(request),
                                                            webkit_uri_scheme_request_get_uri(request),
                                                            static_cast<const SchemeState*>(data), std::nullopt, {}}),
                      answer_asset, finish_asset);
}

}  // namespace

GRef<WebKitURISchemeResponse> make_scheme_response(AssetAnswer& answer) {
  // The body moves into the stream without a copy.
  auto* body = new std::string(std::move(answer.body));
  GUnique<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  // The page sees headers only from this list: the content type (which streamed WebAssembly
  // compilation checks) and the policy must stand here too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  return response;
}

void register_page_scheme(WebKitWebContext* web_context, std::string_view scheme, WebKitURISchemeRequestCallback on_request,
                          gpointer data, GDestroyNotify free_data) {
  const std::string name(scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  webkit_web_context_register_uri_scheme(web_context, name.c_str(), on_request, data, free_data);
}

void install_asset_scheme(WebKitWebContext* web_context, const AppContext& context, AssetServed served) {
  register_page_scheme(web_context, kAssetScheme, on_request, new SchemeState{&context, std::move(served)},
                       [](gpointer p) { delete static_cast<SchemeState*>(p); });
}

}  // namespace marquill::shell::gtk
