// The native dialogs of the GTK back end.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "../shell.h"

namespace marquill::shell::gtk {

// A file name pattern matching `extension` in any letter case: "pdf" -> "*.[pP][dD][fF]".
std::string case_insensitive_pattern(const std::string& extension);

class GtkDialogs : public Dialogs {
 public:
  // `find_window` gives the window of a label, or nullptr.
  explicit GtkDialogs(std::function<GtkWindow*(const std::string&)> find_window)
      : find_window_(std::move(find_window)) {}

  void choose_files_to_open(const std::string& window_label, const OpenFileOptions& options,
                            OpenFileAnswer answer) override;
  void choose_save_location(const std::string& window_label, const SaveFileOptions& options,
                            SaveFileAnswer answer) override;

 private:
  std::function<GtkWindow*(const std::string&)> find_window_;
};

}  // namespace marquill::shell::gtk
