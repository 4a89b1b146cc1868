// The meeting command bodies as the minutes service reads them: every key, in its order.
#include "minutes/service/request_bodies.hpp"

#include <gtest/gtest.h>

namespace minutes {
namespace {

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

}  // namespace
}  // namespace minutes
