// Process start, then the host's start sequence on the main thread.
#include <string>
#include <vector>

#include "core/generated_context.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/process_start.h"
#include "shell/start.h"
#ifdef MARQUILL_TEST_HOOKS
#include "shell/gtk/test_control.h"
#endif

int main(int argc, char** argv) {
  marquill::shell::start_process();
  marquill::shell::gtk::GtkBackend backend(argc, argv);
#ifdef MARQUILL_TEST_HOOKS
  marquill::shell::gtk::attach_test_control(backend);
#endif
  marquill::shell::StartParts parts;
  parts.file_table = marquill::embedded_file_table;
  parts.make_context = marquill::make_generated_context;
  parts.args.assign(argv, argv + argc);
  marquill::shell::app_main(backend, parts);
}
