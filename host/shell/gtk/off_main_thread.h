// Work of a scheme answer that must not hold up the main thread: it runs on a worker, then the
// job comes back to the main thread to be answered.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "gobject_ref.h"

namespace marquill::shell::gtk {

// The work that workers have begun and not yet ended. The process waits for it before it ends:
// a file write cut off by the exit would leave a part-written file behind.
class WorkInFlight {
 public:
  static WorkInFlight& instance() {
    static WorkInFlight* one = new WorkInFlight;  // never destroyed: workers may outlive main's return
    return *one;
  }
  void begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_until_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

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
  WorkInFlight::instance().begin();
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* h = static_cast<Held*>(data);
    h->steps.work(*h->job);
    WorkInFlight::instance().end();
    // A threaded task must return; the outcome travels in the job.
    g_task_return_boolean(t, TRUE);
  });
}

}  // namespace marquill::shell::gtk
