// Golden tables of a meeting summary's share link and of the MP3 export state.

#include "minutes/records/minutes_share_export.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

// Both texts are required in either form. The unknown views count is dropped and url is written
// first even when it arrives second. A number is not turned into text, so an expiresAt of 1 is an
// error.
TEST(MinutesMeetingShare, TwoRequiredTexts) {
  check_cases<MinutesMeetingShare>({
      {R"({"expiresAt":"2026-12-28T00:00:00Z","url":"https://m/s/1","views":3})",
       R"({"url":"https://m/s/1","expiresAt":"2026-12-28T00:00:00Z"})"},
      {R"(["u","e"])", R"({"url":"u","expiresAt":"e"})"},
      {R"({"url":"u","expiresAt":1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"expiresAt":"e"})", "error: missing field `url`"},
      {R"(["u"])", "error: invalid length 1, expected struct MinutesMeetingShare with 2 elements"},
  });
}

// status is kept as it arrives, so "READY" and "ready" stay distinct and code that compares them
// must mind the case. retryAfterMs may be missing or null in an object, but an array has to carry
// it, if need be as null: two values fail with length 2. It spans the full u64 range, so 2^64 - 1
// survives, -5 is out of range and 1e3 is refused as floating point.
TEST(Mp3AudioExport, StatusAsAnyTextAndAnOptionalDelay) {
  check_cases<Mp3AudioExport>({
      {R"({"exportId":"x","status":"queued"})",
       R"({"exportId":"x","status":"queued","retryAfterMs":null})"},
      {R"({"exportId":"x","status":"processing","retryAfterMs":null})",
       R"({"exportId":"x","status":"processing","retryAfterMs":null})"},
      {R"({"exportId":"x","status":"READY","retryAfterMs":18446744073709551615})",
       R"({"exportId":"x","status":"READY","retryAfterMs":18446744073709551615})"},
      {R"(["x","ready",null])", R"({"exportId":"x","status":"ready","retryAfterMs":null})"},
      {R"(["x","ready"])",
       "error: invalid length 2, expected struct Mp3AudioExport with 3 elements"},
      {R"({"exportId":"x"})", "error: missing field `status`"},
      {R"({"exportId":"x","status":"queued","retryAfterMs":-5})",
       "error: invalid value: integer `-5`, expected u64"},
      {R"({"exportId":"x","status":"queued","retryAfterMs":1e3})",
       "error: invalid type: floating point `1000`, expected u64"},
  });
}

}  // namespace
}  // namespace minutes::records
