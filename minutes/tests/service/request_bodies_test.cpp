// The meeting command bodies as the minutes service reads them: every key, in its order.
#include "minutes/service/request_bodies.hpp"

#include "minutes/service/meeting_requests.hpp"

#include <gtest/gtest.h>

namespace minutes {
namespace {

// Absent optionals in a stop request are written as null, so all five keys appear even in the
// first case. The context update below differs: it drops an absent key. 18446744073709551615 is
// the largest 64-bit unsigned value, so a writer that went through a signed or floating-point
// number would fail here.
TEST(MinutesRequestBodies, StopAndCommandBodiesKeepEveryKeyInOrder) {
  const std::pair<MinutesStopRequest, std::string> stops[] = {
      {{"c-1", 3, std::nullopt, std::nullopt, std::nullopt},
       R"({"command_id":"c-1","revision":3,"stream_id":null,"artifact_sequence":null,"audio":null})"},
      {{"c\"2", 18446744073709551615ull, "s-1", 7, MinutesStopAudio{4, 1024, 90'000}},
       R"({"command_id":"c\"2","revision":18446744073709551615,"stream_id":"s-1",)"
       R"("artifact_sequence":7,"audio":{"finalPartNumber":4,"totalBytes":1024,"estimatedDurationMs":90000}})"},
  };
  for (const auto& [request, body] : stops) EXPECT_EQ(minutes_stop_body(request), body);
  EXPECT_EQ(minutes_command_body({"c-3", 0}), R"({"command_id":"c-3","revision":0})");
}

TEST(MinutesRequestBodies, TheContextUpdateWritesItsKeysInAscendingByteOrder) {
  struct Case {
    std::optional<std::string> title, background;
    std::string body;  // with the command id as ID
  };
  // A title is trimmed, and one that is blank after trimming loses its key. A background is kept
  // as given, so an empty one still writes "background":"".
  const std::vector<Case> cases = {
      {" Plan ", "", R"({"background":"","command_id":"ID","revision":7,"title":"Plan"})"},
      {"Plan", std::nullopt, R"({"command_id":"ID","revision":7,"title":"Plan"})"},
      {std::nullopt, "notes", R"({"background":"notes","command_id":"ID","revision":7})"},
      {"  ", "b", R"({"background":"b","command_id":"ID","revision":7})"},
  };
  for (const Case& c : cases) {
    auto request = requests::update_context("m-1", 7, c.title, c.background);
    ASSERT_TRUE(request.body);
    std::string body = *request.body;
    const std::string key = R"("command_id":")";
    // Each request carries a command id of 36 characters that the test can't predict. Those 36 are
    // swapped for ID before the comparison, so an id of another length would leave a remainder or
    // eat into the next key and fail the match.
    const auto at = body.find(key);
    ASSERT_NE(at, std::string::npos) << body;
    body.replace(at + key.size(), 36, "ID");
    EXPECT_EQ(body, c.body);
  }
}

}  // namespace
}  // namespace minutes
