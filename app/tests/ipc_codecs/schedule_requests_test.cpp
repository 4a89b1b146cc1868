// Golden tables of the schedule list arguments: objects, arrays, defaults and refusals.

#include "app/ipc_codecs/schedule_requests.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace app::ipc {
namespace {

using matrix_core::testing::check_cases;

TEST(RoomScheduleListRequests, ProposalPageRequest) {
  constexpr std::string_view full = R"({"requestId":"q","roomId":"!r","cursor":"c","limit":10})";
  // Absent page fields are written as null and not left out. Unknown keys such as x do not show
  // up.
  constexpr std::string_view bare = R"({"requestId":"q","roomId":"!r","cursor":null,"limit":null})";
  // An empty cursor stays distinct from a null one, and a limit of 0 is let through, so both reach
  // the code behind the reader. The limit is a u8: 255 is the highest value it can hold, and 256
  // is refused, not wrapped to 0. Cursor and limit may be missing as keys, but an array must fill
  // all four positions.
  check_cases<RoomScheduleIntentListRequest>({
      {full, full},
      {R"({"requestId":"q","roomId":"!r","x":1})", bare},
      {R"(["q","!r",null,10])", R"({"requestId":"q","roomId":"!r","cursor":null,"limit":10})"},
      {R"({"requestId":"q","roomId":"!r","cursor":"","limit":0})",
       R"({"requestId":"q","roomId":"!r","cursor":"","limit":0})"},
      {R"({"requestId":"q","roomId":"!r","limit":256})",
       "error: invalid value: integer `256`, expected u8"},
      {R"({"requestId":"q","roomId":"!r","limit":-1})",
       "error: invalid value: integer `-1`, expected u8"},
      {R"({"requestId":"q","roomId":"!r","limit":1.5})",
       "error: invalid type: floating point `1.5`, expected u8"},
      {R"({"requestId":"q","roomId":"!r","limit":"5"})",
       "error: invalid type: string \"5\", expected u8"},
      {R"({"roomId":"!r"})", "error: missing field `requestId`"},
      {R"({"requestId":"q"})", "error: missing field `roomId`"},
      {R"({"requestId":1,"roomId":"!r"})", "error: invalid type: integer `1`, expected a string"},
      {R"(["q","!r",null])",
       "error: invalid length 3, expected struct RoomScheduleIntentListRequest with 4 elements"},
  });
}

TEST(RoomScheduleListRequests, RoomRequestWithTheListQuery) {
  using Request = RoomScheduleRoomRequest<matrix_core::ScheduleListQuery>;
  // The list query sits under input. Its statuses list is required even when empty, while cursor
  // and limit default to null.
  constexpr std::string_view empty =
      R"({"requestId":"q","roomId":"!r","input":{"statuses":[],"cursor":null,"limit":null}})";
  // An error inside the query is reported without the path to it: an empty input object gives the
  // missing `statuses` alone. The error for the wrapper names RoomScheduleRoomRequest without its
  // template argument. In the last case the inner array [[]] holds one value, an empty statuses
  // list, hence length 1 of 3.
  check_cases<Request>({
      {R"({"requestId":"q","roomId":"!r","input":{"statuses":[]}})", empty},
      {R"(["q","!r",[[],null,null]])", empty},
      {R"({"requestId":"q","roomId":"!r","input":{"statuses":["a","b"],"limit":20}})",
       R"({"requestId":"q","roomId":"!r","input":{"statuses":["a","b"],"cursor":null,"limit":20}})"},
      {R"({"requestId":"q","roomId":"!r"})", "error: missing field `input`"},
      {R"({"requestId":"q","roomId":"!r","input":{}})", "error: missing field `statuses`"},
      {R"({"requestId":"q","roomId":"!r","input":{"statuses":null}})",
       "error: invalid type: null, expected a sequence"},
      {R"(["q","!r"])",
       "error: invalid length 2, expected struct RoomScheduleRoomRequest with 3 elements"},
      {R"(["q","!r",[[]]])",
       "error: invalid length 1, expected struct ScheduleListQuery with 3 elements"},
  });
}

}  // namespace
}  // namespace app::ipc
