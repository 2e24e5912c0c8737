#include "save_folder.h"

#include <sys/stat.h>

#include "file_service.h"

namespace marquill {
namespace {

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void SaveFolderMemory::chosen(const std::string& path) {
  if (path.empty() || path.front() != '/') return;
  last_folder_ = folder_of(path);
}

void SaveFolderMemory::fill_in(SavePanelSettings& settings) const {
  if (settings.start_folder) return;
  if (last_folder_) settings.start_folder = last_folder_;
  else if (documents_ && is_folder(*documents_)) settings.start_folder = documents_;
  else settings.start_folder = home_;
}

}  // namespace marquill
