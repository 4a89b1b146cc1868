// The room list's preferences through the commands: the pinned list the front end sends is
// stored cleaned in the account data another device reads, a list stored by an older client reads
// back in the current order and is written back once; muting a room changes the account's push
// rules and the room's list item.

#include <chrono>
#include <thread>

#include "account_cmds_fixture.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "mxc/base/room_info.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

const std::string kPath =
    "/_matrix/client/v3/user/@alice:localhost/account_data/tamsi.pinned_rooms";

// The stored list as the commands write it: keys in their order.
std::string stored_list(const std::optional<HttpReply>& stored) {
  auto content = base::json::read<matrix_core::PinnedRoomsContent>(stored->body);
  return content ? base::json::to_json(*content) : stored->body;
}

TEST_F(AccountCommandsTest, PinnedRoomArgumentsAreCheckedBeforeTheSignInCheck) {
  with_app(
      [&](shell::FakeApp& app) {
        for (const char* bad :
             {R"({"content":{"rooms":[{"roomId":"!a:x"}]}})", R"({"content":{"orderVersion":256}})",
              R"({"content":{"rooms":{}}})", R"({})"}) {
          auto c = call(app, "matrix_set_pinned_rooms", bad);
          EXPECT_FALSE(c.ok()) << bad;
          EXPECT_EQ(c.json().find("NotLoggedIn"), std::string::npos) << bad << " " << c.json();
        }
        auto missing =
            call(app, "matrix_set_pinned_rooms", R"({"content":{"rooms":[{"roomId":"!a:x"}]}})");
        EXPECT_NE(missing.json().find("missing field `pinnedAt`"), std::string::npos)
            << missing.json();
        EXPECT_EQ(failure(call(app, "matrix_set_pinned_rooms", R"({"content":{}})")).first,
                  "NotLoggedIn");
        EXPECT_EQ(failure(call(app, "matrix_get_pinned_rooms")).first, "NotLoggedIn");
      },
      false);
}

TEST_F(AccountCommandsTest, PinnedRoomsSetAreStoredCleanedAndReadBackInTheirOrder) {
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), R"({"orderVersion":0,"rooms":[]})");

    // An old front end's list: no version, so it is ordered by pin time; a repeat and a blank go.
    auto set = call(app, "matrix_set_pinned_rooms",
                    R"({"content":{"rooms":[{"roomId":" !a:localhost ","pinnedAt":1},
                        ["!b:localhost",3,0],{"roomId":"!a:localhost","pinnedAt":9},
                        {"roomId":"  ","pinnedAt":5}]}})");
    ASSERT_TRUE(set.ok()) << set.json();
    EXPECT_EQ(set.json(), "null");
    const std::string cleaned =
        R"({"orderVersion":2,"rooms":[{"roomId":"!b:localhost","pinnedAt":3,"position":0},{"roomId":"!a:localhost","pinnedAt":1,"position":1}]})";
    auto stored = http("GET", kPath);
    ASSERT_TRUE(stored && stored->status == 200);
    EXPECT_EQ(stored_list(stored), cleaned);

    // A current list keeps the order and the positions the front end gave.
    const std::string reordered =
        R"({"orderVersion":2,"rooms":[{"roomId":"!a:localhost","pinnedAt":1,"position":0},{"roomId":"!b:localhost","pinnedAt":3,"position":1}]})";
    ASSERT_TRUE(call(app, "matrix_set_pinned_rooms", R"({"content":)" + reordered + "}").ok());
    hs_->clear_requests();
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), reordered);
    EXPECT_TRUE(hs_->requests_to("PUT", kPath).empty());
  });
}

TEST_F(AccountCommandsTest, APinnedListInTheOldOrderIsAnsweredMigratedAndWrittenBackOnce) {
  const std::string legacy =
      R"({"orderVersion":1,"rooms":[{"roomId":"!A:localhost","pinnedAt":5,"position":0},
          {"roomId":"!B:localhost","pinnedAt":9,"position":1},
          {"roomId":"!A:localhost","pinnedAt":7,"position":2}]})";
  auto put = http("PUT", kPath, legacy);
  ASSERT_TRUE(put && put->status == 200);
  const std::string migrated =
      R"({"orderVersion":2,"rooms":[{"roomId":"!B:localhost","pinnedAt":9,"position":0},{"roomId":"!A:localhost","pinnedAt":5,"position":1}]})";
  with_app([&](shell::FakeApp& app) {
    hs_->clear_requests();
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), migrated);
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), migrated);
    EXPECT_EQ(hs_->requests_to("PUT", kPath).size(), 1u);
    auto stored = http("GET", kPath);
    ASSERT_TRUE(stored && stored->status == 200);
    EXPECT_EQ(stored_list(stored), migrated);

    hs_->fail_with_error("GET", kPath, 403, "M_FORBIDDEN", "not yours");
    auto refused = failure(call(app, "matrix_get_pinned_rooms"));
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_TRUE(refused.second.starts_with("get pinned rooms: ")) << refused.second;
    // A stored event that cannot be read as JSON.
    hs_->clear_faults();
    hs_->fail("GET", kPath, testkit::Fault::respond(200, "{not json"));
    auto unreadable = failure(call(app, "matrix_get_pinned_rooms"));
    EXPECT_EQ(unreadable.first, "Matrix");
    EXPECT_TRUE(unreadable.second.starts_with("parse pinned rooms: ")) << unreadable.second;
  });
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

class RoomMutingTest : public AccountCommandsTest {
 protected:
  // Bob's room with alice in it, synced into alice's room list.
  void shared_room(shell::FakeApp& app) {
    auto room = hs_->create_room("@bob:localhost", base::json::Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@bob:localhost", room_, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", room_));
    ASSERT_TRUE(wait_room_synced(app, room_, "Plans"));
  }
  std::string muted_arg(bool muted) const {
    return base::json::Value::object({{"roomId", room_}, {"muted", muted}}).to_string();
  }
  // The room's notification mode in alice's push rules on the homeserver.
  std::optional<mxc::RoomNotificationMode> server_mode() {
    auto rules = http("GET", "/_matrix/client/v3/pushrules/");
    EXPECT_TRUE(rules && rules->status == 200);
    if (!rules) return std::nullopt;
    return mxc::notification_mode_from_push_rules(*base::json::parse(rules->body), room_);
  }
  // Whether the room list shows the room muted, once a room-list flush that raced the change
  // has been followed by the sync that brings the new push rules (up to 10 s).
  bool listed_muted(shell::FakeApp& app, bool muted) {
    for (int i = 0; i < 200; ++i) {
      auto room = listed_room(app, room_);
      if (room && room->is_muted == muted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string room_;
};

TEST_F(RoomMutingTest, MutingReachesThePushRulesAndTheRoomListAndIsAnnouncedEachTime) {
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    EXPECT_EQ(server_mode(), std::nullopt);

    auto muted = call(app, "matrix_set_room_muted", muted_arg(true));
    ASSERT_TRUE(muted.ok()) << muted.json();
    EXPECT_EQ(muted.json(), "null");
    EXPECT_EQ(server_mode(), mxc::RoomNotificationMode::Mute);
    EXPECT_TRUE(listed_muted(app, true));
    // The sync that brings the new push rules announces the room too; count from once it has.
    auto announced = room_announcements(app, room_);
    for (int quiet = 0, i = 0; quiet < 10 && i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto now = room_announcements(app, room_);
      quiet = now == announced ? quiet + 1 : 0;
      announced = now;
    }
    EXPECT_GE(announced, 1u);
    // Already muted: nothing changes in the list, the front end is told all the same.
    ASSERT_TRUE(call(app, "matrix_set_room_muted", muted_arg(true)).ok());
    EXPECT_GE(room_announcements(app, room_), announced + 1);

    auto unmuted = call(app, "matrix_set_room_muted", muted_arg(false));
    ASSERT_TRUE(unmuted.ok()) << unmuted.json();
    EXPECT_EQ(server_mode(), std::nullopt);
    EXPECT_TRUE(listed_muted(app, false));
    // Unmuting a room that is not muted leaves its rules alone.
    ASSERT_TRUE(call(app, "matrix_set_room_muted", muted_arg(false)).ok());
    EXPECT_EQ(server_mode(), std::nullopt);
  });
}

TEST_F(RoomMutingTest, UnmutingWhileTheAccountMutesEverythingLetsTheRoomNotifyOfAllMessages) {
  auto master = http("PUT", "/_matrix/client/v3/pushrules/global/override/.m.rule.master/enabled",
                     R"({"enabled":true})");
  ASSERT_TRUE(master && master->status == 200);
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    ASSERT_TRUE(call(app, "matrix_set_room_muted", muted_arg(true)).ok());
    EXPECT_EQ(server_mode(), mxc::RoomNotificationMode::Mute);
    ASSERT_TRUE(call(app, "matrix_set_room_muted", muted_arg(false)).ok());
    EXPECT_EQ(server_mode(), mxc::RoomNotificationMode::AllMessages);
    EXPECT_TRUE(listed_muted(app, false));
  });
}

TEST_F(RoomMutingTest, BadRoomsAndArgumentsAreRefusedBeforeAnyRuleChanges) {
  with_app([&](shell::FakeApp& app) {
    shared_room(app);
    hs_->clear_requests();
    auto as_text =
        call(app, "matrix_set_room_muted",
             base::json::Value::object({{"roomId", room_}, {"muted", "true"}}).to_string());
    EXPECT_FALSE(as_text.ok());
    EXPECT_EQ(as_text.json().find("NotLoggedIn"), std::string::npos) << as_text.json();
    auto not_a_room =
        failure(call(app, "matrix_set_room_muted", R"({"roomId":"@bob:localhost","muted":true})"));
    EXPECT_EQ(not_a_room.first, "InvalidArgument");
    EXPECT_TRUE(not_a_room.second.starts_with("room id: ")) << not_a_room.second;
    auto unknown = failure(
        call(app, "matrix_set_room_muted", R"({"roomId":"!nowhere:localhost","muted":true})"));
    EXPECT_EQ(unknown,
              std::make_pair(std::string("RoomNotFound"), std::string("!nowhere:localhost")));
    EXPECT_TRUE(hs_->requests_to("PUT", ".*/pushrules/.*").empty());

    hs_->fail_with_error("PUT", ".*/pushrules/.*", 403, "M_FORBIDDEN", "not now");
    auto refused = failure(call(app, "matrix_set_room_muted", muted_arg(true)));
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_TRUE(refused.second.starts_with("set room notification mode: ")) << refused.second;
    EXPECT_TRUE(listed_muted(app, false));
  });
}

}  // namespace
}  // namespace app::testing
