#include "asset_server.h"

#include <gtest/gtest.h>

#include "csp.h"
#include "text.h"
#include "test_support.h"

namespace marquill {
namespace {

std::string header(const AssetAnswer& a, const std::string& name) {
  for (const auto& [n, v] : a.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

std::string expected_page_policy() {
  std::string hashes;
  for (const auto& h : test::real_context().script_hashes) hashes += " " + h;
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'" + hashes +
         "; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:; img-src 'self' data: blob:; "
         "font-src 'self' data:; connect-src 'self' marquill-ipc: http://marquill-ipc.localhost marquill: "
         "http://marquill.localhost";
}

struct Case {
  const char* uri;
  const char* served;  // key of the file whose bytes come back
  const char* type;
};

TEST(AssetAnswers, PathRulesAgainstTheEmbeddedFiles) {
  const Case cases[] = {
      {"marquill://localhost/style.css?v=2#top", "/style.css", "text/css"},
      {"marquill://localhost/style.css#top?v=2", "/style.css", "text/css"},
      {"marquill://localhost", "/index.html", "text/html"},
      {"marquill://localhost/", "/index.html", "text/html"},
      {"marquill://localhost/index.html", "/index.html", "text/html"},
      {"marquill://localhost/?q=1", "/index.html", "text/html"},
      {"marquill://localhost/index", "/index.html", "text/html"},           // name + ".html"
      {"marquill://localhost/assets/", "/index.html", "text/html"},         // folder: no index of its own
      {"marquill://localhost/assets", "/index.html", "text/html"},
      {"marquill://localhost/missing.js", "/index.html", "text/html"},      // signature before extension
      {"marquill://localhost/assets%2Fstamp.png", "/assets/stamp.png", "image/png"},
      {"marquill://localhost/assets/stamp%2epng", "/assets/stamp.png", "image/png"},
      {"marquill://localhost/%FF", "/index.html", "text/html"},
      {"marquill://localhost/app%FF.js", "/index.html", "text/html"},
      {"marquill://localhost/%zzapp.js", "/index.html", "text/html"},       // no valid escape: kept as text
      {"marquill://localhost/app.js/", "/app.js", "text/javascript"},        // one trailing slash removed
      {"marquill://localhost//app.js", "/app.js", "text/javascript"},        // one leading slash removed
      {"marquill://localhost/app.js//", "/index.html", "text/html"},         // only one trailing slash
      {"marquill://localhost/%2Fapp.js", "/app.js", "text/javascript"},
      {"marquill://localhost/Index.html", "/index.html", "text/html"},       // no case folding: falls back
      {"marquill://otherhost/app.js", "/index.html", "text/html"},           // not the page's origin
      {"http://localhost/app.js", "/index.html", "text/html"},
      {"marquill://localhost/pdf.worker.min.mjs", "/pdf.worker.min.mjs", "text/javascript"},
      {"marquill://localhost/wasm/quickjs-eval.js", "/wasm/quickjs-eval.js", "text/javascript"},
      {"marquill://localhost/wasm/openjpeg.wasm", "/wasm/openjpeg.wasm", "application/wasm"},
      {"marquill://localhost/standard_fonts/LiberationSans-Bold.ttf", "/standard_fonts/LiberationSans-Bold.ttf",
       "application/font-sfnt"},
      {"marquill://localhost/standard_fonts/FoxitSerif.pfb", "/standard_fonts/FoxitSerif.pfb", "text/html"},
      {"marquill://localhost/cmaps/UniJIS-UCS2-V.bcmap", "/cmaps/UniJIS-UCS2-V.bcmap", "text/html"},
      {"marquill://localhost/PDFJS-LICENSE", "/PDFJS-LICENSE", "text/html"},
  };
  const std::string policy = expected_page_policy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    AssetAnswer a = answer_asset_request(test::real_context(), c.uri);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, test::read_dist_file(c.served));
    EXPECT_EQ(a.content_type, c.type);
    EXPECT_EQ(header(a, "Content-Type"), c.type);
    EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), "marquill://localhost");
    bool html = ends_with(c.served, ".html");
    EXPECT_EQ(header(a, "Content-Security-Policy"), html ? policy : "<absent>");
    EXPECT_EQ(a.headers.size(), html ? 3u : 2u);
  }
}

TEST(AssetAnswers, FileNameDerivation) {
  const std::pair<const char*, std::string> cases[] = {
      {"marquill://localhost", "index.html"},
      {"marquill://localhost/", "index.html"},
      {"marquill://localhost/a/b.css?x#y", "a/b.css"},
      {"marquill://localhost/a%20b", "a b"},
      {"marquill://localhost/%E2%82", "\xEF\xBF\xBD"},                 // truncated sequence: one U+FFFD
      {"marquill://localhost/%FF%FEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"marquill://localhost/%C3%A4", "\xC3\xA4"},
      {"marquill://localhost/%", "%"},
      {"marquill://localhost/%4", "%4"},
      {"marquill://localhost///x", "//x"},
      {"something else", "index.html"},
  };
  for (const auto& [uri, name] : cases) EXPECT_EQ(requested_file_name(uri), name) << uri;
}

// A small table of its own: fallbacks to sub-folder pages, the failure answer, page hashes.
class SmallTable : public ::testing::Test {
 protected:
  void SetUp() override {
    stored_ = {brotli_compress("<!DOCTYPE html><script>go()</script>"), brotli_compress("<p>guide</p>"),
               brotli_compress("<html>\xff</html>"), brotli_compress("body{}"), "broken"};
    ctx_.csp = "script-src 'self'; style-src 'self'";
    ctx_.script_hashes = {"'sha256-S'"};
    ctx_.page_hashes["/docs/index.html"] = {{CspHash::Directive::Script, "'sha256-I'"}};
    ctx_.files = FileTable({{"/docs/index.html", stored_[0]},
                            {"/guide.html", stored_[1]},
                            {"/bad.html", stored_[2]},
                            {"/a.css", stored_[3]},
                            {"/corrupt.js", stored_[4]}});
  }
  std::vector<std::string> stored_;
  AppContext ctx_;
};

TEST_F(SmallTable, FolderAndHtmlFallbacks) {
  AssetAnswer docs = answer_asset_request(ctx_, "marquill://localhost/docs/");
  EXPECT_EQ(docs.status, 200);
  EXPECT_EQ(docs.body, "<!DOCTYPE html><script>go()</script>");
  EXPECT_EQ(header(docs, "Content-Security-Policy"), "script-src 'self' 'sha256-S' 'sha256-I'; style-src 'self'");
  AssetAnswer guide = answer_asset_request(ctx_, "marquill://localhost/guide");
  EXPECT_EQ(guide.body, "<p>guide</p>");
  EXPECT_EQ(guide.content_type, "text/html");  // "<p>" signature
  EXPECT_EQ(header(guide, "Content-Security-Policy"), "script-src 'self' 'sha256-S'; style-src 'self'");
}

TEST_F(SmallTable, HtmlBodyIsMadeValidUtf8) {
  EXPECT_EQ(answer_asset_request(ctx_, "marquill://localhost/bad.html").body, "<html>\xEF\xBF\xBD</html>");
}

TEST_F(SmallTable, FailureAnswers) {
  struct Failure {
    const char* uri;
    const char* text;  // part of the body
  } cases[] = {
      {"marquill://localhost/nothing", "nothing"},        // no start page in this table
      {"marquill://localhost/corrupt.js", "/corrupt.js"},  // stored bytes are not Brotli
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    AssetAnswer a = answer_asset_request(ctx_, c.uri);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.content_type, "text/plain");
    EXPECT_EQ(header(a, "Content-Type"), "text/plain");
    EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), "marquill://localhost");
    EXPECT_EQ(header(a, "Content-Security-Policy"), "<absent>");
    EXPECT_NE(a.body.find(c.text), std::string::npos) << a.body;
  }
}

TEST_F(SmallTable, InvalidHeaderValueGivesTheFailureAnswer) {
  ctx_.csp = "script-src 'self'\r\nX-Injected: 1";
  AssetAnswer page = answer_asset_request(ctx_, "marquill://localhost/guide.html");
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.body, "invalid value for header Content-Security-Policy");
  EXPECT_EQ(header(page, "Access-Control-Allow-Origin"), "marquill://localhost");
  // Answers without the policy are unaffected.
  EXPECT_EQ(answer_asset_request(ctx_, "marquill://localhost/a.css").status, 200);
}

TEST(AssetAnswers, SameRequestSameAnswer) {
  AssetAnswer a = answer_asset_request(test::real_context(), "marquill://localhost/");
  AssetAnswer b = answer_asset_request(test::real_context(), "marquill://localhost/");
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.headers, b.headers);
}

}  // namespace
}  // namespace marquill
