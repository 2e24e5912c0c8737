// Shared helpers of the core tests: the real generated context and files on disk.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app_context.h"
#include "generated_context.h"

namespace marquill::test {

// Built once: making it decompresses nothing, but the tests share one like the host does.
inline const AppContext& real_context() {
  static const AppContext ctx = make_generated_context(embedded_file_table());
  return ctx;
}

inline std::filesystem::path dist_dir() { return MARQUILL_DIST_DIR; }

inline std::string read_dist_file(const std::string& key) {
  std::ifstream in(dist_dir() / key.substr(1), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace marquill::test
