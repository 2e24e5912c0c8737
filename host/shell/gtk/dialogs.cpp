#include "dialogs.h"

#include <memory>
#include <utility>
#include <vector>

#include "gobject_ref.h"

namespace marquill::shell::gtk {
namespace {

struct PendingOpen {
  GRef<GtkFileChooserNative> chooser;
  OpenFileAnswer answer;
};

void on_open_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->answer(std::nullopt);
    return;
  }
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(pending->chooser.get()));
  for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<const char*>(f->data));
  g_slist_free_full(files, g_free);
  pending->answer(paths.empty() ? std::nullopt : std::optional<std::vector<std::string>>(std::move(paths)));
}

}  // namespace

void GtkDialogs::choose_files_to_open(const std::string& window_label, const OpenFileOptions& options,
                                      OpenFileAnswer answer) {
  // No filter: the page's accepted types are not passed on, so any file can be picked.
  auto chooser = GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      "Open", find_window_(window_label), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), options.multiple);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser.get());
  auto* pending = new PendingOpen{chooser, std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), pending);
  gtk_native_dialog_show(dialog);
}

}  // namespace marquill::shell::gtk
