#include "test_control.h"

#include "dialogs.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace marquill::shell::gtk {
namespace {

void emit(const std::string& line) {
  const std::string text = line + "\n";
  write_fully(STDOUT_FILENO, text.data(), text.size());
}

// Reports on standard output when the last copy of it goes, with what it held.
struct ReleaseNote {
  explicit ReleaseNote(std::string text) : line(std::move(text)) {}
  ReleaseNote(const ReleaseNote&) = delete;
  ~ReleaseNote() { emit(line); }
  std::string line;
};

// The rest of a command line after the one space that ends its first word.
std::string rest_of_line(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

// A pending dialog's answer, which a test gives once.
template <typename Answer>
Answer take(Answer& pending) {
  Answer answer = std::move(pending);
  pending = nullptr;
  return answer;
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
    held_view_ = GRef<WebKitWebView>::retain(view);
    held_actions_ = GRef<GActionGroup>::retain(actions);
    g_signal_connect_after(window, "destroy", G_CALLBACK(on_window_destroyed), this);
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

  void requests_served(const RequestChannel& channel) override { channel_ = &channel; }

  void request_arrived(HostRequest& request) override {
    if (!next_origin_) return;
    request.headers.insert_or_assign(std::string(kOriginHeader), *next_origin_);
    next_origin_.reset();
  }

  void request_dropped(const std::string& path, WebKitURISchemeRequest* request) override {
    emit("request-dropped " + path);
    // Told when WebKit lets go of the request, and with it of its body.
    g_object_weak_ref(G_OBJECT(request), [](gpointer note, GObject*) { delete static_cast<ReleaseNote*>(note); },
                      new ReleaseNote("request-released " + path));
  }

  void choose_files_to_open(const std::string& label, const OpenFileOptions& options, OpenFileAnswer answer) override {
    emit(std::string("file-chooser multiple=") + (options.multiple ? "1" : "0"));
    if (!native_) {
      pending_open_ = std::move(answer);
      return;
    }
    // The line tells the test when the dialog lets go of the page's request.
    auto note = std::make_shared<ReleaseNote>("open-answer-released");
    native_->choose_files_to_open(label, options, [answer = std::move(answer), note](auto paths) { answer(std::move(paths)); });
    describe_dialogs("open-dialog");
  }

  void choose_save_location(const std::string& label, const SavePanelSettings& settings, SaveFileAnswer answer) override {
    std::string patterns;
    for (const std::string& p : settings.patterns) patterns += (patterns.empty() ? "" : ",") + p;
    nlohmann::json shown = {{"title", settings.title.value_or("")},
                            {"patterns", patterns},
                            {"folder", settings.start_folder.value_or("")},
                            {"name", settings.proposed_name.value_or("")},
                            {"createDirectories", settings.can_create_directories ? nlohmann::json(*settings.can_create_directories) : nlohmann::json()}};
    emit("save-dialog " + shown.dump());
    if (!native_) {
      pending_save_ = std::move(answer);
      return;
    }
    native_->choose_save_location(label, settings, std::move(answer));
    describe_dialogs("save-dialog-native");
  }

  void ask(const std::string& label, const Question& question, QuestionAnswer answer) override {
    const nlohmann::json shown = {
        {"title", question.title}, {"description", question.description}, {"proceed", question.proceed_label}};
    emit("question " + shown.dump());
    if (!native_) {
      pending_question_ = std::move(answer);
      return;
    }
    native_->ask(label, question, std::move(answer));
    describe_question();
  }

  void configure_window(WindowConfig& config) override {
    const char* wanted = std::getenv("MARQUILL_TEST_WINDOW");
    if (!wanted) return;
    // The configuration's own names; a name that is not a window setting is an error.
    const nlohmann::json settings = nlohmann::json::parse(wanted);
    for (const auto& [key, value] : settings.items()) {
      bool known = false;
      for (const WindowFlag& flag : kWindowFlags) {
        if (key != flag.key) continue;
        config.*flag.field = value.get<bool>();
        known = true;
      }
      for (const WindowOptionalNumber& number : kWindowOptionalNumbers) {
        if (key != number.key) continue;
        config.*number.field = value.get<int>();
        known = true;
      }
      if (!known) fatal("MARQUILL_TEST_WINDOW: no window setting \"" + key + "\"");
    }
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

  // Runs after the window's own handler has let go of everything it had: nothing of the view or
  // of the actions may call into it any more.
  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<TestControl*>(data);
    int left = 0;
    for (const char* signal : {"decide-policy", "run-file-chooser"}) {
      guint id = g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW);
      if (g_signal_handler_find(self->held_view_.get(), G_SIGNAL_MATCH_ID, id, 0, nullptr, nullptr, nullptr)) ++left;
    }
    GActionGroup* actions = self->held_actions_.get();
    GStrvPtr names(g_action_group_list_actions(actions));
    for (gchar** name = names.get(); *name; ++name) {
      GAction* action = g_action_map_lookup_action(G_ACTION_MAP(actions), *name);
      if (g_signal_handler_find(action, G_SIGNAL_MATCH_ID, g_signal_lookup("activate", G_TYPE_SIMPLE_ACTION), 0,
                                nullptr, nullptr, nullptr)) {
        ++left;
      }
    }
    // An accelerator or a menu item could still activate these during GTK's clean-up.
    for (gchar** name = names.get(); *name; ++name) g_action_group_activate_action(actions, *name, nullptr);
    emit("window-destroyed handlers-left=" + std::to_string(left));
    self->window_ = nullptr;
    // As a native question goes with its window, unanswered.
    self->pending_question_ = nullptr;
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
      // No exception may leave a GLib callback.
      try {
        self->run(text);
      } catch (const std::exception& e) {
        emit(std::string("error bad command: ") + e.what());
      }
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
      g_action_group_activate_action(held_actions_.get(), action.c_str(), nullptr);
    } else if (command == "resize") {
      int w = 0, h = 0;
      in >> w >> h;
      if (window_) gtk_window_resize(window_, w, h);
    } else if (command == "close") {
      if (!window_) return emit("error no window");
      gtk_window_close(window_);
    } else if (command == "destroy") {
      // As when the window goes away while a modal dialog holds the grab that stops "close".
      if (!window_) return emit("error no window");
      gtk_widget_destroy(GTK_WIDGET(window_));
    } else if (command == "choose-save" || command == "cancel-save") {
      const std::string path = rest_of_line(in);
      SaveFileAnswer answer = take(pending_save_);
      if (!answer) return emit("error no pending save dialog");
      answer(command == "choose-save" ? SaveChoice(path) : SaveChoice(std::nullopt));
    } else if (command == "answer-question") {
      std::string choice;
      in >> choice;
      QuestionAnswer answer = take(pending_question_);
      if (!answer) return emit("error no pending question");
      answer(choice == "proceed");
    } else if (command == "next-origin") {
      std::string origin;
      in >> origin;
      next_origin_ = origin;
      emit("next-origin " + origin);
    } else if (command == "key-seen") {
      // Whether a text that the page could reach holds this run's key; the key itself is never shown.
      const std::string text = nlohmann::json::parse(rest_of_line(in)).get<std::string>();
      if (!channel_ || channel_->key.empty()) return emit("error no request channel");
      const bool seen = text.find(channel_->key) != std::string::npos;
      emit(std::string("key-seen ") + (seen ? "1" : "0"));
    } else if (command == "choose" || command == "cancel-chooser") {
      const std::string path = rest_of_line(in);
      OpenFileAnswer answer = take(pending_open_);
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

  // The patterns of the chooser's current filter, joined by ",".
  static std::string current_patterns(GtkFileChooser* chooser) {
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    if (!filter) return "";
    GUnique<GVariant, g_variant_unref> described(g_variant_ref_sink(gtk_file_filter_to_gvariant(filter)));
    GUnique<GVariant, g_variant_unref> rules(g_variant_get_child_value(described.get(), 1));
    std::string out;
    for (gsize i = 0; i < g_variant_n_children(rules.get()); ++i) {
      guint32 kind = 0;
      const gchar* text = nullptr;
      g_variant_get_child(rules.get(), i, "(u&s)", &kind, &text);
      if (kind == 0) out += (out.empty() ? "" : ",") + std::string(text);
    }
    return out;
  }

  static void describe_dialogs(const std::string& prefix) {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
      if (!GTK_IS_FILE_CHOOSER(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(t->data);
      GSList* filters = gtk_file_chooser_list_filters(chooser);
      std::string line = prefix + " filters=" + std::to_string(g_slist_length(filters)) +
                         " multiple=" + (gtk_file_chooser_get_select_multiple(chooser) ? "1" : "0");
      if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        line += " current=" + current_patterns(chooser);
        GCharPtr name(gtk_file_chooser_get_current_name(chooser));
        line += " name=" + std::string(name ? name.get() : "");
      }
      emit(line + " title=" + gtk_window_get_title(GTK_WINDOW(t->data)));
      g_slist_free(filters);
      focus_when_mapped(GTK_WINDOW(t->data), prefix);
    }
    g_list_free(toplevels);
  }

  // Without a window manager nobody gives a mapped dialog the focus: do it here, and tell when
  // it has it as "PREFIX-active".
  static void focus_when_mapped(GtkWindow* window, const std::string& prefix) {
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       gtk_window_present(GTK_WINDOW(w));
                       return FALSE;
                     }),
                     nullptr);
    auto* active_line = new std::string(prefix + "-active");
    g_signal_connect_data(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer line) {
                            if (gtk_window_is_active(w)) emit(*static_cast<std::string*>(line));
                          }),
                          active_line, [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); },
                          GConnectFlags{});
  }

  // The native question as it stands: "question-native buttons=Cancel,Quit focus=Cancel".
  static void describe_question() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
      if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
      std::string buttons, focus;
      for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(t->data), response);
        const char* label = button ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
        buttons += (buttons.empty() ? "" : ",") + std::string(label ? label : "");
        if (button && gtk_widget_is_focus(button)) focus = label ? label : "";
      }
      emit("question-native buttons=" + buttons + " focus=" + focus);
      focus_when_mapped(GTK_WINDOW(t->data), "question-native");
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
  GRef<WebKitWebView> held_view_;
  GRef<GActionGroup> held_actions_;
  const RequestChannel* channel_ = nullptr;
  std::optional<std::string> next_origin_;
  OpenFileAnswer pending_open_;
  SaveFileAnswer pending_save_;
  QuestionAnswer pending_question_;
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
