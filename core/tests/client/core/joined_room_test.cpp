// Looking up a joined room by the identifier a caller gave.

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;

// The client is logged in, so each failure comes from the identifier or the lookup and not from a
// missing session.
TEST_F(CoreFixture, AJoinedRoomLookupChecksOnlyTheIdentifiersForm) {
  auto alice = login("alice", "pw-a");
  ASSERT_TRUE(alice);
  struct Case {
    std::string room_id;
    CoreError::Kind kind;
    std::string display;
  };
  // The NUL case gives its length, 14, because a string built from the bare literal would end at
  // the NUL. A lone "!" and an id with a space pass the form check and fail later as unknown
  // rooms, with the id repeated in the message exactly as given.
  const Case cases[] = {
      {"", CoreError::Kind::InvalidArgument,
       "invalid argument: room id: leading sigil is incorrect or missing"},
      {"room:localhost", CoreError::Kind::InvalidArgument,
       "invalid argument: room id: leading sigil is incorrect or missing"},
      {std::string("!a\0b:localhost", 14), CoreError::Kind::InvalidArgument,
       "invalid argument: room id: identifier contains invalid characters"},
      {"!", CoreError::Kind::RoomNotFound, "room not found: !"},
      {"!a b:localhost", CoreError::Kind::RoomNotFound, "room not found: !a b:localhost"},
      {"!unknown:localhost", CoreError::Kind::RoomNotFound, "room not found: !unknown:localhost"},
  };
  for (const auto& c : cases) {
    auto room = joined_room(*alice, c.room_id);
    ASSERT_FALSE(room) << c.room_id;
    EXPECT_EQ(room.error().kind(), c.kind) << c.room_id;
    EXPECT_EQ(room.error().display(), c.display) << c.room_id;
  }
}

}  // namespace
}  // namespace matrix_core
