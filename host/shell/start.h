// The host's start sequence, written once against the back-end interface: the builder and its
// services, the context made on a thread of its own, the application build, then the loop.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../core/app_context.h"
#include "../core/fatal.h"
#include "../core/file_table.h"
#include "../core/request_key.h"
#include "../core/services.h"
#include "page_script.h"
#include "shell.h"

namespace marquill::shell {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "make-context";  // at most 15 characters

inline constexpr std::string_view kStartFailed = "Could not start QARN Marquill";
inline constexpr std::string_view kThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kSetupFailed = "Failed to setup app: ";

// The application builder; only its service list is the host's to change. The request key
// lives only here and in what is made from it; nothing logs, prints or stores it.
struct Builder {
  std::string request_key;
  std::string page_script;  // the request script with this run's key filled in
  ServiceList services;
};

using KeyMaker = std::function<std::variant<std::string, Error>()>;

// A key that cannot be made, or a script that cannot be rendered, is a fatal stop.
Builder make_builder(const KeyMaker& make_key = make_request_key,
                     std::string_view script_template = kRequestScriptTemplate);
void register_service(Builder& builder, Service service);

struct Application {
  std::shared_ptr<const AppContext> context;
  std::vector<Menu> menu_bar;
  SemVer web_view_version;
  std::vector<std::string> core_services;  // names, in the order they were added
  std::vector<Service> services;           // the registered ones, in registration order
  std::string request_key;
  std::string page_script;
  std::vector<std::string> args;
  ServiceStates states;
};

using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using ContextMaker = std::function<AppContext(FileTable)>;

// Makes the context on a new thread with exactly an 8 MiB stack and joins it. A thread that
// cannot start is a fatal stop on the calling thread, reported at `where`; a failing maker
// stops the process from the context thread.
AppContext make_context_on_thread(FileTable files, const ContextMaker& make, ThreadCreate create = pthread_create,
                                  SourcePosition where = SourcePosition::current());

// The build steps in their fixed order; the first failing step gives the build error.
std::variant<Application, Error> build_application(Builder builder, AppContext context, Backend& backend,
                                                   std::vector<std::string> args);

// Runs the loop; a window or the asset scheme that cannot be set up is a fatal stop.
// Exits the process with the loop's exit code.
[[noreturn]] void run_application(Application& app, Backend& backend);

struct StartParts {
  std::function<FileTable()> file_table;
  ContextMaker make_context;
  std::vector<std::string> args;
  ThreadCreate create_thread = pthread_create;
  KeyMaker make_key = make_request_key;
  std::string_view script_template = kRequestScriptTemplate;
};

// The whole start: never returns; ends in a process exit or a fatal stop. The host's own two
// stops (the context thread, the build) are reported at `where`, the caller's position.
[[noreturn]] void app_main(Backend& backend, const StartParts& parts, SourcePosition where = SourcePosition::current());

}  // namespace marquill::shell
