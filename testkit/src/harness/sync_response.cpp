/*
 * Builds the JSON body of a sync response for tests. SyncResponseBuilder collects the rooms by id
 * and the account-wide events, and joined() and left() hand out a RoomUpdateBuilder to fill in for
 * one room. Nothing is rendered until json() is called, which asks every room builder for its own
 * part. Sections without data are left out of the result.
 */
#include "testkit/sync_response.hpp"

namespace testkit {

using base::json::Value;

namespace {

// Wraps a list in the {"events": [...]} object that the sections share. The events are copied, so
// the builder keeps its own and json() can be called again.
Value events_of(const std::vector<Value>& events) {
  Value list = Value::array({});
  for (const auto& e : events) list.push_back(e);
  return Value::object({{"events", std::move(list)}});
}

}  // namespace

RoomUpdateBuilder& RoomUpdateBuilder::state(Value event) {
  state_.push_back(std::move(event));
  return *this;
}

RoomUpdateBuilder& RoomUpdateBuilder::timeline(Value event) {
  timeline_.push_back(std::move(event));
  return *this;
}

// Sets the flag and the token together. A later prev_batch() replaces the token and leaves the
// flag on.
RoomUpdateBuilder& RoomUpdateBuilder::limited(std::string prev_batch) {
  limited_ = true;
  prev_batch_ = std::move(prev_batch);
  return *this;
}

RoomUpdateBuilder& RoomUpdateBuilder::prev_batch(std::string token) {
  prev_batch_ = std::move(token);
  return *this;
}

RoomUpdateBuilder& RoomUpdateBuilder::ephemeral(Value event) {
  ephemeral_.push_back(std::move(event));
  return *this;
}

RoomUpdateBuilder& RoomUpdateBuilder::account_data(Value event) {
  account_data_.push_back(std::move(event));
  return *this;
}

// Each call replaces the whole summary, and both counts are written even when they are zero.
RoomUpdateBuilder& RoomUpdateBuilder::summary(std::vector<std::string> heroes, std::uint64_t joined,
                                              std::uint64_t invited) {
  Value list = Value::array({});
  for (auto& h : heroes) list.push_back(std::move(h));
  summary_ = Value::object({{"m.heroes", std::move(list)},
                            {"m.joined_member_count", joined},
                            {"m.invited_member_count", invited}});
  return *this;
}

RoomUpdateBuilder& RoomUpdateBuilder::unread(std::uint64_t notifications,
                                             std::uint64_t highlights) {
  unread_ = Value::object({{"notification_count", notifications}, {"highlight_count", highlights}});
  return *this;
}

// Counts are kept per thread root, so calls for different roots add up in one object, which is
// created by the first call.
RoomUpdateBuilder& RoomUpdateBuilder::thread_unread(std::string root, std::uint64_t notifications,
                                                    std::uint64_t highlights) {
  if (!thread_unread_) thread_unread_ = Value::empty_object();
  thread_unread_->set(root, Value::object({{"notification_count", notifications},
                                           {"highlight_count", highlights}}));
  return *this;
}

Value RoomUpdateBuilder::json() const {
  Value room = Value::empty_object();
  if (summary_) room.set("summary", *summary_);
  if (!state_.empty()) room.set("state", events_of(state_));
  // A flag or a token alone is enough for a timeline, which then carries an empty events list.
  if (!timeline_.empty() || limited_ || prev_batch_) {
    Value timeline = events_of(timeline_);
    // The flag is written only when it is true; otherwise the key is absent, not false.
    if (limited_) timeline.set("limited", true);
    if (prev_batch_) timeline.set("prev_batch", *prev_batch_);
    room.set("timeline", std::move(timeline));
  }
  if (!ephemeral_.empty()) room.set("ephemeral", events_of(ephemeral_));
  if (!account_data_.empty()) room.set("account_data", events_of(account_data_));
  if (unread_) room.set("unread_notifications", *unread_);
  if (thread_unread_) room.set("unread_thread_notifications", *thread_unread_);
  return room;
}

SyncResponseBuilder::SyncResponseBuilder(std::string next_batch)
    : next_batch_(std::move(next_batch)) {}

// Creates the room on first use and returns the same builder for the same id afterwards, so
// updates accumulate. The reference points into a map and stays valid when other rooms are added,
// but it must not outlive this builder.
RoomUpdateBuilder& SyncResponseBuilder::joined(const std::string& room_id) {
  return join_[room_id];
}

RoomUpdateBuilder& SyncResponseBuilder::left(const std::string& room_id) {
  return leave_[room_id];
}

// A second call for the same room replaces its state, unlike joined(), which adds to it.
SyncResponseBuilder& SyncResponseBuilder::invited(const std::string& room_id,
                                                  std::vector<Value> state) {
  invite_[room_id] = std::move(state);
  return *this;
}

SyncResponseBuilder& SyncResponseBuilder::knocked(const std::string& room_id,
                                                  std::vector<Value> state) {
  knock_[room_id] = std::move(state);
  return *this;
}

SyncResponseBuilder& SyncResponseBuilder::account_data(Value event) {
  account_data_.push_back(std::move(event));
  return *this;
}

SyncResponseBuilder& SyncResponseBuilder::to_device(Value event) {
  to_device_.push_back(std::move(event));
  return *this;
}

Value SyncResponseBuilder::json() const {
  Value body = Value::object({{"next_batch", next_batch_}});
  Value rooms = Value::empty_object();
  // A room that was only named, with nothing filled in, still appears here with an empty object.
  auto updates = [](const std::map<std::string, RoomUpdateBuilder>& by_room) {
    Value out = Value::empty_object();
    for (const auto& [id, update] : by_room) out.set(id, update.json());
    return out;
  };
  // Invites and knocks have the same shape and differ only in the field that holds the events, so
  // the caller passes its name.
  auto stripped = [](const std::map<std::string, std::vector<Value>>& by_room,
                     std::string_view field) {
    Value out = Value::empty_object();
    for (const auto& [id, events] : by_room) {
      out.set(id, Value::object({{field, events_of(events)}}));
    }
    return out;
  };
  if (!join_.empty()) rooms.set("join", updates(join_));
  if (!leave_.empty()) rooms.set("leave", updates(leave_));
  if (!invite_.empty()) rooms.set("invite", stripped(invite_, "invite_state"));
  if (!knock_.empty()) rooms.set("knock", stripped(knock_, "knock_state"));
  // With no rooms of any kind the key is dropped, so an untouched builder gives a body with
  // next_batch alone.
  if (rooms.as_object() && !rooms.as_object()->empty()) body.set("rooms", std::move(rooms));
  if (!account_data_.empty()) body.set("account_data", events_of(account_data_));
  if (!to_device_.empty()) body.set("to_device", events_of(to_device_));
  return body;
}

}  // namespace testkit
