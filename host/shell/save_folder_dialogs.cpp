#include "save_folder_dialogs.h"

#include <utility>

namespace marquill::shell {

void SaveFolderDialogs::choose_files_to_open(const std::string& window_label, const OpenFileOptions& options,
                                             OpenFileAnswer answer) {
  inner_->choose_files_to_open(window_label, options,
                               [memory = memory_, answer = std::move(answer)](std::optional<std::vector<std::string>> paths) {
                                 if (paths && !paths->empty()) memory->chosen(paths->front());
                                 answer(std::move(paths));
                               });
}

void SaveFolderDialogs::choose_save_location(const std::string& window_label, const SavePanelSettings& settings,
                                             SaveFileAnswer answer) {
  SavePanelSettings shown = settings;
  memory_->fill_in(shown);
  inner_->choose_save_location(window_label, shown, [memory = memory_, answer = std::move(answer)](SaveChoice chosen) {
    if (chosen.path) memory->chosen(*chosen.path);
    answer(std::move(chosen));
  });
}

}  // namespace marquill::shell
