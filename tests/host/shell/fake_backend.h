// A back end without any platform: it records the steps it is asked for and fails where told.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace marquill::test {

class FakeDialogs : public shell::Dialogs {
 public:
  // Answers at once with `open_paths`.
  void choose_files_to_open(const std::string&, const shell::OpenFileOptions&, shell::OpenFileAnswer answer) override {
    answer(open_paths);
  }
  // Keeps the answer for the test to give.
  void choose_save_location(const std::string& label, const SavePanelSettings& settings,
                            shell::SaveFileAnswer answer) override {
    save_label = label;
    save_settings = settings;
    save_answer = std::move(answer);
  }
  void ask(const std::string&, const shell::Question&, shell::QuestionAnswer answer) override { answer(false); }
  std::optional<std::vector<std::string>> open_paths;
  std::string save_label;
  std::optional<SavePanelSettings> save_settings;
  shell::SaveFileAnswer save_answer;
};

class FakeBackend : public shell::Backend {
 public:
  // The step whose name is `fail_at` answers `failure`.
  std::string fail_at;
  std::optional<Error> failure;
  std::string version = "2.50.6";
  std::vector<std::string> steps;
  std::vector<std::string> windows;
  int exit_code = 0;

  std::optional<Error> make_event_loop() override { return step("event-loop"); }
  std::optional<Error> read_web_view_version(std::string& v) override {
    v = version;
    return step("web-view-version");
  }
  std::optional<Error> install_menu_bar(const std::vector<shell::Menu>& menus) override {
    std::string titles;
    for (const auto& m : menus) titles += "|" + m.title;
    return step("menu-bar" + titles);
  }
  int run(const std::function<void()>& ready) override {
    step("run");
    ready();
    return exit_code;
  }
  std::optional<Error> serve_assets(const AppContext&) override { return step("serve-assets"); }
  std::optional<Error> serve_requests(shell::RequestChannel& channel) override {
    served_channel = &channel;
    return step("serve-requests");
  }
  shell::RequestChannel* served_channel = nullptr;
  std::optional<Error> create_window(const WindowConfig& w, const AppContext&) override {
    windows.push_back(w.label);
    return step("window " + w.label);
  }
  shell::Dialogs& dialogs() override { return dialogs_; }
  FakeDialogs& fake_dialogs() { return dialogs_; }

 private:
  std::optional<Error> step(const std::string& name) {
    steps.push_back(name);
    if (name.rfind(fail_at, 0) == 0 && !fail_at.empty()) return failure;
    return std::nullopt;
  }
  FakeDialogs dialogs_;
};

}  // namespace marquill::test
