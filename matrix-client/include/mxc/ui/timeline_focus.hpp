// What a timeline shows: the live room, one thread, or the events around one event.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace mxc::ui {

struct TimelineFocus {
  enum class Kind { Live, Thread, Event };
  Kind kind = Kind::Live;
  // Thread: the root; Event: the event in focus.
  std::string event_id;
  // Event: the thread the event belongs to, when the focus is inside a thread.
  std::optional<std::string> thread_root;

  static TimelineFocus live() { return {}; }
  static TimelineFocus thread(std::string root) { return {Kind::Thread, std::move(root), {}}; }
  static TimelineFocus event(std::string id, std::optional<std::string> thread_root = {}) {
    return {Kind::Event, std::move(id), std::move(thread_root)};
  }
  // The root of the thread shown, if the timeline shows one thread.
  const std::string* thread() const;
};

}  // namespace mxc::ui
