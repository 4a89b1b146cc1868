// Saving the state to a folder and reading it back, so that a restarted program keeps its users,
// rooms and media. One JSON document (state.json) plus one file per media item; tokens are kept
// as their hashes only.

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/fs/fs.hpp"
#include "core.hpp"

namespace testkit::hs {
namespace {

using base::json::Array;

// Turns the whole State into one JSON value and back, and moves that text and the media bytes
// between memory and the data folder. Core::load parses state.json, lets from_value rebuild the
// maps and indexes, attaches the media bytes from disk and then installs the result under mutex_.
// Core::save_if_dirty takes a snapshot with to_value under mutex_ and writes it after letting that
// lock go. to_value and from_value must agree on the key names, because from_value has no way to
// report an error: a member it can't find gets a default or is skipped.
Value u64v(std::uint64_t v) {
  return Value(v);
}
// A missing member and one that is not an unsigned number both read as 0, so a position absent
// from the document restarts at 0.
std::uint64_t u64_of(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m != nullptr && m->as_u64() ? *m->as_u64() : 0;
}
std::int64_t i64_of(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m != nullptr ? m->as_i64().value_or(0) : 0;
}
// Gives back a copy, and a default Value when the key is absent, so the result may outlive v.
Value member(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m != nullptr ? *m : Value();
}
// Returns a reference into v, so v must outlive the loop over it. The static empty array gives the
// missing or mistyped case something to refer to that lasts as long as the program.
const Array& array_of(const Value& v, std::string_view key) {
  static const Array kEmpty;
  const Value* m = v.find(key);
  return m != nullptr && m->as_array() ? *m->as_array() : kEmpty;
}
// Calls fn with the key and value of each entry of the object under key. A missing or non-object
// member means no calls, which is how an absent section loads as an empty map.
template <class Fn>
void each_member(const Value& v, std::string_view key, Fn&& fn) {
  const Value* m = v.find(key);
  if (m == nullptr || !m->as_object()) return;
  for (const auto& entry : *m->as_object()) fn(entry.key, entry.value);
}

Value account_data_value(const std::map<std::string, AccountData>& data) {
  Value out = Value::empty_object();
  for (const auto& [type, d] : data) {
    out.set(type, Value::object({{"content", d.content}, {"pos", u64v(d.pos)}}));
  }
  return out;
}
// The inverse of account_data_value. It serves both the user's own account data and the data kept
// per room, and a value that is not an object yields an empty map.
std::map<std::string, AccountData> account_data_from(const Value& v) {
  std::map<std::string, AccountData> out;
  if (!v.as_object()) return out;
  for (const auto& m : *v.as_object()) {
    out[m.key] = AccountData{member(m.value, "content"), u64_of(m.value, "pos")};
  }
  return out;
}

// Reads s without locking, so the caller must hold the lock that guards it; save_if_dirty does.
// Maps with text keys become JSON objects. Maps keyed by a pair or tuple become arrays whose
// entries carry the key parts as members, because a JSON key can only be one text.
Value to_value(const State& s) {
  Value users = Value::empty_object();
  for (const auto& [id, u] : s.users) {
    Value devices = Value::empty_object();
    for (const auto& [did, d] : u.devices) {
      devices.set(did, Value::object({{"display_name", d.display_name},
                                      {"last_seen_ts", d.last_seen_ts},
                                      {"last_seen_ip", d.last_seen_ip}}));
    }
    Value rooms = Value::empty_object();
    for (const auto& [rid, data] : u.room_account_data) rooms.set(rid, account_data_value(data));
    Value filters = Value::empty_object();
    for (const auto& [fid, f] : u.filters) filters.set(fid, f);
    Value enabled = Value::empty_object();
    for (const auto& [rule, on] : u.push_rule_enabled) enabled.set(rule, on);
    Value user_rules = Value::empty_object();
    for (const auto& [kind, rules] : u.user_push_rules) {
      user_rules.set(kind, Value(base::json::Array(rules.begin(), rules.end())));
    }
    Value user = Value::object({{"password_hash", u.password_hash},
                                {"devices", devices},
                                {"account_data", account_data_value(u.account_data)},
                                {"room_account_data", rooms},
                                {"filters", filters},
                                {"next_filter", u64v(u.next_filter)},
                                {"push_rule_enabled", enabled},
                                {"push_rules_pos", u64v(u.push_rules_pos)},
                                {"user_push_rules", user_rules}});
    // Written only when set, so that after a restart an unset name stays distinct from one set to
    // an empty text.
    if (u.displayname) user.set("displayname", *u.displayname);
    if (u.avatar_url) user.set("avatar_url", *u.avatar_url);
    users.set(id, std::move(user));
  }
  Value tokens = Value::empty_object();
  // The map key is the token's hash and becomes the JSON key, so the token itself does not appear
  // in the document.
  for (const auto& [hash, t] : s.tokens) {
    Value tv =
        Value::object({{"user_id", t.user_id}, {"device_id", t.device_id}, {"expired", t.expired}});
    // Absence is what marks a token without an expiry: from_value tests for the key before it
    // reads the number. Writing 0 instead would come back as an expiry at time 0.
    if (t.expires_at_ms) tv.set("expires_at_ms", *t.expires_at_ms);
    tokens.set(hash, std::move(tv));
  }
  Value refresh = Value::empty_object();
  for (const auto& [hash, t] : s.refresh_tokens) {
    refresh.set(hash, Value::object({{"user_id", t.user_id},
                                     {"device_id", t.device_id},
                                     {"access_hash", t.access_hash}}));
  }
  Value rooms = Value::empty_object();
  for (const auto& [id, r] : s.rooms) {
    Array events;
    // The array keeps the order of r.events, and from_value depends on it when it works out the
    // current state. The room's index and state maps are left out because they can be rebuilt from
    // this list.
    for (const Event& e : r.events) {
      Value ev = Value::object({{"pos", u64v(e.pos)},
                                {"json", e.json},
                                {"device_id", e.device_id},
                                {"txn_id", e.txn_id}});
      if (e.prev_content) ev.set("prev_content", *e.prev_content);
      if (e.redacted_because) ev.set("redacted_because", *e.redacted_because);
      events.push_back(std::move(ev));
    }
    Array receipts;
    for (const auto& [key, rc] : r.receipts) {
      // The receipt key is a tuple of user, type and thread; all three are written so that the
      // same key can be put together again.
      const auto& [user, type, thread] = key;
      receipts.push_back(Value::object({{"user", user},
                                        {"type", type},
                                        {"thread", thread},
                                        {"event_id", rc.event_id},
                                        {"ts", rc.ts},
                                        {"pos", u64v(rc.pos)},
                                        {"event_pos", u64v(rc.event_pos)}}));
    }
    rooms.set(id, Value::object({{"version", r.version},
                                 {"events", Value(std::move(events))},
                                 {"receipts", Value(std::move(receipts))}}));
  }
  Value aliases = Value::empty_object();
  for (const auto& [alias, a] : s.aliases) {
    aliases.set(alias, Value::object({{"room_id", a.room_id}, {"creator", a.creator}}));
  }
  Array to_device;
  for (const auto& [key, queue] : s.to_device) {
    // Queues are flattened into one array with user and device on each message. Messages of one
    // device stay in queue order, which the push_back in from_value restores.
    for (const ToDevice& m : queue) {
      to_device.push_back(Value::object(
          {{"user", key.first}, {"device", key.second}, {"pos", u64v(m.pos)}, {"event", m.event}}));
    }
  }
  Value txns = Value::empty_object();
  for (const auto& [key, id] : s.txns) txns.set(key, id);
  Array to_device_txns;
  for (const auto& key : s.to_device_txns) to_device_txns.push_back(key);
  Value media = Value::empty_object();
  // The bytes are left out here; they live in one file per id, and load fills them in.
  for (const auto& [id, m] : s.media) {
    media.set(id, Value::object({{"content_type", m.content_type},
                                 {"filename", m.filename},
                                 {"uploader", m.uploader}}));
  }
  return Value::object({{"format", 1},
                        {"pos", u64v(s.pos)},
                        {"users", users},
                        {"tokens", tokens},
                        {"refresh_tokens", refresh},
                        {"rooms", rooms},
                        {"aliases", aliases},
                        {"to_device", Value(std::move(to_device))},
                        {"txns", txns},
                        {"to_device_txns", Value(std::move(to_device_txns))},
                        {"media", media},
                        {"e2ee", e2ee_to_value(s.e2ee)}});
}

// Rebuilds a State from the document, tolerating absent sections and members. Ids that are map
// keys in the document are copied back into the user, device and room objects. Media entries come
// back without bytes, so the result is complete only after load has read the media files.
State from_value(const Value& v) {
  State s;
  s.pos = u64_of(v, "pos");
  if (const Value* e = v.find("e2ee")) s.e2ee = e2ee_from_value(*e);
  each_member(v, "users", [&](const std::string& id, const Value& u) {
    User user;
    user.id = id;
    user.password_hash = str_of(u, "password_hash");
    if (const Value* d = u.find("displayname"); d && d->is_string())
      user.displayname = *d->as_string();
    if (const Value* a = u.find("avatar_url"); a && a->is_string())
      user.avatar_url = *a->as_string();
    each_member(u, "devices", [&](const std::string& did, const Value& d) {
      user.devices[did] = Device{did, str_of(d, "display_name"), i64_of(d, "last_seen_ts"),
                                 str_of(d, "last_seen_ip")};
    });
    user.account_data = account_data_from(member(u, "account_data"));
    each_member(u, "room_account_data", [&](const std::string& rid, const Value& d) {
      user.room_account_data[rid] = account_data_from(d);
    });
    each_member(u, "filters",
                [&](const std::string& fid, const Value& f) { user.filters[fid] = f; });
    user.next_filter = u64_of(u, "next_filter");
    each_member(u, "push_rule_enabled", [&](const std::string& rule, const Value& on) {
      // A value that is not a boolean reads as false, which switches the rule off.
      user.push_rule_enabled[rule] = on.as_bool() != nullptr && *on.as_bool();
    });
    user.push_rules_pos = u64_of(u, "push_rules_pos");
    each_member(u, "user_push_rules", [&](const std::string& kind, const Value& rules) {
      if (const auto* list = rules.as_array()) {
        user.user_push_rules[kind] = std::vector<Value>(list->begin(), list->end());
      }
    });
    s.users[id] = std::move(user);
  });
  each_member(v, "tokens", [&](const std::string& hash, const Value& t) {
    AccessToken token{str_of(t, "user_id"), str_of(t, "device_id"), std::nullopt, false};
    // The key test keeps "no expiry" apart from a number: without the key, expires_at_ms stays
    // nullopt.
    if (t.find("expires_at_ms")) token.expires_at_ms = i64_of(t, "expires_at_ms");
    const Value* expired = t.find("expired");
    token.expired = expired != nullptr && expired->as_bool() && *expired->as_bool();
    s.tokens[hash] = token;
  });
  each_member(v, "refresh_tokens", [&](const std::string& hash, const Value& t) {
    s.refresh_tokens[hash] = {str_of(t, "user_id"), str_of(t, "device_id"),
                              str_of(t, "access_hash")};
  });
  each_member(v, "rooms", [&](const std::string& id, const Value& r) {
    Room room;
    room.id = id;
    room.version = str_of(r, "version");
    for (const Value& ev : array_of(r, "events")) {
      Event e;
      e.pos = u64_of(ev, "pos");
      e.json = member(ev, "json");
      e.device_id = str_of(ev, "device_id");
      e.txn_id = str_of(ev, "txn_id");
      if (const Value* p = ev.find("prev_content")) e.prev_content = *p;
      if (const Value* p = ev.find("redacted_because")) e.redacted_because = *p;
      // Events without a JSON object or without content are dropped, before e.id(), e.type() and
      // the state lookup read from them. The test also comes before slot is taken, so the slots
      // stay dense.
      if (!e.json.is_object() || e.json.find("content") == nullptr) continue;
      // The slot is the place the event is about to take in room.events. index and state store
      // that number, so it has to be read before the push_back, and the event's fields before the
      // move.
      std::size_t slot = room.events.size();
      room.index[e.id()] = slot;
      // Later events overwrite earlier ones with the same type and state key. With two m.room.name
      // events at slots 3 and 7, the state entry ends at 7, the newest in saved order.
      if (e.is_state()) room.state[{e.type(), e.state_key()}] = slot;
      room.events.push_back(std::move(e));
    }
    for (const Value& rc : array_of(r, "receipts")) {
      room.receipts[{str_of(rc, "user"), str_of(rc, "type"), str_of(rc, "thread")}] = Receipt{
          str_of(rc, "event_id"), i64_of(rc, "ts"), u64_of(rc, "pos"), u64_of(rc, "event_pos")};
    }
    s.rooms[id] = std::move(room);
  });
  each_member(v, "aliases", [&](const std::string& alias, const Value& a) {
    s.aliases[alias] = {str_of(a, "room_id"), str_of(a, "creator")};
  });
  for (const Value& m : array_of(v, "to_device")) {
    s.to_device[{str_of(m, "user"), str_of(m, "device")}].push_back(
        ToDevice{u64_of(m, "pos"), member(m, "event")});
  }
  each_member(v, "txns", [&](const std::string& key, const Value& id) {
    if (id.is_string()) s.txns[key] = *id.as_string();
  });
  for (const Value& key : array_of(v, "to_device_txns")) {
    if (key.is_string()) s.to_device_txns.insert(*key.as_string());
  }
  each_member(v, "media", [&](const std::string& id, const Value& m) {
    s.media[id] =
        Media{str_of(m, "content_type"), str_of(m, "filename"), str_of(m, "uploader"), {}};
  });
  return s;
}

// Media ids are made here of letters and digits; anything else never names a file.
bool safe_media_id(const std::string& id) {
  // The cast matters because std::isalnum is undefined for negative values, which a plain char may
  // hold. The test also turns away path separators and dots, so an id cannot point outside the
  // media folder.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c));
  });
}

}  // namespace

// Without a data folder this succeeds and leaves the state alone. On any error state_ is untouched
// too, since the new state is built in a local and installed at the very end.
std::expected<void, std::string> Core::load() {
  if (!options_.data_dir) return {};
  const std::filesystem::path dir = *options_.data_dir;
  if (auto made = base::fs::create_private_dirs(dir / "media"); !made) {
    return std::unexpected(made.error().message);
  }
  auto text = base::fs::read_file_if_exists(dir / "state.json");
  if (!text) return std::unexpected(text.error().message);
  // No state.json is the first start with this folder: success, with the state as it was.
  if (!*text) return {};
  auto parsed = base::json::parse(**text);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected("reading " + (dir / "state.json").string() + ": " +
                           (parsed ? std::string("not a JSON object") : parsed.error().message));
  }
  State s = from_value(*parsed);
  for (auto it = s.media.begin(); it != s.media.end();) {
    // Both arms of the conditional need one type, so a refused id yields an empty FsError. Its
    // content is not looked at; it only sends the entry down the same path as a failed read.
    auto bytes =
        safe_media_id(it->first)
            ? base::fs::read_file(dir / "media" / it->first)
            : std::expected<std::string, base::fs::FsError>(std::unexpected(base::fs::FsError{}));
    if (!bytes) {
      // A media entry whose bytes can't be read is forgotten instead of failing the whole load.
      // erase returns the next iterator, which is why the loop header has no increment.
      it = s.media.erase(it);
      continue;
    }
    it->second.bytes = std::move(*bytes);
    ++it;
  }
  // The lock covers just the swap, so parsing and file reads do not hold up other users of the
  // state.
  std::lock_guard lock(mutex_);
  state_ = std::move(s);
  return {};
}

// Returns success without writing when there is no data folder or nothing has changed. The order
// of locks is save_mutex_, then mutex_; taking them the other way round elsewhere could deadlock.
std::expected<void, std::string> Core::save_if_dirty() {
  if (!options_.data_dir) return {};
  const std::filesystem::path dir = *options_.data_dir;
  // Held for the whole save, so two saves cannot overlap and an older snapshot cannot land on top
  // of a newer one.
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  std::vector<std::pair<std::string, std::string>> new_media;
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return {};
    // Cleared together with the snapshot, before the writes. A change made while the files are
    // being written can set it again and so is picked up by the next save.
    dirty_ = false;
    text = to_value(state_).to_string();
    for (const auto& [id, m] : state_.media) {
      // A file already there counts as saved and its bytes are not written again, so the bytes
      // under an id must not change once stored. New bytes are copied so they can be written
      // without mutex_.
      if (!std::filesystem::exists(dir / "media" / id)) new_media.emplace_back(id, m.bytes);
    }
  }
  // Restores the dirty mark so that the next call tries again. It locks mutex_ itself, so it is
  // called only after the snapshot's scope has ended.
  auto fail = [&](const base::fs::FsError& e) {
    std::lock_guard lock(mutex_);
    dirty_ = true;
    return std::unexpected("saving the homeserver state: " + e.message);
  };
  // Media first, so that the saved state never names a file that is not there.
  for (const auto& [id, bytes] : new_media) {
    if (!safe_media_id(id)) continue;
    if (auto w = base::fs::write_atomic(dir / "media" / id, bytes); !w) return fail(w.error());
  }
  if (auto w = base::fs::write_atomic(dir / "state.json", text); !w) return fail(w.error());
  return {};
}

}  // namespace testkit::hs
