// Events for timeline tests, built as the server would send them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "mxc/types/event.hpp"

namespace mxc::ui::test_events {

using base::json::Value;

// The base of the other builders. The room id is fixed, and no state_key or unsigned is set, so
// builders that need further top-level fields add them through json() afterwards.
inline Event event(const std::string& id, const std::string& type, const std::string& sender,
                   std::uint64_t ts, Value content) {
  return Event(Value::object({{"event_id", id},
                              {"type", type},
                              {"sender", sender},
                              {"origin_server_ts", ts},
                              {"room_id", "!r:x"},
                              {"content", std::move(content)}}));
}

inline Event text(const std::string& id, const std::string& sender, std::uint64_t ts,
                  const std::string& body) {
  return event(id, "m.room.message", sender, ts,
               Value::object({{"msgtype", "m.text"}, {"body", body}}));
}

// The edit is an event with its own id, and names the event it replaces only in m.relates_to. For
// body "hi" the outer body is "* hi", the fallback for clients that don't know edits, and
// m.new_content holds the plain "hi".
inline Event edit(const std::string& id, const std::string& sender, std::uint64_t ts,
                  const std::string& target, const std::string& body) {
  Value new_content = Value::object({{"msgtype", "m.text"}, {"body", body}});
  return event(id, "m.room.message", sender, ts,
               Value::object({{"msgtype", "m.text"},
                              {"body", "* " + body},
                              {"m.new_content", new_content},
                              {"m.relates_to",
                               Value::object({{"rel_type", "m.replace"}, {"event_id", target}})}}));
}

inline Event reaction(const std::string& id, const std::string& sender, std::uint64_t ts,
                      const std::string& target, const std::string& key) {
  return event(
      id, "m.reaction", sender, ts,
      Value::object(
          {{"m.relates_to",
            Value::object({{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}})}}));
}

inline Event redaction(const std::string& id, const std::string& sender, std::uint64_t ts,
                       const std::string& target) {
  Event e = event(id, "m.room.redaction", sender, ts, Value::object({{"redacts", target}}));
  // The target goes both in the content, where room version 11 has it, and at the top level, where
  // earlier versions have it, so a reader of either form finds it.
  e.json().set("redacts", target);
  return e;
}

// The reply points at the root twice: as the thread it belongs to and as the event replied to.
// is_falling_back marks the second as a fallback for clients without threads, not a real reply to
// the root.
inline Event thread_reply(const std::string& id, const std::string& sender, std::uint64_t ts,
                          const std::string& root, const std::string& body) {
  return event(
      id, "m.room.message", sender, ts,
      Value::object({{"msgtype", "m.text"},
                     {"body", body},
                     {"m.relates_to",
                      Value::object({{"rel_type", "m.thread"},
                                     {"event_id", root},
                                     {"is_falling_back", true},
                                     {"m.in_reply_to", Value::object({{"event_id", root}})}})}}));
}

// The state_key is the member the event is about, which can differ from the sender, as in an
// invite or a kick. Passing "join", "join", "Ann", "Sam" after the target describes a rename from
// Sam to Ann, as the new name comes before the old one.
inline Event member(const std::string& id, const std::string& sender, std::uint64_t ts,
                    const std::string& target, const std::string& membership,
                    std::optional<std::string> prev_membership = {},
                    std::optional<std::string> name = {},
                    std::optional<std::string> prev_name = {}) {
  Value content = Value::object({{"membership", membership}});
  if (name) content.set("displayname", *name);
  Event e = event(id, "m.room.member", sender, ts, std::move(content));
  e.json().set("state_key", target);
  // prev_name counts only along with prev_membership; without the latter no prev_content is
  // written, and the event reads as one with no known earlier state.
  if (prev_membership) {
    Value prev = Value::object({{"membership", *prev_membership}});
    if (prev_name) prev.set("displayname", *prev_name);
    e.json().set("unsigned", Value::object({{"prev_content", prev}}));
  }
  return e;
}

}  // namespace mxc::ui::test_events
