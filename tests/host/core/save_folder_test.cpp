#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "glib_ptr.h"
#include "save_folder.h"

namespace marquill {
namespace {

namespace fs = std::filesystem;

TEST(SaveFolderMemory, TheFolderOfTheLastChosenFileElseDocumentsElseHome) {
  GCharPtr made(g_dir_make_tmp("marquill-folder-XXXXXX", nullptr));
  const std::string d = fs::canonical(made.get()).string();
  fs::create_directory(d + "/Documents");
  struct Row {
    std::string name;
    std::optional<std::string> documents;
    std::function<void(SaveFolderMemory&)> before;
    std::optional<std::string> given;  // the start folder that the proposed location named
    std::string expected;
  };
  const auto none = [](SaveFolderMemory&) {};
  const std::vector<Row> rows = {
      {"nothing chosen yet", d + "/Documents", none, std::nullopt, d + "/Documents"},
      {"no documents folder", std::nullopt, none, std::nullopt, "/home/user"},
      {"a documents folder that does not exist", d + "/Papers", none, std::nullopt, "/home/user"},
      {"a chosen file", d + "/Documents", [](SaveFolderMemory& m) { m.chosen("/srv/scans/in.pdf"); }, std::nullopt,
       "/srv/scans"},
      {"the last of several", d + "/Documents",
       [](SaveFolderMemory& m) {
         m.chosen("/srv/scans/in.pdf");
         m.chosen("/home/user/out/stamped.pdf");
       },
       std::nullopt, "/home/user/out"},
      {"a file at the root", std::nullopt, [](SaveFolderMemory& m) { m.chosen("/in.pdf"); }, std::nullopt, "/"},
      {"a relative path says nothing", std::nullopt, [](SaveFolderMemory& m) { m.chosen("in.pdf"); }, std::nullopt,
       "/home/user"},
      {"a folder named by the proposed location", d + "/Documents",
       [](SaveFolderMemory& m) { m.chosen("/srv/scans/in.pdf"); }, "/var/out", "/var/out"},
  };
  for (const Row& row : rows) {
    SaveFolderMemory memory(row.documents, "/home/user");
    row.before(memory);
    SavePanelSettings settings;
    settings.start_folder = row.given;
    settings.proposed_name = "contract.pdf";
    memory.fill_in(settings);
    EXPECT_EQ(settings.start_folder, row.expected) << row.name;
    EXPECT_EQ(settings.proposed_name, "contract.pdf") << row.name;
  }
  fs::remove_all(d);
}

}  // namespace
}  // namespace marquill
