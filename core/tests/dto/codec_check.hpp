// Test helpers for record codecs: read a JSON text through each reader entry point (text, parsed
// value, buffered value) and compare what they give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json/codec.hpp"

namespace matrix_core::testing {

// The buffered value of a JSON text, or nullopt when the text is not JSON.
inline std::optional<base::json::Content> content_of(std::string_view text) {
  base::json::Reader r(text);
  base::json::Content c;
  if (!base::json::Content::read(r, c) || !r.finish()) return std::nullopt;
  return c;
}

// What reading `text` as T gives: the record written back, or "error: " and the message.
template <class T>
std::string read_text(std::string_view text) {
  auto got = base::json::read<T>(text);
  if (!got) return "error: " + got.error().message;
  return base::json::to_json(*got);
}

template <class T>
std::string read_parsed(std::string_view text) {
  auto v = base::json::parse(text);
  if (!v) return "error: " + v.error().message;
  auto got = base::json::from_value<T>(*v);
  if (!got) return "error: " + got.error().message;
  return base::json::to_json(*got);
}

template <class T>
std::string read_buffered(std::string_view text) {
  auto c = content_of(text);
  if (!c) return "error: not JSON";
  auto got = base::json::from_content<T>(*c);
  if (!got) return "error: " + got.error().message;
  return base::json::to_json(*got);
}

// Reads through all three entry points; a record that reads must read the same from each, and a
// reading error must have the same reason from each. Returns the written record, or "error: " and
// the reason (without the position, which only the text entry point gives).
template <class T>
std::string read_all(std::string_view text) {
  std::string from_text = read_text<T>(text);
  std::string from_value = read_parsed<T>(text);
  std::string from_content = read_buffered<T>(text);
  auto reason = [](const std::string& s) {
    auto at = s.rfind(" at line ");
    return at == std::string::npos ? s : s.substr(0, at);
  };
  EXPECT_EQ(reason(from_text), from_value) << "parsed value of " << text;
  EXPECT_EQ(reason(from_text), from_content) << "buffered value of " << text;
  return reason(from_text);
}

// One golden case: input text and the expected answer of read_all (written form or error).
struct Case {
  std::string_view input;
  std::string_view expected;
};

template <class T>
void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(read_all<T>(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace matrix_core::testing
