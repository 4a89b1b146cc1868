// A role change writes the room's power levels as they are when it writes them: a change someone
// made while it checked the members is kept.

#include <chrono>
#include <string>

#include "account_cmds/account_cmds_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;
using namespace std::chrono_literals;

// Holds the role command at its members request, changes the power levels over plain HTTP
// meanwhile, then lets the command finish and reads the levels back.
class MemberRoleRaceTest : public AccountCommandsTest {
 protected:
  // Reads the levels straight from the homeserver, past the app's own state. A failed request, a
  // status other than 200 or an unreadable body gives a default Value, so the test checks
  // is_object before editing the result.
  Value power_levels(const std::string& room) {
    auto r = http("GET", "/_matrix/client/v3/rooms/" + room + "/state/m.room.power_levels/");
    if (!r || r->status != 200) return Value();
    auto v = base::json::read<Value>(r->body);
    return v ? *v : Value();
  }
};

TEST_F(MemberRoleRaceTest, APowerLevelChangeMadeMeanwhileIsKept) {
  with_app([&](shell::FakeApp& app) {
    auto made = call(
        app, "matrix_create_group_room",
        Value::object({{"request", Value::object({{"name", "Team"},
                                                  {"invitees", Value::array({"@bob:localhost"})},
                                                  {"encrypted", false}})}})
            .to_string());
    ASSERT_TRUE(made.ok()) << made.json();
    auto id = base::json::read<Value>(made.json());
    ASSERT_TRUE(id && id->as_string());
    const std::string room = id->as_string()->str();
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));

    const std::string members = "/_matrix/client/v3/rooms/.*/members.*";
    // Forgets the requests made while the group was set up, so that the wait for one members
    // request below can't be met by an earlier one.
    hs_->clear_requests();
    auto release = std::make_shared<testkit::StopSignal>();
    hs_->fail("GET", members, testkit::Fault::hold_until(release));
    // Started with invoke and left pending: its members request is held until `release` is raised,
    // so the test has to go on without the answer.
    auto role = app.invoke(
        "main", "tovra://localhost/index.html", "matrix_update_room_member_role",
        Value::object(
            {{"request",
              Value::object({{"roomId", room}, {"userId", "@bob:localhost"}, {"powerLevel", 50}})}})
            .to_string());
    // Once this request has arrived the command is in the middle of its member check, which is the
    // moment the other change has to fall into.
    ASSERT_TRUE(hs_->wait_for_requests("GET", members, 1, 30s));
    // Meanwhile alice's other device raises the level needed to ban.
    Value levels = power_levels(room);
    ASSERT_TRUE(levels.is_object());
    // A state event is replaced as a whole by a PUT, so the full content is read, one key changed
    // and everything sent back.
    levels.set("ban", 77);
    auto put = http("PUT", "/_matrix/client/v3/rooms/" + room + "/state/m.room.power_levels/",
                    levels.to_string());
    ASSERT_TRUE(put && put->status == 200) << (put ? put->body : "");
    // The command can't answer before this, so the signal has to be raised before pumping for the
    // answer.
    release->raise();
    ASSERT_TRUE(pump_until(app, [&] { return role.answered(); }));
    EXPECT_TRUE(role.ok()) << role.json();

    Value now = power_levels(room);
    const Value* ban = now.find("ban");
    ASSERT_TRUE(ban);
    // The two checks belong together: ban at 77 shows that the command didn't write back levels
    // read before the change, and bob at 50 shows that it did write its own.
    EXPECT_EQ(ban->as_i64(), 77);
    const Value* users = now.find("users");
    ASSERT_TRUE(users && users->find("@bob:localhost"));
    EXPECT_EQ(users->find("@bob:localhost")->as_i64(), 50);
  });
}

}  // namespace
}  // namespace app::testing
