#pragma once
// The bridge to the main thread (the GTK loop). The shell implements it over GLib; tests use
// a queue they drain themselves. `on_main` (runtime/on_main.hpp) awaits a function run there.

#include <functional>

namespace base {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `fn` to run on the main thread. Safe to call from any thread; never runs `fn` inline.
  virtual void post(std::function<void()> fn) = 0;
  // True when called on the main thread itself.
  virtual bool is_main_thread() const = 0;
};

}  // namespace base
