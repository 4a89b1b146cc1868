// Alice's own changes to the members of her room against the test homeserver: what each announces
// to the pages, and how the capabilities read takes a room id.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "mxc/client/client.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;

class RoomMemberChanges : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    services_ = matrix_core::testing::make_ui_services(rt_, {.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account"});
    auto room = hs_->create_room("@alice:localhost", Value::object({{"name", Value("Team")}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@bob:localhost"));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room_));
    auto failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      inner->ui_services = services_;
    }());
    // The members as the pages read them, so that the read model holds bob.
    auto refreshed = run(rooms_people::refresh_room_members(*core_, room_));
    ASSERT_TRUE(refreshed) << refreshed.error().display();
    const auto members = core_->read_model()->get_members(room_);
    ASSERT_TRUE(std::ranges::any_of(members, [](const auto& m) {
      return m.user_id == "@bob:localhost";
    }));
  }

  void TearDown() override {
    matrix_core::testing::shut_down(rt_, services_);
    client_.reset();
    CoreFixture::TearDown();
  }

  ActiveClient active() {
    auto taken = run(core_->active_client());
    EXPECT_TRUE(taken);
    return *taken;
  }

  std::vector<std::string> lines_about_the_room() const {
    std::vector<std::string> out;
    for (const auto& line : sink_->lines()) {
      if (line.find(room_) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<ui_services::UiServices> services_;
  std::string room_;
};

// The role is written and kept in the read model; the new power levels reach the pages through
// sync, and the change itself announces nothing.
TEST_F(RoomMemberChanges, ARoleChangeAnnouncesNothing) {
  sink_->clear();
  auto changed = run(rooms_people::update_room_member_role(*core_, active(), room_,
                                                           "@bob:localhost", 50));
  ASSERT_TRUE(changed) << changed.error().display();
  const auto members = core_->read_model()->get_members(room_);
  auto bob = std::ranges::find(members, std::string("@bob:localhost"), &RoomMember::user_id);
  ASSERT_NE(bob, members.end());
  EXPECT_EQ(bob->power_level, 50);
  EXPECT_EQ(lines_about_the_room(), std::vector<std::string>{})
      << ::testing::PrintToString(sink_->lines());
}

// A removal announces the room's members once, then the room.
TEST_F(RoomMemberChanges, ARemovalAnnouncesTheMembersOnceThenTheRoom) {
  sink_->clear();
  auto removed = run(rooms_people::remove_room_member(*core_, active(), room_, "@bob:localhost",
                                                      "join"));
  ASSERT_TRUE(removed) << removed.error().display();
  EXPECT_EQ(lines_about_the_room(),
            (std::vector<std::string>{"members_updated " + room_, "rooms_updated [" + room_ + "]"}));
}

// An invitation refreshes the members and announces them once, then the room, also when the
// refreshed list differs from the stored one (here by an invitation the pages have not read yet).
TEST_F(RoomMemberChanges, AnInvitationAnnouncesTheMembersOnceThenTheRoom) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  ASSERT_TRUE(hs_->register_user("dave", "pw-d", "Dave"));
  ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@dave:localhost"));
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  sink_->clear();
  auto invited = run(rooms_people::invite_room_users(*core_, active(), room_,
                                                     {"@carol:localhost"}, false));
  ASSERT_TRUE(invited) << invited.error().display();
  EXPECT_EQ(lines_about_the_room(),
            (std::vector<std::string>{"members_updated " + room_, "rooms_updated [" + room_ + "]"}));
  const auto members = core_->read_model()->get_members(room_);
  EXPECT_NE(std::ranges::find(members, std::string("@carol:localhost"), &RoomMember::user_id),
            members.end());
}

// The pages' member list request stores what it loaded and answers it, but announces nothing,
// even when the list changed (here by an invitation the pages have not read yet).
TEST_F(RoomMemberChanges, TheMemberListRequestAnswersTheLoadedListUnannounced) {
  ASSERT_TRUE(hs_->register_user("dave", "pw-d", "Dave"));
  ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@dave:localhost"));
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  sink_->clear();
  auto loaded = run(rooms_people::refresh_room_members(*core_, room_));
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_NE(std::ranges::find(*loaded, std::string("@dave:localhost"), &RoomMember::user_id),
            loaded->end());
  EXPECT_EQ(lines_about_the_room(), std::vector<std::string>{})
      << ::testing::PrintToString(sink_->lines());
  const auto stored = core_->read_model()->get_members(room_);
  EXPECT_EQ(stored.size(), loaded->size());
}

// The members' levels come from the room state the client holds: a room it has just made, before
// sync brings its state, still lists its members, and the load asks the homeserver for no power
// levels of its own.
TEST_F(RoomMemberChanges, TheLoadReadsLevelsFromTheStoredStateOnly) {
  auto made = run(client_->create_room(Value::object({{"name", Value("Fresh")}})));
  ASSERT_TRUE(made);
  hs_->clear_requests();
  hs_->fail("GET", "/_matrix/client/v3/rooms/.*/state/m.room.power_levels/?",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"down"})"));
  auto loaded = run(rooms_people::refresh_room_members(*core_, *made));
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_NE(std::ranges::find(*loaded, std::string("@alice:localhost"), &RoomMember::user_id),
            loaded->end());
  EXPECT_TRUE(
      hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/state/m.room.power_levels/?").empty());
}

// The load's log lines carry truth values and counts bare and the pending invitations as a list.
TEST_F(RoomMemberChanges, TheLoadLogsFlagsAndCountsBareAndInvitationsAsAList) {
  ASSERT_TRUE(hs_->register_user("dave", "pw-d", "Dave"));
  ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@dave:localhost"));
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  matrix_core::testing::LogCapture logs("off,matrix_core=debug");
  auto loaded = run(rooms_people::refresh_room_members(*core_, room_));
  ASSERT_TRUE(loaded) << loaded.error().display();
  auto lines = logs.lines_with("loaded room members");
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines.front();
  EXPECT_NE(line.find("members_synced_after=true"), std::string::npos) << line;
  EXPECT_NE(line.find("member_count=3"), std::string::npos) << line;
  EXPECT_EQ(line.find("elapsed_ms=\""), std::string::npos) << line;
  EXPECT_NE(line.find("pending_invites=\"[\\\"@dave:localhost\\\"]\""), std::string::npos)
      << line;
  auto confirmed = logs.lines_with("fresh member sync confirmed pending invitations");
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_NE(confirmed.front().find("remaining_invites=\"[\\\"@dave:localhost\\\"]\""),
            std::string::npos)
      << confirmed.front();
  EXPECT_EQ(confirmed.front().find("elapsed_ms=\""), std::string::npos) << confirmed.front();
}

// The check of pending invitations first takes back the list's synced mark: when the fresh fetch
// fails, the first list is the answer, and the next load fetches the members from the homeserver
// again instead of trusting the stored ones.
TEST_F(RoomMemberChanges, AFailedInvitationCheckLeavesTheMembersToBeFetchedAgain) {
  ASSERT_TRUE(hs_->register_user("dave", "pw-d", "Dave"));
  ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@dave:localhost"));
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  auto id = mxc::RoomId::parse(room_);
  ASSERT_TRUE(id);
  ASSERT_TRUE(client_->members_synced(*id));
  const std::string members_path = "/_matrix/client/v3/rooms/.*/members";
  hs_->fail("GET", members_path, testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN"})"));
  matrix_core::testing::LogCapture logs("off,matrix_core=debug");
  auto loaded = run(rooms_people::refresh_room_members(*core_, room_));
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->size(), 3u);
  ASSERT_EQ(logs.lines_with("failed to verify pending room invitations").size(), 1u);
  EXPECT_FALSE(client_->members_synced(*id));

  const std::size_t fetched = hs_->requests_to("GET", members_path).size();
  auto again = run(rooms_people::refresh_room_members(*core_, room_));
  ASSERT_TRUE(again) << again.error().display();
  auto lines = logs.lines_with("loaded room members");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("members_synced_before=false"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("members_synced_after=true"), std::string::npos) << lines[1];
  // The load's own fetch, then the check of dave's invitation.
  EXPECT_EQ(hs_->requests_to("GET", members_path).size(), fetched + 2);
}

// Membership content that cannot be read as member content stops the removal with the reader's
// own words, and nobody is kicked.
TEST_F(RoomMemberChanges, UnreadableMembershipContentStopsARemoval) {
  struct Case {
    std::string content;
    std::string display;
  };
  const Case cases[] = {
      {R"({})", "matrix error: parse target room membership: missing field `membership`"},
      {R"({"displayname":"Bob"})",
       "matrix error: parse target room membership: missing field `membership`"},
      {R"({"membership":5})",
       "matrix error: parse target room membership: invalid type: integer `5`, expected a "
       "string"},
      {R"({"membership":null})",
       "matrix error: parse target room membership: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    hs_->clear_requests();
    hs_->fail("GET", "/_matrix/client/v3/rooms/.*/state/m.room.member/.*",
              testkit::Fault::respond(200, c.content));
    auto removed = run(rooms_people::remove_room_member(*core_, active(), room_, "@bob:localhost",
                                                        "join"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().display(), c.display);
    EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/kick").empty());
  }
}

// The capabilities read checks only the form of the room id; one of that form that is no room
// id of any room version names no room the client knows.
TEST_F(RoomMemberChanges, TheCapabilitiesReadChecksOnlyTheFormOfTheRoomId) {
  struct Case {
    std::string room_id;
    std::string display;
  };
  const Case cases[] = {
      {"", "invalid argument: room id: "},
      {"#team:localhost", "invalid argument: room id: "},
      {std::string("!a\0b:localhost", 14), "invalid argument: room id: "},
      {"!", "room not found: !"},
      {"!a b", "room not found: !a b"},
      {"!unknown:localhost", "room not found: !unknown:localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room_id);
    auto caps = run(rooms_people::get_room_capabilities(*core_, active(), c.room_id));
    ASSERT_FALSE(caps);
    EXPECT_TRUE(caps.error().display().starts_with(c.display)) << caps.error().display();
  }
  auto caps = run(rooms_people::get_room_capabilities(*core_, active(), room_));
  ASSERT_TRUE(caps) << caps.error().display();
  EXPECT_TRUE(caps->can_kick_members);
}

}  // namespace
}  // namespace matrix_core::client
