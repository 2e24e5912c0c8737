#include <gtest/gtest.h>

#include "core_operations.h"
#include "test_support.h"

namespace marquill {
namespace {

Answer call(const std::string& full_name, std::string body = "{}") {
  static ServiceStates states;
  HostRequest r;
  r.window_label = "main";
  r.body = std::move(body);
  const std::string service = full_name.substr(7, full_name.find('|') - 7);
  auto answer = serve_call(test::real_context(), states, Call{full_name, service, full_name.substr(full_name.find('|') + 1)},
                           std::move(r));
  return answer.value_or(Answer{false, "left to the shell"});
}

TEST(CoreOperations, FixedValuesComeFromTheContext) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"plugin:app|name", "\"QARN Marquill\""},
      {"plugin:app|version", "\"0.3.1\""},
      {"plugin:app|identifier", "\"com.qarn.marquill\""},
      {"plugin:window|title", "\"QARN Marquill\""},
      {"plugin:window|is_resizable", "true"},
      {"plugin:window|get_all_windows", "[\"main\"]"},
      {"plugin:webview|get_all_webviews", "[{\"label\":\"main\",\"windowLabel\":\"main\"}]"},
  };
  for (const auto& [name, json] : rows) {
    Answer a = call(name);
    EXPECT_TRUE(a.ok) << name;
    EXPECT_EQ(a.json, json) << name;
  }
}

TEST(CoreOperations, TheRestAnswerWithoutActing) {
  for (const auto& [name, entries] : test::real_context().grants) {
    if (name.rfind("plugin:fs|", 0) == 0 || name.rfind("plugin:dialog|", 0) == 0) continue;
    Answer a = call(name);
    EXPECT_EQ(a.json.find("not found"), std::string::npos) << name << ": " << a.json;
  }
  EXPECT_EQ(call("plugin:window|toggle_maximize").json,
            "\"Command plugin:window|toggle_maximize not supported by this host\"");
  EXPECT_EQ(call("plugin:resources|close", "{\"rid\": 7}").json, "\"bad resource id\"");
}

TEST(CoreOperations, TheSaveLocationIsLeftToTheShell) {
  EXPECT_EQ(call("plugin:dialog|save").json, "left to the shell");
}

}  // namespace
}  // namespace marquill
