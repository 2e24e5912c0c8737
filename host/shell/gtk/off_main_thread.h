// Work of a scheme answer that must not hold up the main thread: it runs on a worker, then the
// job comes back to the main thread to be answered.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "gobject_ref.h"

namespace marquill::shell::gtk {

// Runs `work` on a worker thread, then `done` on the main thread. The worker may drop the task's
// last reference and so free the job: `done` moves out whatever must be released on the main
// thread (such as the web view's request).
template <typename Job>
void run_off_main_thread(std::unique_ptr<Job> job, void (*work)(Job&), void (*done)(Job&)) {
  struct Steps {
    void (*work)(Job&);
    void (*done)(Job&);
  };
  struct Held {
    std::unique_ptr<Job> job;
    Steps steps;
  };
  auto* held = new Held{std::move(job), Steps{work, done}};
  auto task = GRef<GTask>::adopt(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* h = static_cast<Held*>(g_task_get_task_data(G_TASK(result)));
        h->steps.done(*h->job);
      },
      nullptr));
  g_task_set_task_data(task.get(), held, [](gpointer p) { delete static_cast<Held*>(p); });
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* h = static_cast<Held*>(data);
    h->steps.work(*h->job);
    // A threaded task must return; the outcome travels in the job.
    g_task_return_boolean(t, TRUE);
  });
}

}  // namespace marquill::shell::gtk
