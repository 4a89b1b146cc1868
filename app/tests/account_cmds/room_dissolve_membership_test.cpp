// Dissolving a room whose kicks fail: a member whose kick failed but who still shows in the member
// list is checked against the homeserver's own member event before the run reports on them.

#include "account_cmds_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

class RoomDissolveMembershipTest : public AccountCommandsTest {};

TEST_F(RoomDissolveMembershipTest, AFailedKickCountsAsARemovalOnlyWhenTheServerAgrees) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  with_app([&](shell::FakeApp& app) {
    auto room = hs_->create_room("@alice:localhost", Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room) << room.error();
    for (const char* user : {"@bob:localhost", "@carol:localhost"}) {
      ASSERT_TRUE(hs_->invite("@alice:localhost", *room, user));
      ASSERT_TRUE(hs_->join_room(user, *room));
    }
    ASSERT_TRUE(wait_room_synced(app, *room, "Plans"));

    // The member list the run reads stays as it was before the kicks (a lagging list).
    auto members = http("GET", "/_matrix/client/v3/rooms/" + *room + "/members");
    ASSERT_TRUE(members && members->status == 200);
    hs_->fail("GET", "/_matrix/client/v3/rooms/.*/members",
              testkit::Fault::respond(200, members->body), 2);
    // One kick takes effect but its answer is lost; the other is refused.
    hs_->fail("POST", "/_matrix/client/v3/rooms/.*/kick", testkit::Fault::drop_answer(), 1);
    hs_->fail_with_error("POST", "/_matrix/client/v3/rooms/.*/kick", 500, "M_UNKNOWN", "busy", 1);

    auto run = call(app, "matrix_dissolve_room", Value::object({{"roomId", *room}}).to_string());
    ASSERT_TRUE(run.ok()) << run.json();
    auto outcome = answer_value(run);
    EXPECT_EQ(*outcome.find("error"), Value("some members could not be removed, please retry"))
        << run.json();
    EXPECT_EQ(*outcome.find("left"), Value(false));
    const auto& removed = *outcome.find("removed")->as_array();
    const auto& failed = *outcome.find("failed")->as_array();
    ASSERT_EQ(removed.size(), 1u) << run.json();
    ASSERT_EQ(failed.size(), 1u) << run.json();
    // Each is what the homeserver holds: the removed member left, the failed one is still in.
    auto state_of = [&](const Value& user) {
      auto event = http(
          "GET", "/_matrix/client/v3/rooms/" + *room + "/state/m.room.member/" + *user.as_string());
      EXPECT_TRUE(event && event->status == 200);
      return event ? *base::json::parse(event->body)->find("membership") : Value();
    };
    EXPECT_EQ(state_of(removed[0]), Value("leave"));
    EXPECT_EQ(state_of(*failed[0].find("userId")), Value("join"));
    EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/state/m.room.member/.*").size(),
              4u)
        << "both failed kicks were checked, then the test's own two reads";
  });
}

}  // namespace
}  // namespace app::testing
