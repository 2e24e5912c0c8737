// The GTK 3 + WebKitGTK back end of the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "../../core/asset_server.h"
#include "../save_folder_dialogs.h"
#include "../shell.h"
#include "gobject_ref.h"

namespace marquill::shell::gtk {

class MainWindow;

// What a test build watches; every call comes on the main thread.
class Observer {
 public:
  virtual ~Observer() = default;
  // Before a window is made from its settings; a test may change them here.
  virtual void configure_window(WindowConfig& config) = 0;
  // Before the window's page starts loading.
  virtual void window_created(const std::string& label, GtkWindow* window, WebKitWebView* view,
                              GActionGroup* actions) = 0;
  virtual void asset_served(const std::string& uri, const AssetAnswer& answer) = 0;
  virtual void navigation_refused(const std::string& uri) = 0;
  // The request channel is ready; it outlives the loop.
  virtual void requests_served(const RequestChannel& channel) = 0;
  // A request before its checks; a test may change it here.
  virtual void request_arrived(HostRequest& request) = 0;
  // A request with a wrong key, just before it is ended without an answer.
  virtual void request_dropped(const std::string& path, WebKitURISchemeRequest* request) = 0;
};

class GtkBackend : public Backend {
 public:
  GtkBackend(int argc, char** argv);
  ~GtkBackend() override;

  std::optional<Error> make_event_loop() override;
  std::optional<Error> read_web_view_version(std::string& version) override;
  std::optional<Error> install_menu_bar(const std::vector<Menu>& menus) override;
  int run(const std::function<void()>& ready) override;
  std::optional<Error> serve_assets(const AppContext& context) override;
  std::optional<Error> serve_requests(RequestChannel& channel) override;
  std::optional<Error> create_window(const WindowConfig& window, const AppContext& context) override;
  Dialogs& dialogs() override { return dialogs_; }

  void set_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_.set_inner(std::move(dialogs)); }
  void set_observer(Observer* observer) { observer_ = observer; }
  Observer* observer() const { return observer_; }

  void quit();
  // Quit from the menu or its shortcut: every window closes as its close button closes it.
  void request_quit();
  void window_closed(MainWindow* window);
  GtkWindow* find_window(const std::string& label) const;
  // The label of the window that shows `view`; empty for a view of no window.
  std::string window_label(WebKitWebView* view) const;

 private:
  int argc_;
  char** argv_;
  GRef<GMenu> menu_model_;
  std::vector<Menu> menus_;
  WebKitWebContext* web_context();

  GRef<WebKitWebContext> web_context_;
  const RequestChannel* channel_ = nullptr;
  std::vector<std::unique_ptr<MainWindow>> windows_;
  SaveFolderDialogs dialogs_;  // keeps the save panel's start folder over whichever dialogs are set
  Observer* observer_ = nullptr;
  bool icon_set_ = false;
};

// A GLib error as a failure value: `GError { domain: …, code: …, message: "…" }`.
Error gerror_error(const GError* error);

}  // namespace marquill::shell::gtk
