// Where the save panel opens when the proposed location names no folder: in the folder of the
// file last chosen in this run's open or save panel, and before any was chosen in the user's
// documents folder, or the home folder where there is none. Without it GTK's panel would open
// in the process's working folder, which has nothing to do with the document.
#pragma once

#include <optional>
#include <string>

#include "save_location.h"

namespace marquill {

class SaveFolderMemory {
 public:
  // `documents`: the user's documents folder, or nullopt where the desktop names none.
  SaveFolderMemory(std::optional<std::string> documents, std::string home)
      : documents_(std::move(documents)), home_(std::move(home)) {}

  // A file chosen in an open or a save panel; only an absolute path says where it is.
  void chosen(const std::string& path);

  // Gives settings without a start folder the one above.
  void fill_in(SavePanelSettings& settings) const;

 private:
  std::optional<std::string> last_folder_;
  std::optional<std::string> documents_;
  std::string home_;
};

}  // namespace marquill
