#include "start.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace marquill::shell {

Builder make_builder() { return Builder{}; }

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

[[noreturn]] void thread_failed(int error_number) {
  fatal(std::string(kThreadFailed) + ": " + system_error(error_number).debug_text());
}

}  // namespace

AppContext make_context_on_thread(FileTable files, const ContextMaker& make, ThreadCreate create) {
  ContextJob job{std::move(files), &make, std::nullopt};
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) thread_failed(err);
  if (int err = pthread_attr_setstacksize(&attr, kContextThreadStack)) thread_failed(err);
  pthread_t thread;
  int err = create(&thread, &attr, make_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (err) thread_failed(err);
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
  int code = backend.run([&] {
    // The scheme is answered before any web view loads its page.
    if (auto e = backend.serve_assets(context)) fatal(std::string(kSetupFailed) + e->display_text());
    for (const WindowConfig& window : context.windows) {
      if (!window.create) continue;
      if (auto e = backend.create_window(window, context)) fatal(std::string(kSetupFailed) + e->display_text());
    }
  });
  std::exit(code);
}

void app_main(Backend& backend, const StartParts& parts) {
  Builder builder = make_builder();
  register_service(builder, file_service());
  register_service(builder, dialog_service());

  AppContext context = make_context_on_thread(parts.file_table(), parts.make_context, parts.create_thread);

  auto built = build_application(std::move(builder), std::move(context), backend, parts.args);
  if (const Error* e = std::get_if<Error>(&built)) fatal(std::string(kStartFailed) + ": " + e->debug_text());
  run_application(std::get<Application>(built), backend);
}

}  // namespace marquill::shell
