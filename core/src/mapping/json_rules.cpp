/*
 * Reads loosely typed JSON under one set of rules: a missing object, a missing key or a value of
 * the wrong kind comes back as null, nullopt or false. The keyed readers go through member, which
 * tests for null and non-objects, so calls can be chained without checks in between. The last two
 * functions narrow numbers by clamping.
 */
#include "matrix_core/mapping/json_rules.hpp"

#include <algorithm>
#include <limits>

#include "base/text/text.hpp"

namespace matrix_core::mapping {

// An edit carries its replacement under m.new_content. If that is absent or not an object, the
// outer content is used instead.
const Value* effective_content(const Value* content) {
  if (!content || !content->is_object()) return nullptr;
  const Value* inner = content->find("m.new_content");
  if (inner && inner->is_object()) return inner;
  return content;
}

const Value* effective_key_object(const Value* content, std::string_view key) {
  return top_level_key_object(effective_content(content), key);
}

const Value* top_level_key_object(const Value* content, std::string_view key) {
  const Value* v = member(content, key);
  return v && v->is_object() ? v : nullptr;
}

const Value* member(const Value* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  return object->find(key);
}

bool has_key(const Value* object, std::string_view key) {
  return member(object, key) != nullptr;
}

// Blank text counts as absent, but other text keeps its surrounding spaces. The view points into
// the value's own string and must not outlive it; json_string makes a copy.
std::optional<std::string_view> json_text(const Value* value) {
  const auto* s = value ? value->as_string() : nullptr;
  if (!s || base::text::is_blank(*s)) return std::nullopt;
  return std::string_view(*s);
}

std::optional<std::string> json_string(const Value* value) {
  auto t = json_text(value);
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::optional<Value> json_value(const Value* value) {
  if (!value || value->is_null()) return std::nullopt;
  return *value;
}

std::optional<std::string> identifier_member(const Value* object, std::string_view key) {
  const Value* v = member(object, key);
  const auto* s = v ? v->as_string() : nullptr;
  if (!s || s->empty()) return std::nullopt;
  // One character outside ASCII letters, digits, '-' and '_' rejects the whole identifier; nothing
  // is stripped.
  for (char c : *s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return *s;
}

std::optional<std::uint64_t> unsigned_member(const Value* object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->as_u64()) return std::nullopt;
  return *v->as_u64();
}

std::optional<bool> flag_member(const Value* object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->as_bool()) return std::nullopt;
  return *v->as_bool();
}

bool string_equals(const Value* value, std::string_view word) {
  const auto* s = value ? value->as_string() : nullptr;
  return s && *s == word;
}

// Clamps rather than wraps: 2^63 becomes 2^63 - 1, where a plain cast would turn it negative.
std::int64_t to_signed_ts(std::uint64_t ts) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(ts, kMax));
}

// Saturates: 4294967296 gives 4294967295, not 0.
std::uint32_t to_count32(std::uint64_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace matrix_core::mapping
