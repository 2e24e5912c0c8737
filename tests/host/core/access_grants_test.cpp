#include <gtest/gtest.h>

#include "access_grants.h"
#include "test_support.h"

namespace marquill {
namespace {

TEST(AccessGrants, TheGeneratedContextGrantsEachGroupItsCount) {
  const AccessGrants& grants = test::real_context().grants;
  std::map<std::string, int> per_service;
  for (const auto& [name, entries] : grants) {
    ASSERT_EQ(name.rfind("plugin:", 0), 0u) << name;
    per_service[name.substr(7, name.find('|') - 7)] += 1;
  }
  EXPECT_EQ(per_service, (std::map<std::string, int>{{"app", 8},
                                                      {"event", 4},
                                                      {"image", 5},
                                                      {"menu", 22},
                                                      {"path", 8},
                                                      {"resources", 1},
                                                      {"tray", 12},
                                                      {"webview", 4},
                                                      {"window", 28},
                                                      {"dialog", 1},
                                                      {"fs", 3}}));
}

TEST(AccessGrants, EveryEntryIsWindowMainAtTheLocalOriginOnly) {
  for (const auto& [name, entries] : test::real_context().grants) {
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entries[0].webviews.empty()) << name;
    EXPECT_TRUE(entries[0].local_only) << name;
  }
}

TEST(AccessGrants, MatchWindowLabelAndOrigin) {
  const AccessGrants& grants = test::real_context().grants;
  EXPECT_TRUE(granted(grants, "plugin:fs|write_file", "main", "main", true));
  EXPECT_FALSE(granted(grants, "plugin:fs|write_file", "main", "main", false));
  EXPECT_FALSE(granted(grants, "plugin:fs|write_file", "mains", "main", true));
  EXPECT_FALSE(granted(grants, "plugin:fs|read_file", "main", "main", true));
  EXPECT_FALSE(granted(grants, "plugin:dialog|open", "main", "main", true));
}

}  // namespace
}  // namespace marquill
