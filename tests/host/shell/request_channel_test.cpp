// The save location as the shell serves it: the options to the dialog on the calling window,
// and the chosen file on the write allow list before the reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/host_request.h"
#include "core/services.h"
#include "fake_backend.h"
#include "shell/request_channel.h"
#include "shell/save_folder_dialogs.h"

namespace marquill::test {
namespace {

// The dialogs as the back end gives them: the fake inside the start folder's memory.
struct SaveSetup {
  ServiceStates states;
  shell::RequestChannel channel;
  std::unique_ptr<FakeDialogs> fake = std::make_unique<FakeDialogs>();
  FakeDialogs& dialogs = *fake;
  shell::SaveFolderDialogs shown{std::move(fake), SaveFolderMemory(std::nullopt, "/home/user")};
  std::vector<Answer> replies;
  std::vector<std::vector<bool>> allowed_at_reply;  // whether the file was allowed when each reply came
  std::shared_ptr<WriteAllowList> allowed = std::make_shared<WriteAllowList>();
  const std::string file = "/nonexistent-folder/contract.pdf";

  SaveSetup() {
    states.put(allowed);
    dialog_service().setup(states);
    channel.states = &states;
  }

  void request(const std::string& body) {
    HostRequest request;
    request.path = "/plugin%3Adialog%7Csave";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.window_label = "main";
    shell::serve_save_location(channel, shown, request, [this](Answer a) {
      allowed_at_reply.push_back({allowed->allows(file)});
      replies.push_back(std::move(a));
    });
  }
};

constexpr const char* kEditorOptions =
    R"({"options":{"title":"Save stamped PDF","defaultPath":"contract.pdf","filters":[{"name":"PDF document","extensions":["pdf"]}]}})";

TEST(SaveLocation, TheDialogOnTheCallingWindowGetsTheOptionsAndNothingIsRepliedBeforeItCloses) {
  SaveSetup setup;
  setup.request(kEditorOptions);
  EXPECT_EQ(setup.dialogs.save_label, "main");
  ASSERT_TRUE(setup.dialogs.save_settings);
  EXPECT_EQ(setup.dialogs.save_settings->title, std::optional<std::string>("Save stamped PDF"));
  EXPECT_EQ(setup.dialogs.save_settings->patterns, std::vector<std::string>{"*.[pP][dD][fF]"});
  EXPECT_EQ(setup.dialogs.save_settings->proposed_name, std::optional<std::string>("contract.pdf"));
  EXPECT_TRUE(setup.replies.empty());
}

TEST(SaveLocation, AChosenFileIsAllowedBeforeTheReplyACancelAllowsNothing) {
  SaveSetup setup;
  const std::string chosen = setup.file;
  setup.request(kEditorOptions);
  setup.dialogs.save_answer(std::nullopt);
  setup.request(kEditorOptions);
  setup.dialogs.save_answer(chosen);

  ASSERT_EQ(setup.replies.size(), 2u);
  EXPECT_TRUE(setup.replies[0].ok);
  EXPECT_EQ(setup.replies[0].json, "null");
  EXPECT_EQ(setup.allowed_at_reply[0], std::vector<bool>{false});
  EXPECT_TRUE(setup.replies[1].ok);
  EXPECT_EQ(setup.replies[1].json, json_string(chosen));
  EXPECT_EQ(setup.allowed_at_reply[1], std::vector<bool>{true});
}

TEST(SaveLocation, AChosenLocationWithoutALocalPathIsAFailureNotACancel) {
  SaveSetup setup;
  setup.request(kEditorOptions);
  setup.dialogs.save_answer(SaveChoice::without_local_path("sftp://files.example/share/contract.pdf"));
  ASSERT_EQ(setup.replies.size(), 1u);
  EXPECT_FALSE(setup.replies[0].ok);
  EXPECT_EQ(setup.replies[0].json,
            json_string("the chosen location is not a local file: sftp://files.example/share/contract.pdf"));
  EXPECT_EQ(setup.allowed->size(), 0u);
}

TEST(SaveLocation, ABareNameOpensInTheFolderOfTheFileLastChosenInAnOpenOrSavePanel) {
  SaveSetup setup;
  const auto next_start = [&setup](std::optional<std::vector<std::string>> opened, SaveChoice saved) {
    if (opened) {
      setup.dialogs.open_paths = opened;
      std::optional<std::vector<std::string>> given;
      setup.shown.choose_files_to_open("main", {}, [&given](auto paths) { given = std::move(paths); });
      EXPECT_EQ(given, opened) << "the open answer goes on unchanged";
    }
    setup.request(kEditorOptions);
    std::optional<std::string> start = setup.dialogs.save_settings->start_folder;
    setup.dialogs.save_answer(std::move(saved));
    return start;
  };
  const SaveChoice cancel(std::nullopt);
  // Before any choice the home folder, as this test names no documents folder.
  EXPECT_EQ(next_start(std::nullopt, cancel), "/home/user");
  EXPECT_EQ(next_start(std::nullopt, SaveChoice::without_local_path("sftp://files.example/a.pdf")), "/home/user");
  EXPECT_EQ(next_start(std::vector<std::string>{"/srv/scans/in.pdf"}, cancel), "/srv/scans");
  EXPECT_EQ(next_start(std::nullopt, std::string("/home/user/out/stamped.pdf")), "/srv/scans");
  EXPECT_EQ(next_start(std::nullopt, cancel), "/home/user/out");
  EXPECT_EQ(next_start(std::vector<std::string>(), cancel), "/home/user/out") << "an open that chose nothing";

  setup.request(R"({"options":{"defaultPath":"/var/out/contract.pdf"}})");
  EXPECT_EQ(setup.dialogs.save_settings->start_folder, "/var/out");
}

TEST(SaveLocation, OptionsThatDoNotFitAreRefusedWithoutADialog) {
  SaveSetup setup;
  setup.request(R"({"options":{"title":"a","title":"b"}})");
  ASSERT_EQ(setup.replies.size(), 1u);
  EXPECT_FALSE(setup.replies[0].ok);
  EXPECT_NE(setup.replies[0].json.find("`options`"), std::string::npos) << setup.replies[0].json;
  EXPECT_FALSE(setup.dialogs.save_settings);
}

}  // namespace
}  // namespace marquill::test
