// One application window: the menu bar over the web view that shows the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../../core/app_context.h"
#include "../shell.h"
#include "gobject_ref.h"

namespace marquill::shell::gtk {

class GtkBackend;

class MainWindow {
 public:
  // Builds the window and starts loading its page, with `page_script` run in its main frame
  // before the page's own scripts; `menus` and `menu_model` describe the same bar.
  static std::variant<std::unique_ptr<MainWindow>, Error> create(const WindowConfig& config, const AppContext& context,
                                                                 const std::string& page_script,
                                                                 WebKitWebContext* web_context, GMenuModel* menu_model,
                                                                 const std::vector<Menu>& menus, GtkBackend& backend);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The close button, the close shortcut and Quit: the page may ask the user first (through its
  // beforeunload handlers); the window goes once the page, or the user, has let it.
  void request_close();

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(view_.get()); }

 private:
  MainWindow(GtkBackend& backend, std::string label, const AppContext& context)
      : backend_(backend), label_(std::move(label)), context_(context) {}
  void add_actions(const std::vector<Menu>& menus);
  void activate(const std::string& action);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer);
  static void on_page_answered(GObject*, GAsyncResult*, gpointer);
  void close_now();
  static void on_realize(GtkWidget*, gpointer);

  GtkBackend& backend_;
  std::string label_;
  const AppContext& context_;
  GRef<GtkWidget> window_;
  GRef<GtkWidget> view_;  // also held by the window's box; kept to disconnect from it
  GRef<GSimpleActionGroup> actions_;
  GRef<GtkAccelGroup> accelerators_;
  bool closing_ = false;  // a close asked of the page, not yet refused
  GRef<GCancellable> cancel_ = GRef<GCancellable>::adopt(g_cancellable_new());  // the page's answer, when the window goes
  GdkWMFunction removed_functions_{};  // what the window manager is told the window cannot do
};

// The menu model of a menu bar; separators split a menu into sections. Items name actions
// under the "win." prefix of the window's own action group.
GRef<GMenu> make_menu_model(const std::vector<Menu>& menus);

}  // namespace marquill::shell::gtk
