// /sync response bodies for tests, built from events rather than strings glued together:
//
//   testkit::SyncResponseBuilder sync("s1");
//   sync.joined("!r:x").state(testkit::member_event("@me:x", "join")).timeline(
//       testkit::text_message("@bob:x", "hi"));
//   std::string body = sync.text();
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"

namespace testkit {

// One room's part of a response: `join` and `leave` rooms use the same fields.
class RoomUpdateBuilder {
 public:
  RoomUpdateBuilder& state(base::json::Value event);
  RoomUpdateBuilder& timeline(base::json::Value event);
  // A timeline with a gap before it, to be filled from `prev_batch`.
  RoomUpdateBuilder& limited(std::string prev_batch);
  RoomUpdateBuilder& prev_batch(std::string token);
  RoomUpdateBuilder& ephemeral(base::json::Value event);
  RoomUpdateBuilder& account_data(base::json::Value event);
  RoomUpdateBuilder& summary(std::vector<std::string> heroes, std::uint64_t joined,
                             std::uint64_t invited);
  RoomUpdateBuilder& unread(std::uint64_t notifications, std::uint64_t highlights);
  RoomUpdateBuilder& thread_unread(std::string root, std::uint64_t notifications,
                                   std::uint64_t highlights);
  base::json::Value json() const;

 private:
  std::vector<base::json::Value> state_, timeline_, ephemeral_, account_data_;
  bool limited_ = false;
  std::optional<std::string> prev_batch_;
  std::optional<base::json::Value> summary_, unread_, thread_unread_;
};

class SyncResponseBuilder {
 public:
  explicit SyncResponseBuilder(std::string next_batch);

  // The update of a joined (left) room; the same id gives the same update again.
  RoomUpdateBuilder& joined(const std::string& room_id);
  RoomUpdateBuilder& left(const std::string& room_id);
  // An invite or knock with its stripped state events.
  SyncResponseBuilder& invited(const std::string& room_id, std::vector<base::json::Value> state);
  SyncResponseBuilder& knocked(const std::string& room_id, std::vector<base::json::Value> state);
  SyncResponseBuilder& account_data(base::json::Value event);
  SyncResponseBuilder& to_device(base::json::Value event);

  base::json::Value json() const;
  std::string text() const { return json().to_string(); }

 private:
  std::string next_batch_;
  std::map<std::string, RoomUpdateBuilder> join_, leave_;
  std::map<std::string, std::vector<base::json::Value>> invite_, knock_;
  std::vector<base::json::Value> account_data_, to_device_;
};

}  // namespace testkit
