#include "start.h"

#include "../core/core_operations.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace marquill::shell {

Builder make_builder(const KeyMaker& make_key, std::string_view script_template) {
  Builder builder;
  auto key = make_key();
  if (const Error* e = std::get_if<Error>(&key)) fatal("failed to make the request key: " + e->debug_text());
  builder.request_key = std::move(std::get<std::string>(key));
  auto script = render_page_script(script_template, builder.request_key);
  if (const Error* e = std::get_if<Error>(&script)) {
    fatal("failed to render the page's start script: " + e->debug_text());
  }
  builder.page_script = std::move(std::get<std::string>(script));
  return builder;
}

void register_service(Builder& builder, Service service) { builder.services.add(std::move(service)); }

namespace {

struct ContextJob {
  FileTable files;
  const ContextMaker* make;
  std::optional<AppContext> slot;  // written once by the thread, read after the join
};

void* make_context_thread(void* arg) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->slot.emplace((*job->make)(std::move(job->files)));
  } catch (const std::exception& e) {
    fatal(e.what());
  } catch (...) {
    fatal("unknown failure while making the application context");
  }
  return nullptr;
}

[[noreturn]] void thread_failed(int error_number, SourcePosition where) {
  fatal(std::string(kThreadFailed) + ": " + system_error(error_number).debug_text(), where);
}

}  // namespace

AppContext make_context_on_thread(FileTable files, const ContextMaker& make, ThreadCreate create,
                                  SourcePosition where) {
  ContextJob job{std::move(files), &make, std::nullopt};
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) thread_failed(err, where);
  if (int err = pthread_attr_setstacksize(&attr, kContextThreadStack)) thread_failed(err, where);
  pthread_t thread;
  int err = create(&thread, &attr, make_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (err) thread_failed(err, where);
  if (int join_err = pthread_join(thread, nullptr)) {
    fatal("joining the context thread failed: " + system_error(join_err).debug_text());
  }
  if (!job.slot) fatal("the context thread ended without a context");
  return std::move(*job.slot);
}

std::variant<Application, Error> build_application(Builder builder, AppContext context, Backend& backend,
                                                   std::vector<std::string> args) {
  Application app;
  // No menu of the host's own: the platform's default one.
  app.menu_bar = default_menu_bar(context.product_name);
  app.context = std::make_shared<const AppContext>(std::move(context));
  app.services = builder.services.entries();
  app.request_key = std::move(builder.request_key);
  app.page_script = std::move(builder.page_script);
  for (const Service& service : app.services) {
    if (!service.page_script.empty()) app.page_script += "\n" + service.page_script;
  }

  if (auto e = backend.make_event_loop()) return *e;
  std::string version;
  if (auto e = backend.read_web_view_version(version)) return *e;
  try {
    app.web_view_version = parse_semver(version);
  } catch (const std::invalid_argument& e) {
    return Error("WebViewVersionError", {{"version", quoted(version)}}, e.what());
  }

  // The shell's core services carry no state of their own yet; their operations come with
  // the request channel.
  for (const std::string& name : core_service_names()) app.core_services.push_back(name);

  if (auto e = backend.install_menu_bar(app.menu_bar)) return *e;
  app.args = std::move(args);
  app.states.put(std::make_shared<WriteAllowList>());

  for (const Service& service : app.services) {
    if (!service.setup) continue;
    if (auto e = service.setup(app.states)) return *e;
  }
  return app;
}

void run_application(Application& app, Backend& backend) {
  const AppContext& context = *app.context;
  // Lives as long as the loop, which is the rest of the process.
  RequestChannel channel{app.request_key, app.page_script, &context, service_catalogue(app.services), &app.states};
  int code = backend.run([&] {
    // Both schemes are answered before any web view loads its page.
    if (auto e = backend.serve_assets(context)) fatal(std::string(kSetupFailed) + e->display_text());
    if (auto e = backend.serve_requests(channel)) fatal(std::string(kSetupFailed) + e->display_text());
    for (const WindowConfig& window : context.windows) {
      if (!window.create) continue;
      if (auto e = backend.create_window(window, context)) fatal(std::string(kSetupFailed) + e->display_text());
    }
  });
  std::exit(code);
}

void app_main(Backend& backend, const StartParts& parts, SourcePosition where) {
  Builder builder = make_builder(parts.make_key, parts.script_template);
  register_service(builder, file_service());
  register_service(builder, dialog_service());

  AppContext context = make_context_on_thread(parts.file_table(), parts.make_context, parts.create_thread, where);

  auto built = build_application(std::move(builder), std::move(context), backend, parts.args);
  if (const Error* e = std::get_if<Error>(&built)) fatal(std::string(kStartFailed) + ": " + e->debug_text(), where);
  run_application(std::get<Application>(built), backend);
}

}  // namespace marquill::shell
