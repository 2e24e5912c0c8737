#include "file_table.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "test_support.h"

namespace marquill {
namespace {

TEST(FileTable, LooksUpWholeKeysOnlyAndDecompressesEachTime) {
  const std::string page = brotli_compress("<!doctype html><p>hi</p>");
  const std::string empty = brotli_compress("");
  FileTable table({{"/index.html", page}, {"/a/empty.js", empty}});
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.lookup("/index.html"), std::optional<std::string>("<!doctype html><p>hi</p>"));
  EXPECT_EQ(table.lookup("/a/empty.js"), std::optional<std::string>(""));
  for (const char* miss : {"index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/a", "/a/", ""}) {
    EXPECT_EQ(table.lookup(miss), std::nullopt) << miss;
  }
  EXPECT_EQ(table.keys(), (std::vector<std::string_view>{"/a/empty.js", "/index.html"}));
}

TEST(FileTable, CorruptStreamThrowsNamingTheFile) {
  const std::string good = brotli_compress(std::string(5000, 'x'));
  FileTable table({{"/bad.bin", "not brotli at all"}, {"/short.bin", std::string_view(good).substr(0, good.size() / 2)}});
  for (const char* key : {"/bad.bin", "/short.bin"}) {
    try {
      table.lookup(key);
      ADD_FAILURE() << key << " decompressed";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
}

TEST(FileTable, DuplicateKeysAreRefused) {
  const std::string b = brotli_compress("x");
  EXPECT_THROW(FileTable({{"/x", b}, {"/x", b}}), std::invalid_argument);
}

TEST(FileTable, LargeFileRoundTrips) {
  std::string big;
  for (unsigned i = 0; i < 300000; ++i) big += static_cast<char>((i * 7919u) % 251u);
  EXPECT_EQ(brotli_decompress(brotli_compress(big)), big);
}

TEST(EmbeddedTable, HoldsEveryFileOfTheEditorBuildUnderItsKey) {
  const FileTable& table = test::real_context().files;
  EXPECT_EQ(table.size(), 209u);
  std::set<std::string> on_disk;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::dist_dir())) {
    if (e.is_regular_file()) on_disk.insert("/" + std::filesystem::relative(e.path(), test::dist_dir()).generic_string());
  }
  std::set<std::string> keys;
  for (auto k : table.keys()) keys.emplace(k);
  EXPECT_EQ(keys, on_disk);
  for (const auto& key : keys) EXPECT_EQ(table.lookup(key), test::read_dist_file(key)) << key;
}

TEST(EmbeddedTable, IndexIsFoundOnlyWithItsLeadingSlash) {
  const FileTable& table = test::real_context().files;
  EXPECT_EQ(table.lookup("/index.html"), test::read_dist_file("/index.html"));
  EXPECT_EQ(table.lookup("index.html"), std::nullopt);
}

}  // namespace
}  // namespace marquill
