// The meeting window's open request: each mode, its defaults, unknown and missing keys.

#include "app/ipc_codecs/meeting_window_request.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace app::ipc {
namespace {

using matrix_core::testing::check_cases;

TEST(OpenMeetingWindowRequestCodec, ModesDefaultsAndBadKeys) {
  check_cases<OpenMeetingWindowRequest>({
      {R"({"mode":"home"})", R"({"mode":"home"})"},
      {R"({"mode":"my_meetings","extra":1})", R"({"mode":"my_meetings"})"},
      {R"({"mode":"join_home"})", R"({"mode":"join_home"})"},
      {R"({"mode":"create","source":"outside_room","unknown":true})",
       R"({"mode":"create","source":"outside_room","roomId":null,"inviteeUserIds":[],"invitees":[],)"
       R"("workspaceId":null})"},
      {R"({"mode":"create","source":"room","roomId":"!r:x","inviteeUserIds":["@a:x"],)"
       R"("invitees":[{"userId":"@b:x","displayName":"Bob"}],"workspaceId":"w"})",
       R"({"mode":"create","source":"room","roomId":"!r:x","inviteeUserIds":["@a:x"],)"
       R"("invitees":[{"userId":"@b:x","displayName":"Bob"}],"workspaceId":"w"})"},
      {R"({"mode":"join","joinUrl":"https://m/j/X","roomId":"!r:x"})",
       R"({"mode":"join","joinUrl":"https://m/j/X","roomId":"!r:x"})"},
      {R"({"mode":"join"})", "error: missing field `joinUrl`"},
      {R"({"mode":"create"})", "error: missing field `source`"},
      {R"({"mode":"create","source":"ROOM"})",
       "error: unknown variant `ROOM`, expected `room` or `outside_room`"},
      {R"({"joinUrl":"https://m/j/X"})", "error: missing field `mode`"},
  });
}

// A request names its mode once, wherever it stands (a parsed value has no repeated keys left, so
// this is the text the page sends).
TEST(OpenMeetingWindowRequestCodec, AModeGivenTwiceIsRefused) {
  for (std::string_view text : {R"({"mode":"home","mode":"join"})",
                                R"({"mode":"join","joinUrl":"https://m/j/X","mode":"home"})",
                                R"({"joinUrl":"https://m/j/X","mode":"join","mode":"join"})"}) {
    auto read = base::json::read<OpenMeetingWindowRequest>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().message.starts_with("duplicate field `mode`")) << read.error().message;
  }
}

}  // namespace
}  // namespace app::ipc
