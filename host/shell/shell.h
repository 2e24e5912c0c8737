// The platform layer under the start sequence: the event loop, the menu bar, the windows with
// their web views, the app asset scheme and the native dialogs. One back end per platform
// (gtk/ here); the start sequence and its tests only see this interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../core/app_context.h"
#include "../core/fatal.h"
#include "../core/host_request.h"
#include "../core/save_location.h"
#include "../core/services.h"

namespace marquill::shell {

// One menu item; an empty label makes a separator. `action` names one of the actions below.
struct MenuItem {
  std::string label;
  std::string action;
  std::string accelerator;  // GTK accelerator syntax, such as "<Primary>c"; empty for none
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

namespace action {
inline constexpr std::string_view kAbout = "about";
inline constexpr std::string_view kQuit = "quit";
inline constexpr std::string_view kCloseWindow = "close-window";
inline constexpr std::string_view kUndo = "undo";
inline constexpr std::string_view kRedo = "redo";
inline constexpr std::string_view kCut = "cut";
inline constexpr std::string_view kCopy = "copy";
inline constexpr std::string_view kPaste = "paste";
inline constexpr std::string_view kSelectAll = "select-all";
inline constexpr std::string_view kFullscreen = "fullscreen";
inline constexpr std::string_view kMinimize = "minimize";
inline constexpr std::string_view kZoom = "zoom";
}  // namespace action

// The platform's default menu bar: the application menu titled with the product name, then
// "File", "Edit", "View", "Window" and an empty "Help".
std::vector<Menu> default_menu_bar(std::string_view product_name);

struct OpenFileOptions {
  bool multiple = false;  // several files only when the page's input asks for them
};

// The chosen paths, or nothing when the user cancelled.
using OpenFileAnswer = std::function<void(std::optional<std::vector<std::string>>)>;

using SaveFileAnswer = std::function<void(SaveChoice)>;

// A yes-or-no question: a title, a description, and the label of the button that goes on; the
// other button is "Cancel", which has the focus.
struct Question {
  std::string title;
  std::string description;
  std::string proceed_label;
};

// True when the user chose the proceed button; false for "Cancel" or any other way of closing.
using QuestionAnswer = std::function<void(bool)>;

// Native dialogs, shown modally on a window; tests put their own answers behind this. Each
// `answer` runs at most once, on the main thread; a dialog still open when its window goes away
// is closed and its answer dropped unrun.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // An open dialog without any file-type filter.
  virtual void choose_files_to_open(const std::string& window_label, const OpenFileOptions& options,
                                    OpenFileAnswer answer) = 0;
  // A save dialog allowing the files that match one of the settings' patterns.
  virtual void choose_save_location(const std::string& window_label, const SavePanelSettings& settings,
                                    SaveFileAnswer answer) = 0;
  virtual void ask(const std::string& window_label, const Question& question, QuestionAnswer answer) = 0;
};

// What the request channel answers from, fixed once the application is built; it outlives the
// loop. The key and the page script are this run's and go nowhere but to the web views.
struct RequestChannel {
  std::string key;
  std::string page_script;  // run in each window's main frame before the page's own scripts
  const AppContext* context = nullptr;
  ServiceCatalogue services;
  ServiceStates* states = nullptr;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Build steps, called on the main thread in this order; each failure is a build error.
  virtual std::optional<Error> make_event_loop() = 0;
  virtual std::optional<Error> read_web_view_version(std::string& version) = 0;
  virtual std::optional<Error> install_menu_bar(const std::vector<Menu>& menus) = 0;

  // Runs the event loop on the calling thread. `ready` runs once when the loop is ready;
  // the loop ends when the last window has closed or the user quits. Returns its exit code
  // once the work still running off the main thread (a file write) has ended.
  virtual int run(const std::function<void()>& ready) = 0;

  // Steps of the loop's ready report: answer the app asset scheme from the context's file
  // table, then the request channel, then make each window. Both outlive the loop.
  virtual std::optional<Error> serve_assets(const AppContext& context) = 0;
  virtual std::optional<Error> serve_requests(RequestChannel& channel) = 0;
  virtual std::optional<Error> create_window(const WindowConfig& window, const AppContext& context) = 0;

  virtual Dialogs& dialogs() = 0;
};

}  // namespace marquill::shell
