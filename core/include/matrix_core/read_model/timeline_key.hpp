// The identity of one timeline (a room's main timeline or one of its threads) and its hash, for
// headers that key their maps by timeline and need nothing else of the read model.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace matrix_core::store {

// The identity of one timeline: a room's main timeline or one of its threads.
class TimelineKey {
 public:
  struct Main {
    std::string room_id;
    friend bool operator==(const Main&, const Main&) = default;
  };
  struct Thread {
    std::string room_id;
    std::string thread_root_event_id;
    friend bool operator==(const Thread&, const Thread&) = default;
  };

  static TimelineKey main(std::string_view room_id) {
    return TimelineKey(Main{std::string(room_id)});
  }
  static TimelineKey thread(std::string_view room_id, std::string_view thread_root_event_id) {
    return TimelineKey(Thread{std::string(room_id), std::string(thread_root_event_id)});
  }

  // Without std::visit, whose dispatch tables every file including this header would compile.
  const std::string& room_id() const {
    if (const auto* m = std::get_if<Main>(&value_)) return m->room_id;
    return std::get_if<Thread>(&value_)->room_id;
  }
  bool is_main() const { return std::holds_alternative<Main>(value_); }
  // The thread root of a `Thread` key; nullptr for `Main`.
  const std::string* thread_root_event_id() const {
    const auto* t = std::get_if<Thread>(&value_);
    return t ? &t->thread_root_event_id : nullptr;
  }
  const std::variant<Main, Thread>& value() const { return value_; }

  friend bool operator==(const TimelineKey&, const TimelineKey&) = default;

 private:
  explicit TimelineKey(std::variant<Main, Thread> v) : value_(std::move(v)) {}
  std::variant<Main, Thread> value_;
};

struct TimelineKeyHash {
  std::size_t operator()(const TimelineKey& key) const noexcept;
};

// Orders keys by room first, a room's main timeline before its threads: the timelines of one room
// lie side by side in an ordered map, from the room's main key on.
struct TimelineKeyOrder {
  bool operator()(const TimelineKey& a, const TimelineKey& b) const noexcept {
    if (int c = a.room_id().compare(b.room_id()); c != 0) return c < 0;
    const std::string* ra = a.thread_root_event_id();
    const std::string* rb = b.thread_root_event_id();
    if (!ra || !rb) return !ra && rb;
    return *ra < *rb;
  }
};

}  // namespace matrix_core::store
