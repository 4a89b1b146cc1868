// How the answers of the meeting requests are read: the envelope's code, the caller's check of its
// data, and the nesting limit counted from the envelope.

#include "minutes/service/meeting_api.hpp"

#include <gtest/gtest.h>

#include <string>

#include "minutes/records/minutes_meetings.hpp"

namespace minutes {
namespace {

using records::MinutesMeetingDetail;

constexpr std::string_view kArtifact = R"({"status":"ready","errorCode":null,"updatedAt":"u","content":null})";

// A detail answer whose speaker overrides are `arrays` arrays deep: the answer as a whole nests
// two more (the envelope and the detail).
std::string detail_answer(int arrays) {
  const std::string artifact(kArtifact);
  return R"({"code":"SUCCESS","data":{"meeting":{"meetingId":"m1","workflowId":"w1","title":"t",)"
         R"("titleSource":"auto","titleUserEdited":false,"status":"completed","revision":1,)"
         R"("sourceType":"realtime","sourceLanguage":"zh","createdAt":"c","updatedAt":"u"},)"
         R"("speakerOverrides":)" +
         std::string(arrays, '[') + std::string(arrays, ']') + R"(,"artifacts":{"transcript":)" + artifact +
         R"(,"minutes":)" + artifact + R"(,"chapters":)" + artifact + R"(,"viewpoint_tree":)" + artifact + "}}}";
}

MeetingResult<MinutesMeetingDetail> read_detail(const std::string& body) {
  return read_meeting_answer<MinutesMeetingDetail>(body, "parse Minutes meeting detail",
                                                   "invalid Minutes meeting detail response",
                                                   [](const MinutesMeetingDetail&) { return true; });
}

TEST(MeetingAnswer, NestsAtMost127ArraysAndObjectsCountedFromTheEnvelope) {
  // 125 + the envelope + the detail = 127.
  auto deepest = read_detail(detail_answer(125));
  ASSERT_TRUE(deepest) << deepest.error().message;
  ASSERT_TRUE(deepest->speaker_overrides);

  auto deeper = read_detail(detail_answer(126));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().code, "MINUTES_NATIVE_FAILURE");
  EXPECT_TRUE(deeper.error().message.starts_with("parse Minutes meeting detail: recursion limit exceeded at line 1"))
      << deeper.error().message;
}

TEST(MeetingAnswer, AnotherCodeIsTheInvalidAnswer) {
  std::string body = detail_answer(1);
  body.replace(body.find("SUCCESS"), 7, "FAILED");
  auto read = read_detail(body);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "invalid Minutes meeting detail response");
}

// The body is JSON as it came: a byte that is not UTF-8 is a parse failure, not a character
// replaced so that the answer reads.
TEST(MeetingAnswer, ABodyThatIsNotUtf8DoesNotParse) {
  std::string body = detail_answer(1);
  body.replace(body.find("\"t\""), 3, "\"\xff\"");
  auto read = read_detail(body);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, "MINUTES_NATIVE_FAILURE");
  EXPECT_TRUE(read.error().message.starts_with("parse Minutes meeting detail: ")) << read.error().message;
}

}  // namespace
}  // namespace minutes
