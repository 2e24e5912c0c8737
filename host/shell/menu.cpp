#include "shell.h"

namespace marquill::shell {

std::vector<Menu> default_menu_bar(std::string_view product_name) {
  const std::string product(product_name);
  const MenuItem separator{};
  return {
      {product,
       {{"About " + product, std::string(action::kAbout), ""},
        separator,
        {"Quit " + product, std::string(action::kQuit), "<Primary>q"}}},
      {"File", {{"Close Window", std::string(action::kCloseWindow), "<Primary>w"}}},
      {"Edit",
       {{"Undo", std::string(action::kUndo), "<Primary>z"},
        {"Redo", std::string(action::kRedo), "<Primary><Shift>z"},
        separator,
        {"Cut", std::string(action::kCut), "<Primary>x"},
        {"Copy", std::string(action::kCopy), "<Primary>c"},
        {"Paste", std::string(action::kPaste), "<Primary>v"},
        {"Select All", std::string(action::kSelectAll), "<Primary>a"}}},
      {"View", {{"Toggle Full Screen", std::string(action::kFullscreen), "F11"}}},
      {"Window",
       {{"Minimize", std::string(action::kMinimize), "<Primary>m"},
        {"Zoom", std::string(action::kZoom), ""},
        separator,
        {"Close Window", std::string(action::kCloseWindow), "<Primary>w"}}},
      {"Help", {}},
  };
}

}  // namespace marquill::shell
