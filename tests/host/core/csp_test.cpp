#include "csp.h"

#include <gtest/gtest.h>

namespace marquill {
namespace {

TEST(Sha256Source, KnownDigest) {
  // SHA-256 of "abc" from FIPS 180-2, in standard Base64.
  EXPECT_EQ(sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(ScriptHashList, OnlyScriptFilesSorted) {
  std::vector<NamedBytes> files = {{"/app.js", "a"}, {"/w.mjs", "b"}, {"/style.css", "c"}, {"/x.json", "d"},
                                   {"/js", "e"},     {"/a.jsx", "f"}};
  std::vector<std::string> expected = {sha256_source("a"), sha256_source("b")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(script_hash_list(files), expected);
}

TEST(ScriptHashList, OneChangedByteChangesExactlyOneEntry) {
  std::vector<NamedBytes> files = {{"/a.js", "alpha"}, {"/b.mjs", "beta"}, {"/c.js", "gamma"}};
  auto before = script_hash_list(files);
  files[1].bytes[0] = 'B';
  auto after = script_hash_list(files);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  std::vector<std::string> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  EXPECT_EQ(gone, std::vector<std::string>{sha256_source("beta")});
  EXPECT_EQ(added, std::vector<std::string>{sha256_source("Beta")});
}

TEST(InlineHashes, InlineScriptsAndStylesButNotExternalScripts) {
  const std::string html =
      "<html><head><script type=\"module\" src=\"app.js\"></script><SCRIPT>one()</SCRIPT>"
      "<style media=\"print\">p{}</style><script data-src=\"x\">two()</script><scripts>no</scripts>"
      "<link rel=stylesheet href=style.css></head></html>";
  std::vector<CspHash> expected = {{CspHash::Directive::Script, sha256_source("one()")},
                                   {CspHash::Directive::Style, sha256_source("p{}")},
                                   {CspHash::Directive::Script, sha256_source("two()")}};
  EXPECT_EQ(inline_hashes(html), expected);
  EXPECT_TRUE(inline_hashes("<!doctype html><p>plain</p>").empty());
}

TEST(Policy, ParseAndWriteNormaliseSpacing) {
  auto d = parse_csp("  default-src  'self' ;; img-src 'self'   data: ;");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].name, "default-src");
  EXPECT_EQ(d[0].sources, std::vector<std::string>{"'self'"});
  EXPECT_EQ(d[1].sources, (std::vector<std::string>{"'self'", "data:"}));
  EXPECT_EQ(write_csp(d), "default-src 'self'; img-src 'self' data:");
}

TEST(Policy, PageHashesExtendTheirDirectives) {
  const std::vector<std::string> scripts = {"'sha256-A'", "'sha256-B'"};
  EXPECT_EQ(page_policy("script-src 'wasm-unsafe-eval'; style-src 'unsafe-inline'", scripts,
                        {{CspHash::Directive::Script, "'sha256-C'"}, {CspHash::Directive::Style, "'sha256-D'"}}),
            "script-src 'wasm-unsafe-eval' 'self' 'sha256-A' 'sha256-B' 'sha256-C'; "
            "style-src 'unsafe-inline' 'self' 'sha256-D'");
  // Without hashes for a directive it stays as written.
  EXPECT_EQ(page_policy("script-src 'none'; style-src 'none'", {}, {}), "script-src 'none'; style-src 'none'");
}

}  // namespace
}  // namespace marquill
