/*
 * Strips an event down to the members that its room version lets survive a redaction. The version
 * text is first mapped to a rule number, which then selects the top-level members and, by event
 * type, the content members to copy. The result is built up from an empty object, so a member that
 * no rule names is dropped. The input event and the redaction stay unchanged.
 */
#include "mxc/types/redaction.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace mxc {
namespace {

using base::json::Value;

// The newest room version whose redaction rules are known here; later and unknown versions
// (experimental ones have non-numeric names) are treated as this one.
constexpr int kNewestRules = 11;

// "9" gives 9 and "12" gives 11. Text that is not wholly a positive number, such as "", "0", "10a"
// or one too large for int, also gives 11.
int rules_version(std::string_view room_version) {
  int v = 0;
  auto [p, ec] = std::from_chars(room_version.data(), room_version.data() + room_version.size(), v);
  if (ec != std::errc{} || p != room_version.data() + room_version.size() || v < 1) {
    return kNewestRules;
  }
  return std::min(v, kNewestRules);
}

// An absent member adds nothing to `to`, not even a null.
void keep(const Value& from, Value& to, std::string_view key) {
  if (const Value* v = from.find(key)) to.set(key, *v);
}

Value redacted_content(std::string_view type, const Value& content, int version) {
  Value out = Value::empty_object();
  if (!content.is_object()) return out;
  if (type == "m.room.member") {
    keep(content, out, "membership");
    if (version >= 9) keep(content, out, "join_authorised_via_users_server");
    if (version >= 11) {
      if (const Value* invite = content.find("third_party_invite")) {
        Value kept = Value::empty_object();
        keep(*invite, kept, "signed");
        // Without a "signed" member the invite is dropped entirely rather than left as an empty
        // object.
        if (kept.find("signed") != nullptr) out.set("third_party_invite", std::move(kept));
      }
    }
  } else if (type == "m.room.create") {
    // From version 11 on the create event keeps its whole content; before that only the creator.
    if (version >= 11) return content;
    keep(content, out, "creator");
  } else if (type == "m.room.join_rules") {
    keep(content, out, "join_rule");
    if (version >= 8) keep(content, out, "allow");
  } else if (type == "m.room.power_levels") {
    for (std::string_view key : {"ban", "events", "events_default", "kick", "redact",
                                 "state_default", "users", "users_default"}) {
      keep(content, out, key);
    }
    if (version >= 11) keep(content, out, "invite");
  } else if (type == "m.room.aliases") {
    if (version <= 5) keep(content, out, "aliases");
  } else if (type == "m.room.history_visibility") {
    keep(content, out, "history_visibility");
  } else if (type == "m.room.redaction") {
    if (version >= 11) keep(content, out, "redacts");
  }
  // A type without a branch above ends up with empty content.
  return out;
}

}  // namespace

Value redact_event(const Value& event, std::string_view room_version, const Value* redaction) {
  int version = rules_version(room_version);
  Value out = Value::empty_object();
  constexpr std::array<std::string_view, 11> kTopLevel = {
      "event_id",   "type",  "room_id",     "sender",      "state_key",       "hashes",
      "signatures", "depth", "prev_events", "auth_events", "origin_server_ts"};
  for (std::string_view key : kTopLevel) keep(event, out, key);
  if (version < 11) {
    for (std::string_view key : {"origin", "membership", "prev_state"}) keep(event, out, key);
  }
  // A missing or non-text type becomes empty text, which matches no branch in redacted_content, so
  // nothing of the content is kept.
  std::string type = event.find("type") != nullptr && event.find("type")->as_string()
                         ? event.find("type")->as_string()->str()
                         : std::string();
  const Value* content = event.find("content");
  out.set("content",
          content != nullptr ? redacted_content(type, *content, version) : Value::empty_object());
  // Rebuilt rather than copied: apart from the transaction id, old unsigned data does not survive.
  Value unsigned_data = Value::empty_object();
  if (const Value* u = event.find("unsigned")) keep(*u, unsigned_data, "transaction_id");
  if (redaction != nullptr) {
    Value because = *redaction;
    // Erased from the copy, so the embedded redaction carries no unsigned data of its own.
    because.erase("unsigned");
    unsigned_data.set("redacted_because", std::move(because));
  }
  out.set("unsigned", std::move(unsigned_data));
  return out;
}

// Depends on the marker alone: an event that redact_event() stripped without being given a
// redaction is not recognised.
bool is_redacted(const Value& event) {
  const Value* u = event.find("unsigned");
  return u != nullptr && u->find("redacted_because") != nullptr;
}

}  // namespace mxc
