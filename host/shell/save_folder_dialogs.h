// The back end's dialogs with the save panel's start folder filled in from the files chosen in
// this run (core/save_folder.h). Everything else goes to the dialogs inside unchanged.
#pragma once

#include <memory>

#include "../core/save_folder.h"
#include "shell.h"

namespace marquill::shell {

class SaveFolderDialogs : public Dialogs {
 public:
  SaveFolderDialogs(std::unique_ptr<Dialogs> inner, SaveFolderMemory memory)
      : inner_(std::move(inner)), memory_(std::make_shared<SaveFolderMemory>(std::move(memory))) {}

  void set_inner(std::unique_ptr<Dialogs> inner) { inner_ = std::move(inner); }

  void choose_files_to_open(const std::string& window_label, const OpenFileOptions& options,
                            OpenFileAnswer answer) override;
  void choose_save_location(const std::string& window_label, const SavePanelSettings& settings,
                            SaveFileAnswer answer) override;
  // Questions pass through unchanged.
  void ask(const std::string& window_label, const Question& question, QuestionAnswer answer) override {
    inner_->ask(window_label, question, std::move(answer));
  }

 private:
  std::unique_ptr<Dialogs> inner_;
  std::shared_ptr<SaveFolderMemory> memory_;  // shared with the answers still to come
};

}  // namespace marquill::shell
