#include <glib.h>

#include <utility>

#include "gtk_app.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void free_fn(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void GlibMainThread::post(std::function<void()> fn) {
  // An idle source, never g_main_context_invoke: that would run `fn` inline on the main thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), free_fn);
}

PageOutbox::~PageOutbox() {
  // A drain on the main loop holds the outbox, so none is left by now.
  if (source_) g_source_unref(source_);
}

void PageOutbox::push(std::function<void()> job, Kind kind, bool wake) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  waiting_.store(true, std::memory_order_release);
  if (wake) post_drain(kind == Kind::Answer);
}

void PageOutbox::wake() {
  std::lock_guard lock(mutex_);
  if (!jobs_.empty()) post_drain(true);
}

void PageOutbox::post_drain(bool ahead) {
  // Ahead, for answers a page waits on: behind sources at G_PRIORITY_HIGH and ahead of the
  // window system's events (at the default) and every source at the default or below, so that
  // the loop's wake does not first prepare and check all of those.
  constexpr int kAheadPriority = G_PRIORITY_DEFAULT - 50;
  if (source_) {
    if (ahead && !source_ahead_) {
      g_source_set_priority(source_, kAheadPriority);
      source_ahead_ = true;
    }
    return;
  }
  source_ = g_idle_source_new();
  source_ahead_ = ahead;
  g_source_set_priority(source_, ahead ? kAheadPriority : G_PRIORITY_DEFAULT);
  g_source_set_callback(source_, run_once, new std::function<void()>([self = shared_from_this()] {
                          self->drained_from_loop();
                        }),
                        free_fn);
  g_source_attach(source_, nullptr);
}

void PageOutbox::drained_from_loop() {
  GSource* source;
  {
    std::lock_guard lock(mutex_);
    source = std::exchange(source_, nullptr);
  }
  if (source) g_source_unref(source);
  drain();
}

void PageOutbox::drain() {
  // A job that sends on the main thread itself (a listener of an event that emits) must not
  // send the jobs after its own ahead of the rest of its batch.
  if (draining_ || !waiting_.load(std::memory_order_acquire)) return;
  draining_ = true;
  std::vector<std::function<void()>> batch;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        waiting_.store(false, std::memory_order_relaxed);
        break;
      }
      batch.swap(jobs_);
    }
    for (auto& job : batch) job();
    batch.clear();
  }
  draining_ = false;
}

void GlibScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     new std::function<void()>(std::move(fn)), free_fn);
}

}  // namespace shell::gtk
