#include "gtk_backend.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "asset_scheme.h"
#include "dialogs.h"
#include "main_window.h"
#include "off_main_thread.h"
#include "request_scheme.h"

namespace marquill::shell::gtk {

Error gerror_error(const GError* error) {
  return Error("GError", {{"domain", g_quark_to_string(error->domain)}, {"code", std::to_string(error->code)}},
               error->message ? error->message : "");
}

namespace {

std::optional<std::string> user_documents_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return folder ? std::optional<std::string>(folder) : std::nullopt;
}

}  // namespace

GtkBackend::GtkBackend(int argc, char** argv)
    : argc_(argc), argv_(argv),
      dialogs_(std::make_unique<GtkDialogs>([this](const std::string& label) { return find_window(label); }),
               SaveFolderMemory(user_documents_folder(), g_get_home_dir())) {}

GtkBackend::~GtkBackend() = default;

std::optional<Error> GtkBackend::make_event_loop() {
  if (static_cast<pid_t>(syscall(SYS_gettid)) != getpid()) fatal("the event loop must be made on the main thread");
  // The checking initialiser: the plain one exits the process with status 1 without a display.
  // The process arguments are recorded and read by nothing: GTK gets the program's name alone,
  // so that no argument becomes a GTK option, an unknown-option failure or GTK's --help.
  char* name_only[] = {argc_ > 0 ? argv_[0] : nullptr, nullptr};
  int argc = argc_ > 0 ? 1 : 0;
  char** argv = name_only;
  GError* raw = nullptr;
  gboolean ok = gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &raw);
  GErrorPtr error(raw);
  if (error) return gerror_error(error.get());
  if (!ok) return Error("GtkInitError", {}, "GTK could not be initialised");
  return std::nullopt;
}

std::optional<Error> GtkBackend::read_web_view_version(std::string& version) {
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u", webkit_get_major_version(), webkit_get_minor_version(),
                webkit_get_micro_version());
  version = text;
  return std::nullopt;
}

std::optional<Error> GtkBackend::install_menu_bar(const std::vector<Menu>& menus) {
  menus_ = menus;
  menu_model_ = make_menu_model(menus);
  return std::nullopt;
}

int GtkBackend::run(const std::function<void()>& ready) {
  // `ready` outlives the loop, which runs it once at its start.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<const std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      const_cast<void*>(static_cast<const void*>(&ready)), nullptr);
  gtk_main();
  // The windows are gone; a write that a worker has begun still ends in a whole file.
  WorkInFlight::instance().wait_until_idle();
  return 0;
}

WebKitWebContext* GtkBackend::web_context() {
  if (!web_context_) web_context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
  return web_context_.get();
}

std::optional<Error> GtkBackend::serve_assets(const AppContext& context) {
  install_asset_scheme(web_context(), context, [this](const std::string& uri, const AssetAnswer& answer) {
    if (observer_) observer_->asset_served(uri, answer);
  });
  return std::nullopt;
}

std::optional<Error> GtkBackend::serve_requests(RequestChannel& channel) {
  install_request_scheme(web_context(), channel, *this);
  channel_ = &channel;
  if (observer_) observer_->requests_served(channel);
  return std::nullopt;
}

std::optional<Error> GtkBackend::create_window(const WindowConfig& settings, const AppContext& context) {
  WindowConfig window = settings;
  if (observer_) observer_->configure_window(window);
  if (!icon_set_ && context.default_icon.rgba.size() == std::size_t{context.default_icon.width} * context.default_icon.height * 4 &&
      !context.default_icon.rgba.empty()) {
    const WindowIcon& icon = context.default_icon;
    GUnique<GBytes, g_bytes_unref> pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                   static_cast<int>(icon.width),
                                                                   static_cast<int>(icon.height),
                                                                   static_cast<int>(icon.width * 4)));
    gtk_window_set_default_icon(pixbuf.get());
    icon_set_ = true;
  }
  auto made = MainWindow::create(window, context, channel_ ? channel_->page_script : std::string(), web_context(),
                                 G_MENU_MODEL(menu_model_.get()), menus_, *this);
  if (Error* e = std::get_if<Error>(&made)) return *e;
  windows_.push_back(std::move(std::get<std::unique_ptr<MainWindow>>(made)));
  return std::nullopt;
}

void GtkBackend::quit() { gtk_main_quit(); }

void GtkBackend::request_quit() {
  // Each window asks its page first; the loop ends when the last one has closed.
  std::vector<MainWindow*> open;
  for (const auto& w : windows_) open.push_back(w.get());
  // A window may close at once, which takes it off the list.
  for (MainWindow* w : open) w->request_close();
}

void GtkBackend::window_closed(MainWindow* window) {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](const std::unique_ptr<MainWindow>& w) { return w.get() == window; }),
                 windows_.end());
  if (windows_.empty()) quit();
}

std::string GtkBackend::window_label(WebKitWebView* view) const {
  for (const auto& w : windows_) {
    if (view && w->view() == view) return w->label();
  }
  return {};
}

GtkWindow* GtkBackend::find_window(const std::string& label) const {
  for (const auto& w : windows_) {
    if (w->label() == label) return w->window();
  }
  return nullptr;
}

}  // namespace marquill::shell::gtk
