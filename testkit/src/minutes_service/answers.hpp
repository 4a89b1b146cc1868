#pragma once
// What the minutes service's handlers share: answers, JSON texts and random ids.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/crypto/bytes.hpp"
#include "base/crypto/random.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace testkit::minutes_answers {

using Answer = std::pair<int, std::string>;

// Random bytes as lower-case hexadecimal digits, for tickets, tokens and ids.
inline std::string random_text(std::size_t bytes) {
  return base::crypto::to_hex(base::crypto::random_bytes(bytes).value());
}

inline std::string json_text(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

inline Answer refusal(int status, std::string_view code, std::string_view message) {
  return {status, "{\"code\":" + json_text(code) + ",\"message\":" + json_text(message) + "}"};
}

inline const base::json::String* string_member(const base::json::Value& object, std::string_view key) {
  const base::json::Value* v = object.find(key);
  return v ? v->as_string() : nullptr;
}

// A version 4 UUID in its lower-case hyphenated form.
inline bool is_lower_uuid(std::string_view text) {
  if (text.size() != 36 || text[14] != '4') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

inline const std::uint64_t* u64_member(const base::json::Value& object, std::string_view key) {
  const base::json::Value* v = object.find(key);
  return v ? v->as_u64() : nullptr;
}

// The wall clock as the service writes times ("2026-12-28T04:50:00.123Z"), `ahead` from now.
std::string now_text(std::chrono::seconds ahead = std::chrono::seconds(0));

}  // namespace testkit::minutes_answers
