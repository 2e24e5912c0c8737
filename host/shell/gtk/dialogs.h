// The native dialogs of the GTK back end.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "../shell.h"

namespace marquill::shell::gtk {

class GtkDialogs : public Dialogs {
 public:
  // `find_window` gives the window of a label, or nullptr.
  explicit GtkDialogs(std::function<GtkWindow*(const std::string&)> find_window)
      : find_window_(std::move(find_window)) {}

  void choose_files_to_open(const std::string& window_label, const OpenFileOptions& options,
                            OpenFileAnswer answer) override;
  void choose_save_location(const std::string& window_label, const SavePanelSettings& settings,
                            SaveFileAnswer answer) override;
  void ask(const std::string& window_label, const Question& question, QuestionAnswer answer) override;

 private:
  std::function<GtkWindow*(const std::string&)> find_window_;
};

}  // namespace marquill::shell::gtk
