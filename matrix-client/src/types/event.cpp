/*
 * Reads Matrix events as JSON and gives typed access to their members. Text becomes a value
 * through parse_event_text, which also reports repeated keys; has_duplicate_key answers the same
 * question for a value already built. The accessors treat a missing member and one of the wrong
 * type alike, and their string views point into the event's own JSON.
 */
#include "mxc/types/event.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace mxc {

bool has_duplicate_key(const base::json::Content& value) {
  // Without recursion: the reader that built the value bounded its depth, not its breadth.
  std::vector<const base::json::Content*> pending{&value};
  // Cleared for each object, since a key repeated in two different objects is no duplicate.
  std::vector<std::string_view> keys;
  while (!pending.empty()) {
    const base::json::Content* v = pending.back();
    pending.pop_back();
    if (const auto* items = v->as_array()) {
      for (const auto& item : *items) pending.push_back(&item);
    } else if (const auto* members = v->as_object()) {
      keys.clear();
      for (const auto& m : *members) {
        keys.push_back(m.key);
        pending.push_back(&m.value);
      }
      // Sorting puts equal keys side by side, so one pass over neighbours finds them.
      std::sort(keys.begin(), keys.end());
      if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return true;
    }
  }
  return false;
}

// The last of several equal keys wins: {"a":1,"a":2} gives 2 for "a".
const base::json::Content* last_member(const base::json::Content& object, std::string_view key) {
  const auto* members = object.as_object();
  if (!members) return nullptr;
  const base::json::Content* found = nullptr;
  for (const auto& m : *members) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

// On failure duplicate_key keeps whatever the caller had put there.
std::expected<base::json::Value, base::json::Error> parse_event_text(std::string_view text,
                                                                     bool& duplicate_key) {
  base::json::Reader r(text);
  base::json::Value v;
  if (!r.read_value(v) || !r.finish()) return std::unexpected(r.take_error());
  duplicate_key = r.duplicate_keys() > 0;
  return v;
}

std::optional<std::string_view> Event::str(std::string_view key) const {
  if (auto* v = json_.find(key); v && v->as_string()) return *v->as_string();
  return std::nullopt;
}

std::optional<std::uint64_t> Event::origin_server_ts() const {
  if (auto* v = json_.find("origin_server_ts"); v && v->as_u64()) return *v->as_u64();
  return std::nullopt;
}

// Returns a reference, so the fallback is static: it must outlive the call. Callers can look up
// members without a null test.
const base::json::Value& Event::content() const {
  static const base::json::Value kEmpty = base::json::Value::empty_object();
  if (auto* v = json_.find("content"); v && v->is_object()) return *v;
  return kEmpty;
}

std::optional<std::string_view> Event::content_str(std::string_view key) const {
  if (auto* v = content().find(key); v && v->as_string()) return *v->as_string();
  return std::nullopt;
}

}  // namespace mxc
