// The timeline's state behind its public header: the model, the snapshot and subscribers, the
// pagination tokens and the locks. Shared by the timeline's source files only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "mxc/types/event.hpp"
#include "mxc/ui/diff_stream.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_state.hpp"

namespace mxc::ui {

struct Timeline::State {
  State(TimelineFocus focus, std::string own_user_id)
      : state_(std::move(focus), std::move(own_user_id)),
        snapshot_(std::make_shared<const std::vector<TimelineItemPtr>>()) {}

  std::optional<base::AbortHandle> echo_task_;

  mutable std::mutex mu_;
  TimelineState state_;
  TimelineItems snapshot_;
  DiffPublisher<TimelineItemPtr> publisher_;
  // /messages and /relations tokens of focused timelines; none with `back_started_` false
  // means "from the edge the server knows".
  std::optional<std::string> back_token_, forward_token_;
  bool back_started_ = false;
  // Counts the restarts after a gap in sync, so that a page asked for before one is dropped.
  std::uint64_t restarts_ = 0;
  bool end_reached_ = true;
  // Thread focus: the root, shown once its oldest reply is reached.
  std::optional<Event> thread_root_;

  base::AsyncMutex back_lock_, forward_lock_;
};

template <class F>
void Timeline::change(F&& f) {
  std::lock_guard lock(s_->mu_);
  f(s_->state_);
  flush_locked();
}

}  // namespace mxc::ui
