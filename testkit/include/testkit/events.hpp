// Matrix events for tests, built as JSON values rather than strings glued together: the type,
// sender and content a test cares about, and the fields a server adds (an event id from a
// process-wide counter, "$e1", "$e2", ..., unless one is given, and a timestamp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace testkit {

class EventBuilder {
 public:
  EventBuilder(std::string type, std::string sender);

  EventBuilder& id(std::string event_id);
  EventBuilder& room(std::string room_id);
  EventBuilder& ts(std::uint64_t origin_server_ts);
  EventBuilder& state_key(std::string key);
  // Replaces the whole content.
  EventBuilder& content(base::json::Value content);
  // Sets one member of the content.
  EventBuilder& with(std::string_view key, base::json::Value value);
  // `m.relates_to` with this relation type and target.
  EventBuilder& relates_to(std::string_view rel_type, std::string_view event_id);
  // Sets one member of `unsigned`.
  EventBuilder& unsigned_field(std::string_view key, base::json::Value value);
  // Sets a top-level field the builder has no function for ("redacts", say).
  EventBuilder& field(std::string_view key, base::json::Value value);
  // Leaves out the event id, timestamp and room id: the stripped state of invites and knocks.
  EventBuilder& stripped();

  const std::string& event_id() const { return event_id_; }
  base::json::Value json() const;
  std::string text() const { return json().to_string(); }
  operator base::json::Value() const { return json(); }

 private:
  std::string type_, sender_, event_id_;
  std::optional<std::string> room_id_, state_key_;
  std::uint64_t ts_ = 1;
  base::json::Value content_ = base::json::Value::empty_object();
  std::optional<base::json::Value> unsigned_;
  base::json::Value fields_ = base::json::Value::empty_object();
  bool stripped_ = false;
};

// m.room.message with msgtype m.text.
EventBuilder text_message(std::string sender, std::string_view body);
// m.room.member for `user`, sent by the user unless `sender` is given.
EventBuilder member_event(std::string user, std::string_view membership,
                          std::optional<std::string_view> display_name = {},
                          std::optional<std::string> sender = {});
// A state event with an empty state key unless one is given.
EventBuilder state_event(std::string type, std::string sender, base::json::Value content,
                         std::string state_key = "");
// m.reaction annotating `target` with `key`.
EventBuilder reaction(std::string sender, std::string_view target, std::string_view key);
// An edit (m.replace) of `target` whose new text is `body`.
EventBuilder edit(std::string sender, std::string_view target, std::string_view body);
// A text message in the thread of `root`.
EventBuilder thread_reply(std::string sender, std::string_view root, std::string_view body);
// m.room.redaction of `target` (in `redacts` at the top and in the content, as both room
// version families put it).
EventBuilder redaction(std::string sender, std::string_view target);

}  // namespace testkit
