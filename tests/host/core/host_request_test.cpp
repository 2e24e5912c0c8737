#include <gtest/gtest.h>

#include "core_operations.h"
#include "host_request.h"
#include "schemes.h"
#include "test_support.h"

namespace marquill {
namespace {

const std::string kKey = "0123456789abcdefghij";

HostRequest request_for(const std::string& encoded_name) {
  HostRequest r;
  r.path = "/" + encoded_name;
  r.headers = {{"Marquill-Key", kKey},
               {"Origin", std::string(kPageOrigin)},
               {"Marquill-Success", "1"},
               {"Marquill-Failure", "2"}};
  r.window_label = "main";
  r.webview_label = "main";
  return r;
}

const ServiceCatalogue& catalogue() {
  static const ServiceCatalogue c = service_catalogue({file_service(), dialog_service()});
  return c;
}

std::string outcome(const std::variant<Drop, Answer, Call>& result) {
  if (std::holds_alternative<Drop>(result)) return "drop";
  if (auto* call = std::get_if<Call>(&result)) return "call " + call->service + " " + call->operation;
  const Answer& a = std::get<Answer>(result);
  return std::string(a.ok ? "ok " : "error ") + a.json;
}

TEST(CheckRequest, AnswersEachCheckInOrder) {
  struct Row {
    const char* what;
    std::function<void(HostRequest&)> change;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"granted file write", [](HostRequest&) {}, "call fs write_file"},
      {"header names in any letter case",
       [](HostRequest& r) {
         std::string key = r.headers.at("Marquill-Key");
         r.headers.erase("Marquill-Key");
         r.headers["marquill-key"] = key;
       },
       "call fs write_file"},
      {"no key", [](HostRequest& r) { r.headers.erase("Marquill-Key"); }, "error \"missing Marquill-Key header\""},
      {"no origin", [](HostRequest& r) { r.headers.erase("Origin"); }, "error \"missing Origin header\""},
      {"no success id", [](HostRequest& r) { r.headers.erase("Marquill-Success"); },
       "error \"missing Marquill-Success header\""},
      {"no failure id", [](HostRequest& r) { r.headers.erase("Marquill-Failure"); },
       "error \"missing Marquill-Failure header\""},
      {"missing key comes before a wrong origin",
       [](HostRequest& r) {
         r.headers.erase("Marquill-Key");
         r.headers["Origin"] = "https://example.com";
       },
       "error \"missing Marquill-Key header\""},
      {"wrong key", [](HostRequest& r) { r.headers["Marquill-Key"] = "0123456789abcdefghik"; }, "drop"},
      {"wrong key from elsewhere for an ungranted call",
       [](HostRequest& r) {
         r.headers["Marquill-Key"] = "";
         r.headers["Origin"] = "https://example.com";
         r.path = "/plugin%3Adialog%7Copen";
       },
       "drop"},
      {"remote origin", [](HostRequest& r) { r.headers["Origin"] = "https://example.com"; },
       "error \"Command plugin:fs|write_file not allowed by ACL\""},
      {"the asset scheme's local address is not the page's origin",
       [](HostRequest& r) { r.headers["Origin"] = std::string(kAssetLocalAddress); },
       "error \"Command plugin:fs|write_file not allowed by ACL\""},
      {"another window", [](HostRequest& r) { r.window_label = "other"; },
       "error \"Command plugin:fs|write_file not allowed by ACL\""},
      {"open dialog", [](HostRequest& r) { r.path = "/plugin%3Adialog%7Copen"; },
       "error \"Command plugin:dialog|open not allowed by ACL\""},
      {"message box", [](HostRequest& r) { r.path = "/plugin%3Adialog%7Cmessage"; },
       "error \"Command plugin:dialog|message not allowed by ACL\""},
      {"file read", [](HostRequest& r) { r.path = "/plugin%3Afs%7Cread_file"; },
       "error \"Command plugin:fs|read_file not allowed by ACL\""},
      {"window close", [](HostRequest& r) { r.path = "/plugin%3Awindow%7Cclose"; },
       "error \"Command plugin:window|close not allowed by ACL\""},
      {"save location", [](HostRequest& r) { r.path = "/plugin%3Adialog%7Csave"; }, "call dialog save"},
      {"unencoded name", [](HostRequest& r) { r.path = "/plugin:app|version"; }, "call app version"},
  };
  for (const Row& row : rows) {
    HostRequest r = request_for("plugin%3Afs%7Cwrite_file");
    row.change(r);
    EXPECT_EQ(outcome(check_request(r, kKey, test::real_context().grants, catalogue())), row.expected) << row.what;
  }
}

TEST(CheckRequest, AServiceOrOperationMissingBehindAGrantIsNamed) {
  AccessGrants grants;
  for (const char* name : {"plugin:nosuch|x", "plugin:fs|read_file", "fs|write_file"}) {
    grants[name].push_back(GrantEntry{{"main"}, {}, true});
  }
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"plugin%3Anosuch%7Cx", "error \"plugin nosuch not found\""},
      {"plugin%3Afs%7Cread_file", "error \"Command read_file not found\""},
      {"fs%7Cwrite_file", "error \"Command fs|write_file not found\""},
  };
  for (const auto& [path, expected] : rows) {
    EXPECT_EQ(outcome(check_request(request_for(path), kKey, grants, catalogue())), expected) << path;
  }
}

TEST(CheckRequest, EveryGrantedOperationFindsItsService) {
  for (const auto& [name, entries] : test::real_context().grants) {
    auto result = check_request(request_for(name), kKey, test::real_context().grants, catalogue());
    ASSERT_TRUE(std::holds_alternative<Call>(result)) << name << ": " << outcome(result);
  }
}

TEST(Answers, AFailureIsABareJsonString) {
  EXPECT_EQ(error_answer("forbidden path: /a\"b").json, "\"forbidden path: /a\\\"b\"");
  EXPECT_FALSE(error_answer("x").ok);
  // An OS text or a path that is not UTF-8 still makes a JSON answer.
  EXPECT_EQ(error_answer("bad \xff name").json, "\"bad \xEF\xBF\xBD name\"");
}

}  // namespace
}  // namespace marquill
