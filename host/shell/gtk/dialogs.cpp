#include "dialogs.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gobject_ref.h"

namespace marquill::shell::gtk {
namespace {

// A dialog waiting for its response. It lives until the response comes or its window goes
// away, whichever is first, so that neither a lost response nor a closed window keeps it (and
// what its answer holds, such as the web view's request) for the rest of the run.
struct Pending {
  GRef<GtkFileChooserNative> chooser;
  GtkWindow* parent;
  std::function<void(GtkFileChooser*, bool accepted)> respond;

  void detach() {
    g_signal_handlers_disconnect_by_data(chooser.get(), this);
    if (parent) g_signal_handlers_disconnect_by_data(parent, this);
  }
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  pending->detach();
  pending->respond(GTK_FILE_CHOOSER(pending->chooser.get()), response == GTK_RESPONSE_ACCEPT);
}

void on_parent_destroyed(GtkWidget*, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  pending->detach();
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->chooser.get()));
}

void show_modal(GRef<GtkFileChooserNative> chooser, GtkWindow* parent,
                std::function<void(GtkFileChooser*, bool)> respond) {
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser.get());
  gtk_native_dialog_set_modal(dialog, TRUE);
  auto* pending = new Pending{std::move(chooser), parent, std::move(respond)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  if (parent) g_signal_connect(parent, "destroy", G_CALLBACK(on_parent_destroyed), pending);
  gtk_native_dialog_show(dialog);
}

SaveChoice chosen_location(GtkFileChooser* chooser) {
  if (GCharPtr path{gtk_file_chooser_get_filename(chooser)}) return SaveChoice(std::string(path.get()));
  GCharPtr uri(gtk_file_chooser_get_uri(chooser));
  return SaveChoice::without_local_path(uri ? uri.get() : "");
}

}  // namespace

void GtkDialogs::choose_files_to_open(const std::string& window_label, const OpenFileOptions& options,
                                      OpenFileAnswer answer) {
  GtkWindow* parent = find_window_(window_label);
  // No filter: the page's accepted types are not passed on, so any file can be picked.
  auto chooser = GRef<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new("Open", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), options.multiple);
  show_modal(std::move(chooser), parent, [answer = std::move(answer)](GtkFileChooser* chooser, bool accepted) {
    if (!accepted) return answer(std::nullopt);
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<const char*>(f->data));
    g_slist_free_full(files, g_free);
    answer(paths.empty() ? std::nullopt : std::optional<std::vector<std::string>>(std::move(paths)));
  });
}

void GtkDialogs::choose_save_location(const std::string& window_label, const SavePanelSettings& settings,
                                      SaveFileAnswer answer) {
  GtkWindow* parent = find_window_(window_label);
  auto chooser = GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      settings.title ? settings.title->c_str() : nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  auto* files = GTK_FILE_CHOOSER(chooser.get());
  // The allowed types as the dialog's current filter, not as a list to pick from, so that no
  // filter name is shown; the filter's own name is only its patterns.
  if (!settings.patterns.empty()) {
    auto filter = GRef<GtkFileFilter>::sink(gtk_file_filter_new());
    std::string name;
    for (const std::string& pattern : settings.patterns) {
      gtk_file_filter_add_pattern(filter.get(), pattern.c_str());
      name += (name.empty() ? "" : ", ") + pattern;
    }
    gtk_file_filter_set_name(filter.get(), name.c_str());
    gtk_file_chooser_set_filter(files, filter.get());
  }
  if (settings.can_create_directories) gtk_file_chooser_set_create_folders(files, *settings.can_create_directories);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (settings.start_folder) gtk_file_chooser_set_current_folder(files, settings.start_folder->c_str());
  if (settings.proposed_name) gtk_file_chooser_set_current_name(files, settings.proposed_name->c_str());
  show_modal(std::move(chooser), parent, [answer = std::move(answer)](GtkFileChooser* chooser, bool accepted) {
    answer(accepted ? chosen_location(chooser) : SaveChoice(std::nullopt));
  });
}

void GtkDialogs::ask(const std::string& window_label, const Question& question, QuestionAnswer answer) {
  GtkWindow* parent = find_window_(window_label);
  // Goes with its window, and the answer with it, unrun.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.description.c_str());
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.proceed_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          QuestionAnswer answer = std::move(*static_cast<QuestionAnswer*>(data));
                          gtk_widget_destroy(GTK_WIDGET(d));
                          if (answer) answer(response == GTK_RESPONSE_ACCEPT);
                        }),
                        new QuestionAnswer(std::move(answer)),
                        [](gpointer p, GClosure*) { delete static_cast<QuestionAnswer*>(p); }, GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(cancel);
}

}  // namespace marquill::shell::gtk
