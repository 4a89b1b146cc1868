/*
 * Reads Dingtalk status and poll answers from JSON and compares the text written back, or the
 * error, with an exact expectation. Valid sync and policy fragments are shared, so a status test
 * can vary the binding alone. The rows fix three things: which keys may be left out, how
 * unfamiliar status texts are mapped, and which fault is reported first.
 */
#include "matrix_core/bridge_workspace/dingtalk.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;

constexpr std::string_view kSync =
    R"("sync":{"conversations":2,"messages":40,"lastSyncedAt":null})";
constexpr std::string_view kPolicy =
    R"("policy":{"initialActiveConversations":5,"historyHours":24,"encrypted":true,"futureGroups":"auto"})";

// The binding text must be empty or end with its own comma, because it is placed straight before
// the sync key. An empty one gives an object with no binding key.
std::string status_with(std::string_view binding) {
  return "{" + std::string(binding) + std::string(kSync) + "," + std::string(kPolicy) + "}";
}

TEST(DingtalkStatusResponse, ReadsAndWritesBackUnderTheSameKeys) {
  std::string none = status_with(R"("binding":null,)");
  EXPECT_EQ(
      testing::read_all<DingtalkStatusResponseDto>(none),
      R"({"binding":null,"sync":{"conversations":2,"messages":40,"lastSyncedAt":null},"policy":{"initialActiveConversations":5,"historyHours":24,"encrypted":true,"futureGroups":"auto"}})");
  // Matching is exact, so "Active", an empty text and any other unfamiliar word in these rows
  // become "unknown" instead of failing the answer. A status may also come as an object with one
  // key and a null value, and the same mapping applies to that key.
  struct {
    std::string_view status;
    std::string_view written;
  } statuses[] = {{R"("active")", "active"},          {R"("expired")", "expired"},
                  {R"("disabled")", "disabled"},      {R"("revoked")", "unknown"},
                  {R"("Active")", "unknown"},         {R"("")", "unknown"},
                  {R"({"revoked":null})", "unknown"}, {R"({"expired":null})", "expired"}};
  for (const auto& s : statuses) {
    std::string text = status_with(R"("binding":{"status":)" + std::string(s.status) +
                                   R"(,"displayName":"D","tenantId":"t","x":1},)");
    std::string got = testing::read_all<DingtalkStatusResponseDto>(text);
    // Only the part before the sync key is compared. The unfamiliar key "x" is gone from it, and
    // the lastError that was left out comes back as null.
    EXPECT_EQ(got.substr(0, got.find(",\"sync\"")),
              R"({"binding":{"status":")" + std::string(s.written) +
                  R"(","displayName":"D","tenantId":"t","lastError":null})")
        << s.status;
  }
}

TEST(DingtalkStatusResponse, ReaderErrors) {
  // Faults inside a nested object surface as it is read, before absent outer keys are noticed: a
  // negative historyHours is reported although sync is missing too. Arrays are read by position
  // and need their full length, so [1,2] fails for sync even though the object form may omit
  // lastSyncedAt. Whole numbers must be written as such; 24.0 is refused. A snake case
  // display_name is skipped as unfamiliar, which leaves displayName missing.
  check_cases<DingtalkStatusResponseDto>({
      // No binding: the key left out reads as null does.
      {std::string(status_with("")),
       R"({"binding":null,"sync":{"conversations":2,"messages":40,"lastSyncedAt":null},"policy":{"initialActiveConversations":5,"historyHours":24,"encrypted":true,"futureGroups":"auto"}})"},
      {R"([null,[1,2,null],[1,2,true,"g"]])",
       R"({"binding":null,"sync":{"conversations":1,"messages":2,"lastSyncedAt":null},"policy":{"initialActiveConversations":1,"historyHours":2,"encrypted":true,"futureGroups":"g"}})"},
      {R"({"binding":null})", "error: missing field `sync`"},
      {R"({"binding":{"tenantId":"t"}})", "error: missing field `status`"},
      {R"({"binding":{"status":{"active":1}}})",
       "error: invalid type: integer `1`, expected unit variant"},
      {R"({"sync":{"conversations":1,"messages":2,"lastSyncedAt":-1}})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"sync":{"conversations":1}})", "error: missing field `messages`"},
      {R"({"sync":{"conversations":1,"messages":2},"policy":{"initialActiveConversations":1,"historyHours":24,"encrypted":false}})",
       "error: missing field `futureGroups`"},
      {R"({"policy":{"historyHours":-1}})", "error: invalid value: integer `-1`, expected u64"},
      {R"({"policy":{"historyHours":24.0}})",
       "error: invalid type: floating point `24`, expected u64"},
      {R"({"binding":null,"sync":[1,2,null],"policy":[1,2,true,"g"]})",
       R"({"binding":null,"sync":{"conversations":1,"messages":2,"lastSyncedAt":null},"policy":{"initialActiveConversations":1,"historyHours":2,"encrypted":true,"futureGroups":"g"}})"},
      {R"({"sync":[1,2]})",
       "error: invalid length 2, expected struct DingtalkSyncStatusDto with 3 elements"},
      {R"({"display_name":"x","binding":{"status":"active","display_name":"x"}})",
       "error: missing field `displayName`"},
  });
  // The status texts accept only a string or a one-key object.
  EXPECT_EQ(testing::read_text<DingtalkBindingStatus>("5"),
            "error: expected value at line 1 column 1");
  // Column 15 is the comma after the first pair: the 14 characters before it form a complete
  // one-key object apart from its closing brace, so the reader stops there.
  EXPECT_EQ(testing::read_text<DingtalkBindingStatus>(R"({"active":null,"x":null})"),
            "error: expected value at line 1 column 15");
  // A repeated key fails as soon as it is read: column 42 is the closing quote of the second
  // `conversations`, before its value. Unlike the table above, this form of the check includes the
  // position.
  EXPECT_EQ(testing::read_text<DingtalkStatusResponseDto>(
                R"({"sync":{"conversations":1,"conversations":1}})"),
            "error: duplicate field `conversations` at line 1 column 42");
}

TEST(DingtalkPollResponse, AccountIsNullUntilThereIsOne) {
  // An absent account and a null one are both written as null. In the array form the second
  // element can't be left out, so ["active"] fails where the object with status alone reads. The
  // unfamiliar status "done" becomes "unknown" while its account is kept. Once an account is
  // present its userId is required, and its own array form runs tenantId, userId, displayName.
  check_cases<DingtalkPollResponseDto>({
      {R"({"status":"pending"})", R"({"status":"pending","account":null})"},
      {R"({"status":"pending","account":null})", R"({"status":"pending","account":null})"},
      {R"({"status":"done","account":{"tenantId":"t","userId":"u","displayName":"D"}})",
       R"({"status":"unknown","account":{"tenantId":"t","userId":"u","displayName":"D"}})"},
      {R"({"status":{"active":null}})", R"({"status":"active","account":null})"},
      {R"({"account":null})", "error: missing field `status`"},
      {R"({"status":"active","account":{"tenantId":"t","displayName":"D"}})",
       "error: missing field `userId`"},
      {R"(["active"])",
       "error: invalid length 1, expected struct DingtalkPollResponseDto with 2 elements"},
      {R"(["active",["t","u","D"]])",
       R"({"status":"active","account":{"tenantId":"t","userId":"u","displayName":"D"}})"},
  });
}

}  // namespace
}  // namespace matrix_core
