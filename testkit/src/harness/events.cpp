/*
 * Builds event JSON for tests. An EventBuilder starts with a type, a sender and a generated id,
 * its chained setters fill in the rest, and json() assembles the object without changing the
 * builder, so one builder can be rendered, altered and rendered again. The free functions below
 * return preset builders for common events, which the caller can go on chaining.
 */
#include "testkit/events.hpp"

#include <atomic>

namespace testkit {

using base::json::Value;

namespace {

// The counter is shared by the whole process and atomic, so builders made on different threads get
// different ids: "$e1", then "$e2".
std::string next_event_id() {
  static std::atomic<std::uint64_t> counter{0};
  return "$e" + std::to_string(++counter);
}

}  // namespace

// An id is drawn even when id() replaces it later, so the generated numbers may have gaps.
EventBuilder::EventBuilder(std::string type, std::string sender)
    : type_(std::move(type)), sender_(std::move(sender)), event_id_(next_event_id()) {}

EventBuilder& EventBuilder::id(std::string event_id) {
  event_id_ = std::move(event_id);
  return *this;
}

EventBuilder& EventBuilder::room(std::string room_id) {
  room_id_ = std::move(room_id);
  return *this;
}

EventBuilder& EventBuilder::ts(std::uint64_t origin_server_ts) {
  ts_ = origin_server_ts;
  return *this;
}

EventBuilder& EventBuilder::state_key(std::string key) {
  state_key_ = std::move(key);
  return *this;
}

// Replaces the whole content, so keys added earlier through with() are lost; call this first and
// with() after it.
EventBuilder& EventBuilder::content(Value content) {
  content_ = std::move(content);
  return *this;
}

EventBuilder& EventBuilder::with(std::string_view key, Value value) {
  content_.set(key, std::move(value));
  return *this;
}

EventBuilder& EventBuilder::relates_to(std::string_view rel_type, std::string_view event_id) {
  return with("m.relates_to", Value::object({{"rel_type", rel_type}, {"event_id", event_id}}));
}

// The object is created on first use, so json() leaves "unsigned" out unless a field was set.
EventBuilder& EventBuilder::unsigned_field(std::string_view key, Value value) {
  if (!unsigned_) unsigned_ = Value::empty_object();
  unsigned_->set(key, std::move(value));
  return *this;
}

EventBuilder& EventBuilder::field(std::string_view key, Value value) {
  fields_.set(key, std::move(value));
  return *this;
}

EventBuilder& EventBuilder::stripped() {
  stripped_ = true;
  return *this;
}

// The extra top-level fields go in first and the builder's own keys are set on top of them. A
// stripped event returns early, without id, timestamp, room or unsigned data.
Value EventBuilder::json() const {
  Value e = fields_;
  e.set("type", type_);
  e.set("sender", sender_);
  e.set("content", content_);
  if (state_key_) e.set("state_key", *state_key_);
  if (stripped_) return e;
  e.set("event_id", event_id_);
  e.set("origin_server_ts", ts_);
  if (room_id_) e.set("room_id", *room_id_);
  if (unsigned_) e.set("unsigned", *unsigned_);
  return e;
}

EventBuilder text_message(std::string sender, std::string_view body) {
  EventBuilder e("m.room.message", std::move(sender));
  e.content(Value::object({{"msgtype", "m.text"}, {"body", body}}));
  return e;
}

EventBuilder member_event(std::string user, std::string_view membership,
                          std::optional<std::string_view> display_name,
                          std::optional<std::string> sender) {
  // Without a sender the user acts on their own membership. The user is copied here because the
  // next line moves it into the state key.
  EventBuilder e("m.room.member", sender ? std::move(*sender) : user);
  e.state_key(std::move(user)).with("membership", membership);
  if (display_name) e.with("displayname", *display_name);
  return e;
}

EventBuilder state_event(std::string type, std::string sender, Value content,
                         std::string state_key) {
  EventBuilder e(std::move(type), std::move(sender));
  e.state_key(std::move(state_key)).content(std::move(content));
  return e;
}

EventBuilder reaction(std::string sender, std::string_view target, std::string_view key) {
  EventBuilder e("m.reaction", std::move(sender));
  e.with("m.relates_to",
         Value::object({{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}}));
  return e;
}

// The outer body is the fallback and the new content holds the real text: "hi" gives "* hi"
// outside and "hi" in m.new_content.
EventBuilder edit(std::string sender, std::string_view target, std::string_view body) {
  EventBuilder e = text_message(std::move(sender), std::string("* ") + std::string(body));
  e.with("m.new_content", Value::object({{"msgtype", "m.text"}, {"body", body}}))
      .relates_to("m.replace", target);
  return e;
}

EventBuilder thread_reply(std::string sender, std::string_view root, std::string_view body) {
  EventBuilder e = text_message(std::move(sender), body);
  e.with("m.relates_to", Value::object({{"rel_type", "m.thread"},
                                        {"event_id", root},
                                        {"is_falling_back", true},
                                        {"m.in_reply_to", Value::object({{"event_id", root}})}}));
  return e;
}

EventBuilder redaction(std::string sender, std::string_view target) {
  EventBuilder e("m.room.redaction", std::move(sender));
  // The target goes both into the content and to the top level, so readers of either place find
  // it.
  e.with("redacts", target).field("redacts", target);
  return e;
}

}  // namespace testkit
