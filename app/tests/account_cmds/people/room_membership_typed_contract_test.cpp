// The typed contract of a room's membership commands (invitations, leaving, dissolving, its
// bridge workspaces), the contact candidates' commands, the account data read and the search
// media lookup: each command run on the application against the test homeserver, its answer
// held to the TypeScript type the front end's contract module gives it. Each family's commands
// all have a case.

#include <algorithm>
#include <string>
#include <vector>

#include "account_cmds/account_cmds_fixture.hpp"
#include "account_cmds/family_contract_cases.hpp"
#include "account_cmds/ui_services_start.hpp"
#include "app/commands/account_data/account_data_contract.hpp"
#include "app/commands/people/contact_candidates_contract.hpp"
#include "app/commands/people/room_membership_contract.hpp"
#include "app/commands/people/search_media_contract.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

using Case = FamilyCase;

std::string room_arg(const std::string& room) {
  return Value::object({{"roomId", room}}).to_string();
}

// Sets up rooms in the states the commands need: a group with one joined and one invited member,
// and invitations that alice hasn't answered.
class RoomMembershipTypedContractTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    // Carol has to exist before a test starts, since the group invites her and one invitation
    // comes from a room of hers.
    ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  }

  // A group of alice's that bob joined and carol is invited to; its id, or empty with the test
  // failed.
  std::string group(shell::FakeApp& app) {
    // Goes through the app's own command, so alice is the creator. Bob then joins directly on the
    // homeserver, while carol is left invited, which gives the group both kinds of membership.
    auto created = call(
        app, "matrix_create_group_room",
        Value::object({{"request", Value::object({{"name", "Team"},
                                                  {"invitees", Value::array({"@bob:localhost",
                                                                             "@carol:localhost"})},
                                                  {"encrypted", false}})}})
            .to_string());
    auto room = answer_value(created);
    EXPECT_TRUE(created.ok() && room.as_string()) << created.json();
    // The helper returns a value, so it can't use the ASSERT macros; it records the failure with
    // EXPECT and returns an empty id, which callers check before going on.
    if (!room.as_string()) return {};
    std::string id = room.as_string()->str();
    EXPECT_TRUE(hs_->join_room("@bob:localhost", id));
    // Waits until the client has the room under its name, so that later commands don't run ahead
    // of the sync.
    EXPECT_TRUE(wait_room_synced(app, id, "Team"));
    return id;
  }

  // A room of `owner`'s that alice is invited to, once her client knows it.
  std::string invitation(shell::FakeApp& app, const std::string& owner, const std::string& name) {
    // Made on the homeserver without the app, so the client learns of the room only through its
    // sync; hence the wait before the id is returned.
    auto room = hs_->create_room(owner, Value::object({{"name", name}}));
    EXPECT_TRUE(room) << (room ? "" : room.error());
    if (!room) return {};
    EXPECT_TRUE(hs_->invite(owner, *room, "@alice:localhost"));
    EXPECT_TRUE(wait_room_synced(app, *room));
    return *room;
  }
};

TEST_F(RoomMembershipTypedContractTest, EveryRoomMembershipCommandAnswersItsContractType) {
  with_app([&](shell::FakeApp& app) {
    // Has to come before the invitations are made: with automatic acceptance on, they could be
    // accepted before the reject and accept cases reach them.
    ASSERT_TRUE(call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})").ok());
    const std::string declined = invitation(app, "@bob:localhost", "No");
    const std::string accepted = invitation(app, "@carol:localhost", "Yes");
    const std::string team = group(app);
    // Any empty id means that a helper failed, and the cases below would then run against no room.
    ASSERT_FALSE(declined.empty() || accepted.empty() || team.empty());
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    // In this order: the group is previewed and unbound before it is dissolved.
    const std::vector<Case> cases = {
        {"matrix_ignore_room_invitation", room_arg("!never:localhost")},
        {"matrix_reject_room_invitation", room_arg(declined)},
        {"matrix_accept_room_invitation", room_arg(accepted)},
        {"matrix_leave_room", room_arg(accepted)},
        {"matrix_preview_room_dissolve", room_arg(team)},
        {"matrix_set_room_bridge_workspace",
         Value::object({{"request", Value::object({{"roomId", team}})}}).to_string()},
        {"matrix_dissolve_room", room_arg(team)},
    };
    // The contract's for_each_command supplies the commands and their types, the last lambda runs
    // a case. The cases share rooms and build on each other: the accepted invitation is the room
    // that is left next.
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::room_membership_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
    // Stopped inside the with_app body, while the app that the services were started on is still
    // there.
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomMembershipTypedContractTest, ThePreviewAndTheOutcomeOfADissolutionNameTheMembers) {
  with_app([&](shell::FakeApp& app) {
    const std::string team = group(app);
    ASSERT_FALSE(team.empty());
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    auto preview = answer_value(call(app, "matrix_preview_room_dissolve", room_arg(team)));
    ASSERT_TRUE(preview.find("removable")) << preview.to_string();
    std::vector<std::string> removable;
    // Joins each user id and membership into one string, such as "@bob:localhost join", so that a
    // single comparison covers both fields. Alice, whose group it is, is not expected in the list.
    for (const Value& m : *preview.find("removable")->as_array()) {
      removable.push_back(m.find("userId")->as_string()->str() + " " +
                          m.find("membership")->as_string()->str());
    }
    // Sorted because the test doesn't depend on the order in which the members are listed.
    std::ranges::sort(removable);
    EXPECT_EQ(removable,
              (std::vector<std::string>{"@bob:localhost join", "@carol:localhost invite"}));

    auto outcome = answer_value(call(app, "matrix_dissolve_room", room_arg(team)));
    ASSERT_TRUE(outcome.find("removed")) << outcome.to_string();
    // Two removals, matching the preview: joined bob and invited carol. Alice's own departure is
    // reported separately in `left`.
    EXPECT_EQ(outcome.find("removed")->as_array()->size(), 2u) << outcome.to_string();
    EXPECT_EQ(*outcome.find("left"), Value(true));
    // A dissolution that went through carries no error key at all.
    EXPECT_FALSE(outcome.find("error")) << outcome.to_string();
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomMembershipTypedContractTest, EveryContactCandidatesCommandAnswersItsContractType) {
  with_app([&](shell::FakeApp& app) {
    // The snapshot is taken first because its version becomes the `since` of the unchanged case,
    // and its whole content is compared again at the end.
    auto snapshot = answer_value(call(app, "matrix_list_contact_candidates_snapshot"));
    const Value* version = snapshot.find("version");
    ASSERT_TRUE(version && version->as_string()) << snapshot.to_string();
    // With the current version the wait has nothing new to report and runs out, so the timeout is
    // kept to 20 ms.
    const std::string current =
        Value::object({{"since", *version}, {"timeoutMs", 20}}).to_string();
    const std::vector<Case> cases = {
        {"matrix_list_contact_candidates", "{}"},
        {"matrix_list_contact_candidates_snapshot", "{}"},
        // Unchanged: null; from another version: the snapshot at once.
        {"matrix_wait_for_contact_candidates", current},
        {"matrix_wait_for_contact_candidates", R"({"since":"old","timeoutMs":20})"},
        {"matrix_wait_for_contact_candidates", R"({"since":null,"timeoutMs":20})"},
        {"matrix_refresh_contact_avatars", R"({"userIds":["@bob:localhost"]})"},
        {"matrix_refresh_contact_avatars", "{}"},
        {"matrix_refresh_user_avatar", R"({"userId":"@bob:localhost"})"},
    };
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::contact_candidates_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
    // The type check alone would accept either kind of answer where the contract allows both; this
    // pins down that an unchanged version gives null.
    EXPECT_EQ(call(app, "matrix_wait_for_contact_candidates", current).json(), "null");
    auto other = answer_value(call(app, "matrix_wait_for_contact_candidates",
                                   R"({"since":"old","timeoutMs":20})"));
    // Equal to the snapshot taken at the start, version included, so the avatar refreshes run in
    // between must not have changed the candidates.
    EXPECT_EQ(other, snapshot);
  });
}

TEST_F(RoomMembershipTypedContractTest, TheAccountDataAndTheSearchMediaAnswerTheirContractTypes) {
  with_app([&](shell::FakeApp& app) {
    // Puts an event into the account data first, so that the read below has a known type to look
    // for.
    ASSERT_TRUE(call(app, "matrix_add_recent_emoji", R"({"emoji":"👍"})").ok());
    const std::vector<Case> account_data = {{"matrix_get_account_data", "{}"}};
    expect_answers_of_their_types(
        account_data, [](auto visit) { commands::account_data_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
    // The events come as the homeserver holds them.
    auto events = answer_value(call(app, "matrix_get_account_data"));
    ASSERT_TRUE(events.is_array()) << events.to_string();
    bool recent = false;
    for (const Value& event : *events.as_array()) {
      const Value* type = event.find("type");
      // find gives a pointer, so `recent` becomes true only if the event has a `content` key; the
      // loop doesn't stop at a match, so the last event of that type decides.
      if (type && *type == Value("io.element.recent_emoji")) recent = event.find("content");
    }
    EXPECT_TRUE(recent) << events.to_string();

    // One media address that was never cached and one empty list: both have to be answered with
    // the contract's type, not refused.
    const std::vector<Case> search_media = {
        {"matrix_resolve_cached_search_media",
         R"({"request":{"items":[{"mxcUri":"mxc://localhost/none","createdAtMs":1}]}})"},
        {"matrix_resolve_cached_search_media", R"({"request":{"items":[]}})"},
    };
    expect_answers_of_their_types(
        search_media, [](auto visit) { commands::search_media_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
  });
}

TEST_F(RoomMembershipTypedContractTest, ArgumentsAreRefusedWithTheTextsOfTheirReaders) {
  with_app([&](shell::FakeApp& app) {
    // One refused call: the command, its raw JSON arguments and a piece of text that the error
    // must contain.
    struct Refusal {
      std::string command;
      std::string args;
      std::string text;
    };
    const std::vector<Refusal> refusals = {
        {"matrix_leave_room", "{}", "invalid args `roomId` for command `matrix_leave_room`"},
        {"matrix_accept_room_invitation", R"({"roomId":7})", "roomId"},
        {"matrix_wait_for_contact_candidates", R"({"since":5})", "since"},
        {"matrix_wait_for_contact_candidates", R"({"timeoutMs":"soon"})", "timeoutMs"},
        {"matrix_refresh_contact_avatars", R"({"userIds":"@bob:localhost"})", "userIds"},
        {"matrix_refresh_user_avatar", "{}", "userId"},
        {"matrix_set_room_bridge_workspace", R"({"request":{}})", "missing field `roomId`"},
        {"matrix_resolve_cached_search_media", "{}", "request"},
    };
    for (const auto& r : refusals) {
      auto answer = call(app, r.command, r.args);
      EXPECT_FALSE(answer.ok()) << r.command << " " << r.args << ": " << answer.json();
      // Looks for a part of the answer, so most rows give just the argument's name. For example,
      // roomId 7 for the accept command must fail with an answer that mentions `roomId`, whatever
      // the rest of the wording.
      EXPECT_NE(answer.json().find(r.text), std::string::npos)
          << r.command << " " << r.args << ": " << answer.json();
    }
  });
}

}  // namespace
}  // namespace app::testing
