// A thread of a room's thread list: its root, its newest reply and how many replies it has; and
// the list's pagination state. Without the service, for code that reads the list's items.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mxc/ui/profile.hpp"

namespace base::json {
class Value;
}  // namespace base::json

namespace mxc::ui {

struct ThreadEventDetails {
  std::string event_id;
  std::string sender;
  std::uint64_t timestamp = 0;
  std::shared_ptr<const base::json::Value> raw;
  // The sender's display name and avatar from their member event in the room; none when the
  // client knows no member event of the sender with either.
  std::optional<Profile> sender_profile;
};

struct ThreadListItem {
  ThreadEventDetails root;
  // None when the server named no latest reply.
  std::optional<ThreadEventDetails> latest_event;
  std::uint64_t reply_count = 0;
};

using ThreadListItemPtr = std::shared_ptr<const ThreadListItem>;

struct ThreadListPaginationState {
  enum class Kind { Idle, Loading };
  Kind kind = Kind::Idle;
  bool end_reached = false;  // Idle only
  friend bool operator==(const ThreadListPaginationState&,
                         const ThreadListPaginationState&) = default;
};

}  // namespace mxc::ui
