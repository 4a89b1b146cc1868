// Golden tables of the realtime session grant and of the refreshed WebSocket address.

#include "minutes/records/minutes_realtime.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

// Pairs a JSON input with the text written back, or with the expected error after "error: ".
// Output follows declared key order whatever the input order, unknown keys such as x are dropped,
// and an absent source reads as null. The array form has no such default: three values fail with
// length 3 because source, at index 3, must be given, even if as null.
TEST(RealtimeSessionData, SourceKeysAndArrayForm) {
  constexpr std::string_view kNoSource =
      R"({"sessionId":"s","meetingId":"m","wsUrl":"wss://h/rt?t=1","source":null})";
  // A source may be a plain string or an object with the variant as its key and null as its value;
  // both are written as the string. Variant names are case-sensitive, so "Mixed" is refused
  // although "mixed" is valid.
  check_cases<RealtimeSessionData>({
      {R"({"wsUrl":"wss://h/rt?t=1","x":{"y":[]},"meetingId":"m","sessionId":"s"})",
       std::string(kNoSource)},
      {R"({"sessionId":"s","meetingId":"m","wsUrl":"wss://h/rt?t=1","source":null})",
       std::string(kNoSource)},
      {R"({"sessionId":"s","meetingId":"m","wsUrl":"u","source":"system_audio"})",
       R"({"sessionId":"s","meetingId":"m","wsUrl":"u","source":"system_audio"})"},
      {R"({"sessionId":"s","meetingId":"m","wsUrl":"u","source":{"recording_pen":null}})",
       R"({"sessionId":"s","meetingId":"m","wsUrl":"u","source":"recording_pen"})"},
      {R"(["s","m","u","microphone"])",
       R"({"sessionId":"s","meetingId":"m","wsUrl":"u","source":"microphone"})"},
      {R"(["s","m","u"])",
       "error: invalid length 3, expected struct RealtimeSessionData with 4 elements"},
      {R"({"sessionId":"s","meetingId":"m","wsUrl":"u","source":"Mixed"})",
       "error: unknown variant `Mixed`, expected one of `mixed`, `microphone`, `system_audio`, "
       "`recording_pen`"},
      {R"({"meetingId":"m"})", "error: missing field `sessionId`"},
      {R"({"sessionId":null,"meetingId":"m","wsUrl":"u"})",
       "error: invalid type: null, expected a string"},
      {"7", "error: invalid type: integer `7`, expected struct RealtimeSessionData"},
  });
  // The second wsUrl is refused instead of replacing the first. reason() holds the bare message,
  // without the line and column.
  auto twice = base::json::read<RealtimeSessionData>(
      R"({"sessionId":"s","meetingId":"m","wsUrl":"a","wsUrl":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().reason(), "duplicate field `wsUrl`");
}

// expiresIn is an unknown key here and is dropped, so a single field remains and the one-value
// array is the full positional form.
TEST(RealtimeWsTokenData, TheAddressIsRequired) {
  check_cases<RealtimeWsTokenData>({
      {R"({"wsUrl":"wss://h/rt?t=2","expiresIn":60})", R"({"wsUrl":"wss://h/rt?t=2"})"},
      {R"(["wss://h"])", R"({"wsUrl":"wss://h"})"},
      {R"({"wsUrl":null})", "error: invalid type: null, expected a string"},
      {"{}", "error: missing field `wsUrl`"},
      {"[]", "error: invalid length 0, expected struct RealtimeWsTokenData with 1 element"},
  });
}

}  // namespace
}  // namespace minutes::records
