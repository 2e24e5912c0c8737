#include "main_window.h"

#include <memory>
#include <set>
#include <string>

#include "../../core/schemes.h"
#include "../navigation.h"
#include "gtk_backend.h"

namespace marquill::shell::gtk {
namespace {

constexpr const char* kActionPrefix = "win";
constexpr const char* kQuitLabel = "Quit";

// The page's beforeunload handlers, run as a browser runs them before a page goes: the text to
// ask with when one asks to keep the page (it cancels the event or gives it a text), else null.
// WebKit's own try-close is not used: it closes a page that takes over 50 ms to answer, as a
// busy one does, without asking.
constexpr const char* kAskPage = R"((() => {
  const event = new Event("beforeunload", { cancelable: true });
  Object.defineProperty(event, "returnValue", { value: "", writable: true });
  dispatchEvent(event);
  return event.defaultPrevented || event.returnValue !== "" ? String(event.returnValue) : null;
})())";

GRef<GMenu> make_section_menu(const std::vector<MenuItem>& items) {
  auto menu = GRef<GMenu>::adopt(g_menu_new());
  auto section = GRef<GMenu>::adopt(g_menu_new());
  auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    section = GRef<GMenu>::adopt(g_menu_new());
  };
  for (const MenuItem& item : items) {
    if (item.label.empty()) {
      close_section();
      continue;
    }
    const std::string detailed = std::string(kActionPrefix) + "." + item.action;
    auto entry = GRef<GMenuItem>::adopt(g_menu_item_new(item.label.c_str(), detailed.c_str()));
    if (!item.accelerator.empty()) g_menu_item_set_attribute(entry.get(), "accel", "s", item.accelerator.c_str());
    g_menu_append_item(section.get(), entry.get());
  }
  close_section();
  return menu;
}

const char* editing_command(const std::string& action) {
  if (action == action::kUndo) return WEBKIT_EDITING_COMMAND_UNDO;
  if (action == action::kRedo) return WEBKIT_EDITING_COMMAND_REDO;
  if (action == action::kCut) return WEBKIT_EDITING_COMMAND_CUT;
  if (action == action::kCopy) return WEBKIT_EDITING_COMMAND_COPY;
  if (action == action::kPaste) return WEBKIT_EDITING_COMMAND_PASTE;
  if (action == action::kSelectAll) return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  return nullptr;
}

struct AcceleratorTarget {
  GRef<GSimpleActionGroup> actions;
  std::string action;
};

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* target = static_cast<AcceleratorTarget*>(data);
  g_action_group_activate_action(G_ACTION_GROUP(target->actions.get()), target->action.c_str(), nullptr);
  return TRUE;
}

std::string page_address(const WindowConfig& config) {
  std::string path = config.url;
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kPageOrigin) + "/" + path;
}

}  // namespace

GRef<GMenu> make_menu_model(const std::vector<Menu>& menus) {
  auto bar = GRef<GMenu>::adopt(g_menu_new());
  for (const Menu& menu : menus) {
    auto submenu = make_section_menu(menu.items);
    g_menu_append_submenu(bar.get(), menu.title.c_str(), G_MENU_MODEL(submenu.get()));
  }
  return bar;
}

std::variant<std::unique_ptr<MainWindow>, Error> MainWindow::create(const WindowConfig& config,
                                                                    const AppContext& context,
                                                                    const std::string& page_script,
                                                                    WebKitWebContext* web_context,
                                                                    GMenuModel* menu_model,
                                                                    const std::vector<Menu>& menus,
                                                                    GtkBackend& backend) {
  std::unique_ptr<MainWindow> self(new MainWindow(backend, config.label, context));
  // The main frame only: a frame of the page's never sees the request key.
  auto scripts = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (!page_script.empty()) {
    GUnique<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
        page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr));
    webkit_user_content_manager_add_script(scripts.get(), script.get());
  }
  // Held here until the window's box owns it.
  auto view_ref = GRef<GtkWidget>::sink(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                                "user-content-manager", scripts.get(), nullptr)));
  if (!view_ref) {
    return Error("WindowError", {{"label", quoted(config.label)}}, "the web view could not be made");
  }
  self->window_ = GRef<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  auto* view = WEBKIT_WEB_VIEW(view_ref.get());
  self->view_ = view_ref;
  // The page is one document canvas and a few stamp canvases. Painted without WebKit's
  // compositor, a shown page reaches the screen in one frame instead of two, and the web
  // processes hold 150 to 450 MB less.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWindow* window = self->window();
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config.x && config.y) gtk_window_move(window, *config.x, *config.y);
  if (config.transparent) {
    // Without a visual that has an alpha channel there is nothing to see through.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
  }
  // GTK 3 has no switch for minimising and maximising: the window manager's hint carries them,
  // written once the window exists (replacing the one GTK writes for a window without a close
  // button).
  int removed = 0;
  if (!config.closable) removed |= GDK_FUNC_CLOSE;
  if (!config.minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!config.maximizable) removed |= GDK_FUNC_MAXIMIZE;
  self->removed_functions_ = static_cast<GdkWMFunction>(removed);
  if (removed) g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), self.get());

  // GTK puts the menu bar inside the window: the page gets the configured area, and the
  // window's minimum follows from the web view's.
  GtkWidget* menu_bar = gtk_menu_bar_new_from_model(menu_model);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width.value_or(-1), config.min_height.value_or(-1));
  gint bar_min = 0, bar_height = 0;
  gtk_widget_show_all(menu_bar);
  gtk_widget_get_preferred_height(menu_bar, &bar_min, &bar_height);
  gtk_window_set_default_size(window, config.width, config.height + bar_height);
  if (config.max_width || config.max_height) {
    GdkGeometry hints{};
    hints.max_width = config.max_width.value_or(G_MAXINT);
    hints.max_height = config.max_height.value_or(G_MAXINT - bar_height) + bar_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }

  self->add_actions(menus);

  // The shell has no handler of its own for files dropped onto the window (the context turns
  // it off): drops reach the page, and navigation rules keep it in place.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), self.get());

  if (Observer* observer = backend.observer()) {
    observer->window_created(self->label_, window, view, G_ACTION_GROUP(self->actions_.get()));
  }
  webkit_web_view_load_uri(view, page_address(config).c_str());
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (config.focus) {
      gtk_widget_grab_focus(GTK_WIDGET(view));
      gtk_window_present(window);
    }
  }
  return self;
}

MainWindow::~MainWindow() {
  // The window, its view and its actions outlive this object while GTK takes them down (and a
  // test or an accelerator may still hold the actions): nothing of theirs may call back into it.
  g_cancellable_cancel(cancel_.get());
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (!actions_) return;
  GStrvPtr names(g_action_group_list_actions(G_ACTION_GROUP(actions_.get())));
  for (gchar** name = names.get(); *name; ++name) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), *name);
    if (action) g_signal_handlers_disconnect_by_data(action, this);
  }
}

void MainWindow::add_actions(const std::vector<Menu>& menus) {
  actions_ = GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
  accelerators_ = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
  std::set<std::string> added, bound;
  for (const Menu& menu : menus) {
    for (const MenuItem& item : menu.items) {
      if (item.action.empty()) continue;
      if (added.insert(item.action).second) {
        auto action = GRef<GSimpleAction>::adopt(g_simple_action_new(item.action.c_str(), nullptr));
        g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
                           static_cast<MainWindow*>(self)->activate(g_action_get_name(G_ACTION(a)));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(actions_.get()), G_ACTION(action.get()));
      }
      if (item.accelerator.empty() || !bound.insert(item.accelerator).second) continue;
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
      if (key == 0) continue;
      GClosure* closure = g_cclosure_new(
          G_CALLBACK(on_accelerator), new AcceleratorTarget{actions_, item.action},
          [](gpointer data, GClosure*) { delete static_cast<AcceleratorTarget*>(data); });
      gtk_accel_group_connect(accelerators_.get(), key, mods, GTK_ACCEL_VISIBLE, closure);
    }
  }
  gtk_widget_insert_action_group(window_.get(), kActionPrefix, G_ACTION_GROUP(actions_.get()));
  gtk_window_add_accel_group(window(), accelerators_.get());
}

void MainWindow::activate(const std::string& action) {
  // Editing shortcuts go to the page's own editing commands, so that its text fields keep them.
  if (const char* command = editing_command(action)) {
    webkit_web_view_execute_editing_command(view(), command);
    return;
  }
  GtkWindow* win = window();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(win));
  GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  if (action == action::kQuit) {
    backend_.request_quit();
  } else if (action == action::kCloseWindow) {
    request_close();
  } else if (action == action::kMinimize) {
    gtk_window_iconify(win);
  } else if (action == action::kZoom) {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
  } else if (action == action::kFullscreen) {
    if (state & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(win);
    else gtk_window_fullscreen(win);
  } else if (action == action::kAbout) {
    gtk_show_about_dialog(win, "program-name", context_.product_name.c_str(), "version", context_.version.c_str(),
                          "comments", context_.description.c_str(), nullptr);
  }
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
  // There is one window: nothing opens another, and nothing leaves the page's origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && within_origin(uri, kPageOrigin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (Observer* observer = self->backend_.observer()) observer->navigation_refused(uri ? uri : "");
  return TRUE;
}

gboolean MainWindow::on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto held = GRef<WebKitFileChooserRequest>::retain(request);
  OpenFileOptions options;
  options.multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
  self->backend_.dialogs().choose_files_to_open(
      self->label_, options, [held, multiple = options.multiple](std::optional<std::vector<std::string>> paths) {
        if (!paths || paths->empty()) {
          webkit_file_chooser_request_cancel(held.get());
          return;
        }
        if (!multiple) paths->resize(1);
        std::vector<const gchar*> list;
        for (const std::string& p : *paths) list.push_back(p.c_str());
        list.push_back(nullptr);
        webkit_file_chooser_request_select_files(held.get(), list.data());
      });
  return TRUE;
}

void MainWindow::request_close() {
  // One close at a time: a second one while the page is asked, or its question stands, adds
  // nothing.
  if (closing_) return;
  closing_ = true;
  webkit_web_view_evaluate_javascript(view(), kAskPage, -1, nullptr, nullptr, cancel_.get(), on_page_answered, this);
}

gboolean MainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<MainWindow*>(data)->request_close();
  return TRUE;
}

void MainWindow::on_page_answered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  auto value = GRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
  GErrorPtr error(raw);
  // Cancelled: the window has gone, and this object with it.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<MainWindow*>(data);
  // A page that does not answer (its process gone) keeps nothing open.
  if (error || !value || !jsc_value_is_string(value.get())) return self->close_now();
  GCharPtr text(jsc_value_to_string(value.get()));
  Question question{"Quit " + self->context_.product_name + "?", text.get(), kQuitLabel};
  // The answer runs only while the window stands (the dialogs drop it when the window goes).
  self->backend_.dialogs().ask(self->label_, question, [self](bool proceed) {
    if (proceed) return self->close_now();
    self->closing_ = false;
  });
}

void MainWindow::close_now() { gtk_widget_destroy(GTK_WIDGET(window())); }

void MainWindow::on_realize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  gdk_window_set_functions(gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GDK_FUNC_ALL | self->removed_functions_));
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->backend_.window_closed(self);
}

}  // namespace marquill::shell::gtk
