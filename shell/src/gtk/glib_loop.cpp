#include <glib.h>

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

void GlibMainThread::post_ahead(std::function<void()> fn) {
  // Behind sources at G_PRIORITY_HIGH, ahead of the window system's events (at the default).
  constexpr int kAheadPriority = G_PRIORITY_DEFAULT - 50;
  g_idle_add_full(kAheadPriority, run_once, new std::function<void()>(std::move(fn)), free_fn);
}

void GlibScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     new std::function<void()>(std::move(fn)), free_fn);
}

}  // namespace shell::gtk
