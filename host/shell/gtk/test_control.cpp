#include "test_control.h"

#include "dialogs.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace marquill::shell::gtk {
namespace {

void emit(const std::string& line) {
  const std::string text = line + "\n";
  write_fully(STDOUT_FILENO, text.data(), text.size());
}

class TestControl : public Observer, public Dialogs {
 public:
  // With `native`, the platform's dialogs are shown and described; otherwise the test answers.
  TestControl(GtkBackend& backend, bool native) {
    if (native) native_ = std::make_unique<GtkDialogs>([&backend](const std::string& l) { return backend.find_window(l); });
  }

  void window_created(const std::string& label, GtkWindow* window, WebKitWebView* view,
                      GActionGroup* actions) override {
    window_ = window;
    view_ = view;
    actions_ = actions;
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), nullptr);
    emit("window " + label);
    emit(std::string("title ") + gtk_window_get_title(window));
    GList* icons = gtk_window_get_default_icon_list();
    for (GList* i = icons; i; i = i->next) {
      auto* icon = GDK_PIXBUF(i->data);
      emit("default-icon " + std::to_string(gdk_pixbuf_get_width(icon)) + "x" +
           std::to_string(gdk_pixbuf_get_height(icon)));
    }
    g_list_free(icons);
    if (!input_) {
      input_ = g_io_channel_unix_new(STDIN_FILENO);
      g_io_add_watch(input_, GIOCondition(G_IO_IN | G_IO_HUP), on_input, this);
    }
  }

  void asset_served(const std::string& uri, const AssetAnswer& answer) override {
    emit("served " + std::to_string(answer.status) + " " + answer.content_type + " " + uri);
  }

  void navigation_refused(const std::string& uri) override { emit("navigation-refused " + uri); }

  void choose_files_to_open(const std::string& label, const OpenFileOptions& options, OpenFileAnswer answer) override {
    emit(std::string("file-chooser multiple=") + (options.multiple ? "1" : "0"));
    if (!native_) {
      pending_open_ = std::move(answer);
      return;
    }
    native_->choose_files_to_open(label, options, std::move(answer));
    describe_open_dialogs();
  }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) emit(std::string("load-finished ") + webkit_web_view_get_uri(view));
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    emit(std::string("load-failed ") + uri + " " + error->message);
    return FALSE;
  }

  static void on_size_allocate(GtkWidget*, GdkRectangle* area, gpointer data) {
    auto* self = static_cast<TestControl*>(data);
    if (area->width == self->width_ && area->height == self->height_) return;
    self->width_ = area->width;
    self->height_ = area->height;
    emit("view-size " + std::to_string(area->width) + " " + std::to_string(area->height));
  }

  static void on_active(GtkWindow* window, GParamSpec*, gpointer) {
    emit(std::string("active ") + (gtk_window_is_active(window) ? "1" : "0"));
  }

  static gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* self = static_cast<TestControl*>(data);
    for (;;) {
      gchar* raw = nullptr;
      gsize length = 0;
      GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
      GCharPtr line(raw);
      if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
      if (status != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
      std::string text(line.get(), length);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      self->run(text);
      // One line at a time, so that the loop runs between commands.
      if (!g_io_channel_get_buffer_condition(channel)) return G_SOURCE_CONTINUE;
    }
  }

  void run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "eval") {
      std::string id, body;
      in >> id;
      std::getline(in, body);
      evaluate(id, nlohmann::json::parse(body).get<std::string>());
    } else if (command == "key") {
      std::string accelerator;
      in >> accelerator;
      press(accelerator);
    } else if (command == "activate") {
      std::string action;
      in >> action;
      g_action_group_activate_action(actions_, action.c_str(), nullptr);
    } else if (command == "resize") {
      int w = 0, h = 0;
      in >> w >> h;
      gtk_window_resize(window_, w, h);
    } else if (command == "close") {
      gtk_window_close(window_);
    } else if (command == "choose" || command == "cancel-chooser") {
      std::string path;
      std::getline(in, path);
      if (!path.empty() && path.front() == ' ') path.erase(0, 1);
      OpenFileAnswer answer = std::move(pending_open_);
      pending_open_ = nullptr;
      if (!answer) return emit("error no pending file chooser");
      if (command == "choose") answer(std::vector<std::string>{path});
      else answer(std::nullopt);
    } else {
      emit("error unknown command " + command);
    }
  }

  struct Evaluation {
    std::string id;
  };

  void evaluate(const std::string& id, const std::string& body) {
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
          GError* raw = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
          GErrorPtr error(raw);
          if (error) return emit("result " + evaluation->id + " " + nlohmann::json({{"error", error->message}}).dump());
          GCharPtr json(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
          g_object_unref(value);
          emit("result " + evaluation->id + " " + nlohmann::json({{"value", nlohmann::json::parse(json ? json.get() : "null")}}).dump());
        },
        new Evaluation{id});
  }

  static void describe_open_dialogs() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
      if (!GTK_IS_FILE_CHOOSER(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(t->data);
      GSList* filters = gtk_file_chooser_list_filters(chooser);
      emit("open-dialog filters=" + std::to_string(g_slist_length(filters)) +
           " multiple=" + (gtk_file_chooser_get_select_multiple(chooser) ? "1" : "0") +
           " title=" + gtk_window_get_title(GTK_WINDOW(t->data)));
      g_slist_free(filters);
      // Without a window manager nobody gives the mapped dialog the focus: do it here.
      g_signal_connect(t->data, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         gtk_window_present(GTK_WINDOW(w));
                         return FALSE;
                       }),
                       nullptr);
      g_signal_connect(t->data, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) {
                         if (gtk_window_is_active(w)) emit("open-dialog-active");
                       }),
                       nullptr);
    }
    g_list_free(toplevels);
  }

  void press(const std::string& accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    GdkDisplay* display = gdk_display_get_default();
    if (key == 0 || !GDK_IS_X11_DISPLAY(display)) return emit("error cannot press " + accelerator);
    // Through the X server's test extension, so that the key takes the same way as a user's
    // and reaches the focused window.
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    std::vector<KeyCode> held;
    if (mods & GDK_CONTROL_MASK) held.push_back(XKeysymToKeycode(x, XK_Control_L));
    if (mods & GDK_SHIFT_MASK) held.push_back(XKeysymToKeycode(x, XK_Shift_L));
    if (mods & GDK_MOD1_MASK) held.push_back(XKeysymToKeycode(x, XK_Alt_L));
    for (KeyCode code : held) XTestFakeKeyEvent(x, code, True, CurrentTime);
    KeyCode code = XKeysymToKeycode(x, key);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(x, *it, False, CurrentTime);
    XFlush(x);
    emit("pressed " + accelerator);
  }

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GActionGroup* actions_ = nullptr;
  GIOChannel* input_ = nullptr;
  OpenFileAnswer pending_open_;
  std::unique_ptr<GtkDialogs> native_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

void attach_test_control(GtkBackend& backend) {
  const char* wanted = std::getenv("MARQUILL_TEST_CONTROL");
  if (!wanted || std::string(wanted) != "1") return;
  // Lives as long as the process.
  const char* native = std::getenv("MARQUILL_TEST_NATIVE_DIALOGS");
  auto* control = new TestControl(backend, native && std::string(native) == "1");
  backend.set_observer(control);
  backend.set_dialogs(std::unique_ptr<Dialogs>(static_cast<Dialogs*>(control)));
}

}  // namespace marquill::shell::gtk
