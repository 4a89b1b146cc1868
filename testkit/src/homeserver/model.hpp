#pragma once
// The homeserver's state: users with their devices, tokens and account data, rooms with their
// timelines, state and receipts, to-device queues, aliases and media. Plain data guarded by the
// core's one mutex; every change a sync can show carries the stream position it happened at.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "e2ee_state.hpp"

namespace testkit::hs {

using base::json::Value;

// The string member `key` of an object, or "" when absent or not a string.
inline std::string str_of(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m != nullptr && m->is_string() ? m->as_string()->str() : std::string();
}

struct Event {
  std::uint64_t pos = 0;
  // room_id, event_id, sender, type, content, origin_server_ts and, for state, state_key.
  Value json;
  std::string device_id;  // the sending device, for unsigned.transaction_id
  std::string txn_id;
  std::optional<Value> prev_content;  // the content of the state event this one replaced
  std::optional<Value> redacted_because;

  std::string id() const { return str_of(json, "event_id"); }
  std::string type() const { return str_of(json, "type"); }
  std::string sender() const { return str_of(json, "sender"); }
  bool is_state() const { return json.find("state_key") != nullptr; }
  std::string state_key() const { return str_of(json, "state_key"); }
  const Value& content() const { return *json.find("content"); }
  // The thread root this event replies in, or "" for the main timeline.
  std::string thread_root() const;
};

struct Receipt {
  std::string event_id;
  std::int64_t ts = 0;
  std::uint64_t pos = 0;        // when the receipt was set
  std::uint64_t event_pos = 0;  // where the event it points at sits
};

struct Room {
  std::string id;
  std::string version = "10";
  std::vector<Event> events;                                         // in stream order
  std::map<std::string, std::size_t> index;                          // event id -> slot in events
  std::map<std::pair<std::string, std::string>, std::size_t> state;  // (type, key) -> slot
  // (user, receipt type, thread id or "" when unthreaded) -> receipt
  std::map<std::tuple<std::string, std::string, std::string>, Receipt> receipts;
  // Who is typing, until when; not kept in the data folder. `typing_pos` is the stream position
  // of the last change of the set (a start, a stop or an expiry).
  std::map<std::string, std::chrono::steady_clock::time_point> typing;
  std::uint64_t typing_pos = 0;
  // Parent event id -> slots of the events relating to it, built as events are read (so that a
  // loaded state needs nothing of its own); `children_upto` events are indexed.
  mutable std::map<std::string, std::vector<std::size_t>> children;
  mutable std::size_t children_upto = 0;

  const Event* state_event(const std::string& type, const std::string& key) const;
  const Event* find(const std::string& event_id) const;
  // "join", "invite", "leave", "ban", "knock" or "" when the user never had a membership.
  std::string membership(const std::string& user_id) const;
  std::vector<std::string> members_with(const std::string& membership) const;
};

struct AccountData {
  Value content;
  std::uint64_t pos = 0;
};

// A user's presence as last set through /presence.
struct Presence {
  std::string state;  // "online", "unavailable" or "offline"
  std::optional<std::string> status_msg;
  std::int64_t last_active_ts = 0;  // wall clock, when it was set
  std::uint64_t pos = 0;
};

struct Device {
  std::string id;
  std::string display_name;
  std::int64_t last_seen_ts = 0;
  std::string last_seen_ip;
};

struct User {
  std::string id;
  std::string password_hash;  // "salt-hex$pbkdf2-hex"
  std::optional<std::string> displayname;
  std::optional<std::string> avatar_url;
  std::map<std::string, Device> devices;
  std::map<std::string, AccountData> account_data;
  std::map<std::string, std::map<std::string, AccountData>> room_account_data;
  std::map<std::string, Value> filters;
  std::uint64_t next_filter = 0;
  std::map<std::string, bool> push_rule_enabled;  // "kind/rule id" -> enabled, set ones only
  // Kind -> the rules the user added, newest first.
  std::map<std::string, std::vector<Value>> user_push_rules;
  std::uint64_t push_rules_pos = 0;
  // None until the user sets it; not kept in the data folder.
  std::optional<Presence> presence;
};

struct AccessToken {
  std::string user_id;
  std::string device_id;
  std::optional<std::int64_t> expires_at_ms;  // wall clock
  bool expired = false;                       // expired by a test
};

struct RefreshToken {
  std::string user_id;
  std::string device_id;
  std::string access_hash;  // the access token it was issued with
};

struct LoginToken {
  std::string user_id;
  std::int64_t expires_at_ms = 0;
};

struct ToDevice {
  std::uint64_t pos = 0;
  Value event;  // sender, type, content
};

struct Media {
  std::string content_type;
  std::string filename;
  std::string uploader;
  std::string bytes;
};

struct Alias {
  std::string room_id;
  std::string creator;
};

struct State {
  std::uint64_t pos = 0;  // the stream position: bumped by everything a sync can show
  std::map<std::string, User> users;
  // Tokens are keyed by their SHA-256, so that a saved state holds no usable secret.
  std::map<std::string, AccessToken> tokens;
  std::map<std::string, RefreshToken> refresh_tokens;
  std::map<std::string, LoginToken> login_tokens;
  std::set<std::string> uia_sessions;
  // User-interactive sessions of device deletions: the requesting user, and whether single
  // sign-on was completed for the session through its fallback page.
  struct UiaRequest {
    std::string user_id;
    bool sso_done = false;
  };
  std::map<std::string, UiaRequest> uia_requests;
  std::map<std::string, Room> rooms;
  std::map<std::string, Alias> aliases;
  std::map<std::pair<std::string, std::string>, std::vector<ToDevice>> to_device;
  // The endpoint and its path (room and type, or room and event), user, device and transaction
  // id, joined by "\x1f" -> event id.
  std::map<std::string, std::string> txns;
  std::set<std::string> to_device_txns;
  std::map<std::string, Media> media;
  E2eeState e2ee;
};

}  // namespace testkit::hs
