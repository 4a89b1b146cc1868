// The value rules every reader of custom content shares: the effective content of an edit, and
// non-blank text, identifier text, unsigned numbers, flags and JSON values. A value that breaks its
// rule is "none"; nothing here fails or logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace matrix_core::mapping {

using base::json::Value;

// The "m.new_content" object of an edit, else the content itself (nullptr when the content is not
// an object).
const Value* effective_content(const Value* content);
// The custom key's object inside the effective content, or nullptr when it is missing or not an
// object.
const Value* effective_key_object(const Value* content, std::string_view key);
// The key's object at the top level of the content only.
const Value* top_level_key_object(const Value* content, std::string_view key);

// A member of an object, or nullptr.
const Value* member(const Value* object, std::string_view key);
bool has_key(const Value* object, std::string_view key);

// Non-blank text, as sent (untrimmed).
std::optional<std::string_view> json_text(const Value* value);
std::optional<std::string> json_string(const Value* value);
// Any value other than null, copied.
std::optional<Value> json_value(const Value* value);

inline std::optional<std::string> text_member(const Value* object, std::string_view key) {
  return json_string(member(object, key));
}
// Not empty, and only ASCII letters, digits, "-" and "_".
std::optional<std::string> identifier_member(const Value* object, std::string_view key);
// A non-negative integer that fits in 64 bits.
std::optional<std::uint64_t> unsigned_member(const Value* object, std::string_view key);
std::optional<bool> flag_member(const Value* object, std::string_view key);
// A string compared exactly, without trimming.
bool string_equals(const Value* value, std::string_view word);

// Library timestamps and counts in the records' ranges (saturating).
std::int64_t to_signed_ts(std::uint64_t ts);
std::uint32_t to_count32(std::uint64_t n);

}  // namespace matrix_core::mapping
