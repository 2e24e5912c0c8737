#include "app_context.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <stdexcept>

#include "csp.h"
#include "test_support.h"

namespace marquill {
namespace {

TEST(GeneratedContext, ProductAndPackage) {
  const AppContext& ctx = test::real_context();
  EXPECT_EQ(ctx.product_name, "QARN Marquill");
  EXPECT_EQ(ctx.version, "0.3.1");
  EXPECT_EQ(ctx.semver.major, 0u);
  EXPECT_EQ(ctx.semver.minor, 3u);
  EXPECT_EQ(ctx.semver.patch, 1u);
  EXPECT_EQ(ctx.semver.pre, "");
  EXPECT_EQ(ctx.semver.build, "");
  EXPECT_EQ(ctx.package_name, "qarn-marquill");
  EXPECT_EQ(ctx.description, "Offline QARN PDF stamp editor");
  EXPECT_EQ(ctx.authors, "");
  EXPECT_EQ(ctx.identifier, "com.qarn.marquill");
  EXPECT_FALSE(ctx.freeze_prototype);
  EXPECT_FALSE(ctx.with_global_api);
}

TEST(GeneratedContext, OneMainWindow) {
  const auto& windows = test::real_context().windows;
  ASSERT_EQ(windows.size(), 1u);
  const WindowConfig& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "QARN Marquill");
  EXPECT_EQ(w.width, 1360);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 880);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_EQ(w.max_width, std::nullopt);
  EXPECT_EQ(w.max_height, std::nullopt);
  EXPECT_EQ(w.x, std::nullopt);
  EXPECT_EQ(w.y, std::nullopt);
  EXPECT_FALSE(w.drag_drop_enabled);
  for (bool on : {w.create, w.resizable, w.maximizable, w.minimizable, w.closable, w.decorations, w.shadow,
                  w.visible, w.focus, w.focusable}) {
    EXPECT_TRUE(on);
  }
  for (bool off : {w.center, w.fullscreen, w.maximized, w.transparent, w.always_on_top, w.always_on_bottom,
                   w.skip_taskbar, w.hidden_title, w.incognito, w.zoom_hotkeys_enabled}) {
    EXPECT_FALSE(off);
  }
}

TEST(GeneratedContext, PolicyText) {
  EXPECT_EQ(test::real_context().csp,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "worker-src 'self' blob:; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' "
            "marquill-ipc: http://marquill-ipc.localhost marquill: http://marquill.localhost");
}

TEST(GeneratedContext, ScriptHashesAreTheFiveScriptFilesSorted) {
  const auto& hashes = test::real_context().script_hashes;
  ASSERT_EQ(hashes.size(), 5u);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  std::vector<std::string> expected;
  for (const char* key : {"/wasm/quickjs-eval.js", "/pdf.worker.min.mjs", "/app.js", "/wasm/jbig2_nowasm_fallback.js",
                          "/wasm/openjpeg_nowasm_fallback.js"}) {
    expected.push_back(sha256_source(test::read_dist_file(key)));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hashes, expected);
  for (const auto& h : hashes) {
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_EQ(h.rfind("'sha256-", 0), 0u) << h;
    EXPECT_EQ(h.back(), '\'') << h;
  }
}

TEST(GeneratedContext, PerPageMapHasTheEmptyIndexEntry) {
  const auto& pages = test::real_context().page_hashes;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages.begin()->first, "/index.html");
  EXPECT_TRUE(pages.begin()->second.empty());
}

TEST(GeneratedContext, IconsAndPackaging) {
  const AppContext& ctx = test::real_context();
  EXPECT_EQ(ctx.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                         "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(ctx.default_icon.width, 32u);
  EXPECT_EQ(ctx.default_icon.height, 32u);
  EXPECT_EQ(ctx.default_icon.rgba.size(), 4096u);
  EXPECT_EQ(ctx.frontend_dist, "../desktop-dist");
  EXPECT_EQ(ctx.packaging.minimum_system_version, "10.13");
  EXPECT_EQ(ctx.packaging.dmg_window_width, 660);
  EXPECT_EQ(ctx.packaging.dmg_window_height, 400);
  EXPECT_EQ(ctx.packaging.dmg_app_position.x, 180);
  EXPECT_EQ(ctx.packaging.dmg_app_position.y, 170);
  EXPECT_EQ(ctx.packaging.dmg_applications_link_position.x, 480);
  EXPECT_EQ(ctx.packaging.dmg_applications_link_position.y, 170);
}

// The icon's pixels as an independent decoder reads them from the project's icon file.
TEST(GeneratedContext, DefaultIconIsTheProjectIcon) {
  const std::string path = MARQUILL_ICON_FILE;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(test::real_context().default_icon.rgba, pixels);
}

TEST(SemVer, ParsesAllParts) {
  SemVer v = parse_semver("10.20.30-rc.1+build.5");
  EXPECT_EQ(v.major, 10u);
  EXPECT_EQ(v.minor, 20u);
  EXPECT_EQ(v.patch, 30u);
  EXPECT_EQ(v.pre, "rc.1");
  EXPECT_EQ(v.build, "build.5");
  EXPECT_EQ(parse_semver("1.0.0+001").build, "001");  // build identifiers may have leading zeros
}

TEST(SemVer, RefusesMalformedText) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3-01", "1.2.3+",
                          "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
    EXPECT_THROW(parse_semver(bad), std::invalid_argument) << '"' << bad << '"';
  }
}

TEST(WindowLabel, AllowsOnlyItsCharacterSet) {
  for (const char* ok : {"main", "Main-2", "a/b:c_d"}) EXPECT_NO_THROW(check_window_label(ok)) << ok;
  for (const char* bad : {"", "ma in", "main!", "m\xc3\xa4in"}) EXPECT_THROW(check_window_label(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace marquill
