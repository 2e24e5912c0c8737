// The editor's files, carried Brotli-compressed inside the program and looked up by exact path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marquill {

struct EmbeddedFile {
  std::string_view key;         // "/" + path under desktop-dist, such as "/index.html"
  std::string_view compressed;  // a Brotli stream of the file's bytes
};

class FileTable {
 public:
  FileTable() = default;
  explicit FileTable(std::vector<EmbeddedFile> files);

  // The file's bytes, decompressed anew on every call, or nothing when no key matches exactly.
  // Throws std::runtime_error when the stored stream is not valid Brotli.
  std::optional<std::string> lookup(std::string_view key) const;

  bool contains(std::string_view key) const;
  std::size_t size() const { return files_.size(); }
  std::vector<std::string_view> keys() const;  // in ascending byte order

 private:
  const EmbeddedFile* find(std::string_view key) const;
  std::vector<EmbeddedFile> files_;  // sorted by key
};

// Brotli helpers shared with the generator and the tests.
std::string brotli_decompress(std::string_view compressed);  // throws std::runtime_error
std::string brotli_compress(std::string_view bytes);          // best compression

}  // namespace marquill
