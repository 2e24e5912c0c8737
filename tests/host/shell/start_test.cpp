// The start sequence against a fake back end: the order of its steps, the services, the context
// thread, and every fatal stop with its exact message line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "core/services.h"
#include "fake_backend.h"
#include "shell/start.h"

namespace marquill::test {
namespace {

using shell::StartParts;

AppContext small_context() {
  AppContext ctx;
  ctx.product_name = "QARN Marquill";
  WindowConfig main;
  main.label = "main";
  WindowConfig later;
  later.label = "later";
  later.create = false;
  ctx.windows = {main, later};
  return ctx;
}

StartParts parts_with(shell::ContextMaker make = [](FileTable) { return small_context(); }) {
  StartParts parts;
  parts.file_table = [] { return FileTable(); };
  parts.make_context = std::move(make);
  return parts;
}

// The whole of standard error: one header line that names the thread and a position in `file`,
// then exactly the message line.
MATCHER_P3(IsReport, thread, file, message, "") {
  const std::string& err = arg;
  *result_listener << "standard error was:\n" << err;
  const std::string lead = std::string("thread '") + thread + "' stopped at " + file + ":";
  std::size_t nl = err.find('\n');
  if (nl == std::string::npos || err.compare(0, lead.size(), lead) != 0) return false;
  std::string line_number = err.substr(lead.size(), nl - lead.size());
  if (line_number.size() < 2 || line_number.back() != ':') return false;
  line_number.pop_back();
  if (line_number.find_first_not_of("0123456789") != std::string::npos) return false;
  return err.substr(nl + 1) == std::string(message) + "\n";
}

int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

struct FatalRow {
  const char* name;
  std::function<void()> start;
  const char* thread;
  const char* file;  // the position a report names
  const char* message;
};

// The host's own stops are reported where app_main was called, the shell's where they happen.
constexpr const char* kCaller = "tests/host/shell/start_test.cpp";
constexpr const char* kShell = "host/shell/start.cpp";

[[noreturn]] void start_failing(const std::string& step, Error error, std::string version = "2.50.6") {
  FakeBackend backend;
  backend.fail_at = step;
  backend.failure = std::move(error);
  backend.version = std::move(version);
  shell::app_main(backend, parts_with());
}

const FatalRow kFatalRows[] = {
    {"EventLoop",
     [] {
       start_failing("event-loop",
                     Error("GError", {{"domain", "g-option-context-error-quark"}, {"code", "2"}}, "Cannot open display: "));
     },
     "main", kCaller,
     "Could not start QARN Marquill: GError { domain: g-option-context-error-quark, code: 2, message: \"Cannot open "
     "display: \" }"},
    {"WebViewVersion", [] { start_failing("", Error("unused", {}, ""), "2.50"); }, "main", kCaller,
     "Could not start QARN Marquill: WebViewVersionError { version: \"2.50\", message: \"invalid version \\\"2.50\\\": "
     "expected major.minor.patch\" }"},
    {"MenuBar", [] { start_failing("menu-bar", Error("MenuError", {}, "no menu bar")); }, "main", kCaller,
     "Could not start QARN Marquill: MenuError { message: \"no menu bar\" }"},
    {"ContextThread",
     [] {
       FakeBackend backend;
       StartParts parts = parts_with();
       parts.create_thread = refuse_thread;
       shell::app_main(backend, parts);
     },
     "main", kCaller,
     "unable to create thread with 8MiB stack: SystemError { errno: EAGAIN, code: 11, message: \"Resource "
     "temporarily unavailable\" }"},
    {"ContextMaker",
     [] {
       FakeBackend backend;
       shell::app_main(backend, parts_with([](FileTable) -> AppContext {
                         throw std::invalid_argument("invalid version \"0.3\": expected major.minor.patch");
                       }));
     },
     "make-context", kShell, "invalid version \"0.3\": expected major.minor.patch"},
    {"RequestKey",
     [] {
       FakeBackend backend;
       StartParts parts = parts_with();
       parts.make_key = [] { return std::variant<std::string, Error>(system_error(ENOSYS)); };
       shell::app_main(backend, parts);
     },
     "main", kShell,
     "failed to make the request key: SystemError { errno: ENOSYS, code: 38, message: \"Function not "
     "implemented\" }"},
    {"PageScript",
     [] {
       FakeBackend backend;
       StartParts parts = parts_with();
       parts.script_template = "const key = 'REQUEST_KEY';";
       shell::app_main(backend, parts);
     },
     "main", kShell,
     "failed to render the page's start script: ScriptTemplateError { place: \"\\\"REQUEST_KEY\\\"\", message: "
     "\"the request script needs exactly one \\\"REQUEST_KEY\\\"\" }"},
    {"AssetScheme", [] { start_failing("serve-assets", Error("SchemeError", {}, "scheme already taken")); }, "main",
     kShell, "Failed to setup app: scheme already taken"},
    {"RequestScheme", [] { start_failing("serve-requests", Error("SchemeError", {}, "scheme already taken")); },
     "main", kShell, "Failed to setup app: scheme already taken"},
    {"Window",
     [] { start_failing("window", Error("WindowError", {{"label", "\"main\""}}, "the web view could not be made")); },
     "main", kShell, "Failed to setup app: the web view could not be made"},
};

void PrintTo(const FatalRow& row, std::ostream* out) { *out << row.name; }

class FatalStop : public ::testing::TestWithParam<FatalRow> {};

TEST_P(FatalStop, ReportsOnceAndAborts) {
  const FatalRow& row = GetParam();
  EXPECT_EXIT(row.start(), ::testing::KilledBySignal(SIGABRT), IsReport(row.thread, row.file, row.message));
}

INSTANTIATE_TEST_SUITE_P(Rows, FatalStop, ::testing::ValuesIn(kFatalRows),
                         [](const ::testing::TestParamInfo<FatalRow>& info) { return std::string(info.param.name); });

TEST(AppMain, RunsTheStepsInOrderAndExitsWithTheLoopsCode) {
  auto start = [](int code) {
    // The steps are written out by the loop's last act, the only moment before the exit.
    struct Tracing : FakeBackend {
      int run(const std::function<void()>& ready) override {
        int code = FakeBackend::run(ready);
        std::string all;
        for (const auto& s : steps) all += s + ";";
        std::fprintf(stderr, "%s\n", all.c_str());
        return code;
      }
    } tracing;
    tracing.exit_code = code;
    shell::app_main(tracing, parts_with());
  };
  const char* steps =
      "event-loop;web-view-version;menu-bar|QARN Marquill|File|Edit|View|Window|Help;run;serve-assets;serve-requests;"
      "window main;\n";
  EXPECT_EXIT(start(0), ::testing::ExitedWithCode(0), ::testing::StrEq(steps));
  EXPECT_EXIT(start(3), ::testing::ExitedWithCode(3), ::testing::StrEq(steps));
}

TEST(RequestKey, EachStartMakesAnotherKeyAndPutsItIntoThePageScriptOnly) {
  shell::Builder first = shell::make_builder();
  shell::Builder second = shell::make_builder();
  EXPECT_NE(first.request_key, second.request_key);
  for (const shell::Builder* b : {&first, &second}) {
    EXPECT_EQ(b->request_key.size(), kRequestKeyLength);
    const std::string literal = "\"" + b->request_key + "\"";
    std::size_t at = b->page_script.find(literal);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(b->page_script.find(b->request_key, at + literal.size()), std::string::npos) << "the key appears once";
    EXPECT_EQ(b->page_script.find("REQUEST_KEY"), std::string::npos);
    EXPECT_NE(b->page_script.find("\"marquill-ipc://localhost/\""), std::string::npos);
  }
}

TEST(RequestKey, TheChannelGetsTheBuildersKeyAndScript) {
  struct Probe : FakeBackend {
    std::optional<Error> serve_requests(shell::RequestChannel& channel) override {
      std::fprintf(stderr, "%d %d\n", channel.key == expected_key, channel.page_script == expected_script);
      return FakeBackend::serve_requests(channel);
    }
    std::string expected_key, expected_script;
  };
  auto start = [] {
    Probe probe;
    StartParts parts = parts_with();
    parts.make_key = [] { return std::variant<std::string, Error>(std::string("0123456789abcdefghij")); };
    parts.script_template =
        "\"REQUEST_KEY\" \"CHANNEL_ADDRESS/\" \"KEY_HEADER\" \"SUCCESS_HEADER\" \"FAILURE_HEADER\" \"OUTCOME_HEADER\"";
    probe.expected_key = "0123456789abcdefghij";
    probe.expected_script =
        "\"0123456789abcdefghij\" \"marquill-ipc://localhost/\" \"Marquill-Key\" \"Marquill-Success\" "
        "\"Marquill-Failure\" \"Marquill-Outcome\"";
    shell::app_main(probe, parts);
  };
  EXPECT_EXIT(start(), ::testing::ExitedWithCode(0), ::testing::StrEq("1 1\n"));
}

TEST(PageScript, ATemplateNeedsEachPlaceExactlyOnce) {
  const std::string all =
      "\"REQUEST_KEY\" \"CHANNEL_ADDRESS/\" \"KEY_HEADER\" \"SUCCESS_HEADER\" \"FAILURE_HEADER\" \"OUTCOME_HEADER\"";
  EXPECT_TRUE(std::holds_alternative<std::string>(shell::render_page_script(all, "k")));
  for (const std::string& broken : {all.substr(0, all.find(" \"OUTCOME_HEADER\"")), all + " \"KEY_HEADER\"",
                                    std::string("REQUEST_KEY CHANNEL_ADDRESS/")}) {
    EXPECT_TRUE(std::holds_alternative<Error>(shell::render_page_script(broken, "k"))) << broken;
  }
}

TEST(Services, RegisteringANameAgainReplacesItAtTheEnd) {
  ServiceList list;
  list.add(make_service("fs", nullptr));
  list.add(make_service("dialog", nullptr));
  Service again = make_service("fs", nullptr);
  again.page_script = "second";
  list.add(again);
  EXPECT_EQ(list.names(), (std::vector<std::string>{"dialog", "fs"}));
  EXPECT_EQ(list.entries().back().page_script, "second");
}

TEST(Services, ReservedNamesAreAFatalStop) {
  for (const char* name : {"core", "marquill"}) {
    EXPECT_EXIT(make_service(name, nullptr), ::testing::KilledBySignal(SIGABRT),
                IsReport("main", "tests/host/shell/start_test.cpp",
                         std::string("service name `") + name + "` is reserved by the shell"));
  }
}

TEST(BuildApplication, SetsUpTheFileThenTheDialogServiceAroundOneEmptyAllowList) {
  shell::Builder builder = shell::make_builder();
  shell::register_service(builder, file_service());
  shell::register_service(builder, dialog_service());
  FakeBackend backend;
  auto built = shell::build_application(std::move(builder), small_context(), backend, {"qarn-marquill"});
  ASSERT_TRUE(std::holds_alternative<shell::Application>(built));
  const auto& app = std::get<shell::Application>(built);

  std::vector<std::string> names;
  for (const Service& s : app.services) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"fs", "dialog"}));
  EXPECT_EQ(app.core_services,
            (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu"}));
  EXPECT_EQ(app.web_view_version.major, 2u);
  EXPECT_EQ(app.web_view_version.minor, 50u);
  EXPECT_EQ(app.args, (std::vector<std::string>{"qarn-marquill"}));
  auto files = app.states.get<FileServiceState>();
  auto dialogs = app.states.get<DialogServiceState>();
  ASSERT_TRUE(files && dialogs);
  EXPECT_EQ(files->allowed, dialogs->allowed);
  EXPECT_EQ(files->allowed->size(), 0u);
  EXPECT_TRUE(files->open_files.empty());
  EXPECT_EQ(app.request_key.size(), kRequestKeyLength);
  EXPECT_NE(app.page_script.find(app.request_key), std::string::npos);
  // Building runs no window: that waits for the loop.
  EXPECT_TRUE(backend.windows.empty());
}

TEST(BuildApplication, AFailingSetUpStepEndsTheBuildBeforeTheNextOne) {
  shell::Builder builder = shell::make_builder();
  bool later_ran = false;
  shell::register_service(builder, make_service("broken", [](ServiceStates&) -> std::optional<Error> {
                            return Error("SetupError", {}, "no state");
                          }));
  shell::register_service(builder, make_service("later", [&](ServiceStates&) -> std::optional<Error> {
                            later_ran = true;
                            return std::nullopt;
                          }));
  FakeBackend backend;
  auto built = shell::build_application(std::move(builder), small_context(), backend, {});
  ASSERT_TRUE(std::holds_alternative<Error>(built));
  EXPECT_EQ(std::get<Error>(built).debug_text(), "SetupError { message: \"no state\" }");
  EXPECT_FALSE(later_ran);
}

TEST(ContextThread, HasExactlyAnEightMebibyteStackAndItsOwnName) {
  std::size_t stack = 0;
  char name[16] = {};
  bool on_main = true;
  const pthread_t caller = pthread_self();
  AppContext made = shell::make_context_on_thread(FileTable(), [&](FileTable) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    on_main = pthread_equal(pthread_self(), caller);
    return small_context();
  });
  EXPECT_EQ(made.product_name, "QARN Marquill");
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "make-context");
  EXPECT_FALSE(on_main);
}

TEST(FatalReport, NamesANamedThreadAndWritesTheMessageAlone) {
  auto stop_from_thread = [] {
    std::thread worker([] {
      pthread_setname_np(pthread_self(), "worker-7");
      fatal("first line\nsecond line");
    });
    worker.join();
  };
  EXPECT_EXIT(stop_from_thread(), ::testing::KilledBySignal(SIGABRT),
              IsReport("worker-7", "tests/host/shell/start_test.cpp", "first line\nsecond line"));
}

TEST(ErrorTexts, DebugTextNamesKindAndDetailsDisplayTextIsTheMessage) {
  Error gerror("GError", {{"domain", "g-io-error-quark"}, {"code", "1"}}, "No such \"file\"\tor\\folder");
  EXPECT_EQ(gerror.debug_text(),
            "GError { domain: g-io-error-quark, code: 1, message: \"No such \\\"file\\\"\\tor\\\\folder\" }");
  EXPECT_EQ(gerror.display_text(), "No such \"file\"\tor\\folder");
  EXPECT_EQ(system_error(ENOENT).debug_text(),
            "SystemError { errno: ENOENT, code: 2, message: \"No such file or directory\" }");
}

}  // namespace
}  // namespace marquill::test
