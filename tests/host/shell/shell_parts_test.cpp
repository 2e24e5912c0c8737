// The platform-free parts of the shell: the default menu bar and the navigation rule.
#include <gtest/gtest.h>

#include "core/schemes.h"
#include "shell/navigation.h"
#include "shell/shell.h"

namespace marquill::test {
namespace {

TEST(DefaultMenuBar, HasTheApplicationMenuThenTheFiveStandardMenus) {
  auto menus = shell::default_menu_bar("QARN Marquill");
  std::vector<std::string> titles;
  for (const auto& m : menus) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"QARN Marquill", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_TRUE(menus.back().items.empty());

  std::vector<std::string> edit;
  for (const auto& item : menus[2].items) edit.push_back(item.label.empty() ? "-" : item.label + "=" + item.accelerator);
  EXPECT_EQ(edit, (std::vector<std::string>{"Undo=<Primary>z", "Redo=<Primary><Shift>z", "-", "Cut=<Primary>x",
                                            "Copy=<Primary>c", "Paste=<Primary>v", "Select All=<Primary>a"}));
  EXPECT_EQ(menus[0].items.back().label, "Quit QARN Marquill");
}

TEST(Navigation, StaysWithinThePagesOwnOrigin) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"marquill://localhost/index.html", true},
      {"marquill://localhost/index.html#stamps", true},
      {"marquill://localhost", true},
      {"marquill://localhost?x=1", true},
      {"marquill://localhost/", true},
      {"marquill://localhost.example/index.html", false},
      {"marquill://localhost:8080/index.html", false},
      {"marquill://localhos", false},
      {"file:///home/user/Downloads/contract.pdf", false},
      {"https://example.com/", false},
      {"blob:marquill://localhost/0b8e", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::within_origin(c.uri, kPageOrigin), c.allowed) << c.uri;
  }
}

}  // namespace
}  // namespace marquill::test
