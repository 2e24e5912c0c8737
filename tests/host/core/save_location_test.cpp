#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_service.h"
#include "glib_ptr.h"
#include "save_location.h"

namespace marquill {
namespace {

namespace fs = std::filesystem;

HostRequest save_request(std::string body) {
  HostRequest r;
  r.headers["Content-Type"] = "application/json";
  r.body = std::move(body);
  return r;
}

std::string refusal(const std::string& body) {
  auto read = read_save_request(save_request(body));
  if (auto* a = std::get_if<Answer>(&read)) return a->json;
  return "read";
}

TEST(SaveOptions, ReadStrictly) {
  const std::string lead = "invalid args `options` for command `save`: ";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"options": {"title": "Save stamped PDF"}})", "read"},
      {R"({"options": {"title": "a", "unknown": [1, {"x": 2}]}, "other": 1})", "read"},
      {R"({"options": {"title": "a", "title": "b"}})", json_string(lead + "duplicate field `title`")},
      {R"({"options": {}, "options": {}})", json_string(lead + "duplicate field `options`")},
      {R"({"options": {"filters": [{"name": "a", "name": "b", "extensions": []}]}})",
       json_string(lead + "duplicate field `name`")},
      {R"({"options": {"title": 5}})", json_string(lead + "`title` must be a text")},
      {R"({"options": {"defaultPath": false}})", json_string(lead + "`defaultPath` must be a text")},
      {R"({"options": {"canCreateDirectories": "yes"}})",
       json_string(lead + "`canCreateDirectories` must be true or false")},
      {R"({"options": {"filters": [{"name": "PDF", "extensions": ["pdf", 1]}]}})",
       json_string(lead + "`filters` must be a list of filters, each with a `name` text and an `extensions` list of "
                          "texts")},
      {R"({"options": {"filters": {"name": "PDF"}}})",
       json_string(lead + "`filters` must be a list of filters, each with a `name` text and an `extensions` list of "
                          "texts")},
      {R"({"options": []})", json_string(lead + "`options` must be an object")},
      {R"({})", json_string(lead + "missing required key `options`")},
      {R"({"options": )",
       json_string(lead + "parse error at line 1, column 13: syntax error while parsing value - unexpected end of "
                          "input; expected '[', '{', or a literal")},
  };
  for (const auto& [body, expected] : rows) EXPECT_EQ(refusal(body), expected) << body;
}

TEST(SaveOptions, TitleFiltersAndCreateFolders) {
  auto read = read_save_request(save_request(
      R"({"options": {"title": "Save stamped PDF", "filters": [{"name": "PDF document", "extensions": ["pdf"]},
          {"name": "Text", "extensions": ["txt", "a*"]}], "canCreateDirectories": false}})"));
  ASSERT_TRUE(std::holds_alternative<SavePanelSettings>(read));
  const auto& s = std::get<SavePanelSettings>(read);
  EXPECT_EQ(s.title, "Save stamped PDF");
  EXPECT_EQ(s.patterns, (std::vector<std::string>{"*.[pP][dD][fF]", "*.[tT][xX][tT]", "*.[aA][*]"}));
  EXPECT_EQ(s.can_create_directories, false);

  auto bare = read_save_request(save_request(R"({"options": {}})"));
  EXPECT_EQ(std::get<SavePanelSettings>(bare).can_create_directories, std::nullopt);
  EXPECT_EQ(std::get<SavePanelSettings>(bare).title, std::nullopt);
}

TEST(SaveOptions, DefaultPathRules) {
  GCharPtr made(g_dir_make_tmp("marquill-save-XXXXXX", nullptr));
  const std::string d = fs::canonical(made.get()).string();
  GCharPtr working(g_get_current_dir());
  const std::string cwd = working.get();
  fs::create_directory(d + "/folder");
  std::ofstream(d + "/existing.pdf") << "x";
  struct Row {
    std::string default_path;
    std::optional<std::string> folder, name;
  };
  const std::vector<Row> rows = {
      {"scan.pdf", std::nullopt, "scan.pdf"},
      {"./scan.pdf", std::nullopt, "scan.pdf"},
      {d + "/folder", d + "/folder", std::nullopt},
      {d + "/./folder/.", d + "/folder", std::nullopt},
      {d + "/existing.pdf", d, "existing.pdf"},
      {d + "/new.pdf", d, "new.pdf"},
      {d + "/gone/new.pdf", d + "/gone", "new.pdf"},
      // The panel needs an absolute start folder.
      {"docs/new.pdf", cwd + "/docs", "new.pdf"},
      {"./docs/./new.pdf", cwd + "/docs", "new.pdf"},
      {".", cwd, std::nullopt},
      {"/new.pdf", "/", "new.pdf"},
      {"/", "/", std::nullopt},  // the root exists and is a folder
      {"gone/..", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    auto read = read_save_request(save_request(
        std::string(R"({"options": {"defaultPath": )") + json_string(row.default_path) + "}}"));
    ASSERT_TRUE(std::holds_alternative<SavePanelSettings>(read)) << row.default_path;
    const auto& s = std::get<SavePanelSettings>(read);
    EXPECT_EQ(s.start_folder, row.folder) << row.default_path;
    EXPECT_EQ(s.proposed_name, row.name) << row.default_path;
  }
  fs::remove_all(d);
}

TEST(FinishSave, CancelAnswersNullAndAllowsNothing) {
  WriteAllowList list;
  Answer a = finish_save(list, std::nullopt);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "null");
  EXPECT_EQ(list.size(), 0u);
}

TEST(FinishSave, ALocationWithoutALocalPathIsAFailureNotACancel) {
  WriteAllowList list;
  Answer a = finish_save(list, SaveChoice::without_local_path("sftp://files.example/share/contract.pdf"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, json_string("the chosen location is not a local file: sftp://files.example/share/contract.pdf"));
  EXPECT_EQ(list.size(), 0u);
}

TEST(FinishSave, AllowsThePathAndItsRealPathBeforeAnswering) {
  GCharPtr made(g_dir_make_tmp("marquill-save-XXXXXX", nullptr));
  const std::string d = fs::canonical(made.get()).string();
  fs::create_directory(d + "/real");
  fs::create_symlink("real", d + "/via");
  WriteAllowList list;
  Answer a = finish_save(list, d + "/./via/stamped \xC3\xA4.pdf");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, json_string(d + "/via/stamped \xC3\xA4.pdf"));
  EXPECT_TRUE(list.allows(d + "/via/stamped \xC3\xA4.pdf"));
  EXPECT_TRUE(list.allows(d + "/real/stamped \xC3\xA4.pdf"));
  EXPECT_EQ(list.size(), 2u);
  fs::remove_all(d);
}

}  // namespace
}  // namespace marquill
