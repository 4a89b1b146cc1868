// The confirmation of a schedule proposal against the test homeserver: the bot's invitation, and
// the capability and room checks that come before the confirm request.
#include <gtest/gtest.h>

#include <string>

#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "mxc/api/api.hpp"
#include "room_schedule_service/tracked_fixture.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;
using base::json::Value;
using testing::Confirmation;

TEST_F(Confirmation, TheBotIsInvitedAndTheProposalActivated) {
  synced();
  auto r = confirm();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->status, "active");
  EXPECT_EQ(r->message, "Stand-up");
  EXPECT_EQ(invites(), 1u);
  auto invite = hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/invite");
  EXPECT_EQ(invite[0].body, R"({"user_id":"@schedulebot:localhost"})");
  auto sent = hs_->requests_to("POST", ".*/schedule-proposals/p1/confirm");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"expectedProposalDigest":"d1"})");
  EXPECT_EQ(*schedules().proposal(room_, "p1")->find("status")->as_string(), "activated");
  EXPECT_EQ(rereads(), 0u);
  EXPECT_EQ(registered(), 0u);
  // Activated once: a second confirmation is refused by the service.
  auto again = confirm();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), K::RoomScheduleIntentUnavailable);
}

// The bot is invited as the room's members are: the member list is read again afterwards, before
// the confirm request goes out.
TEST_F(Confirmation, TheRoomsMembersAreReadAgainAfterTheBotsInvitation) {
  synced();
  hs_->clear_requests();
  ASSERT_TRUE(confirm());
  const auto seen = hs_->requests();
  auto at = [&](std::string_view method, std::string_view part, std::size_t from) {
    for (std::size_t i = from; i < seen.size(); ++i) {
      if (seen[i].method == method && seen[i].path.find(part) != std::string::npos) return i;
    }
    return seen.size();
  };
  const std::size_t invite = at("POST", "/invite", 0);
  ASSERT_LT(invite, seen.size());
  const std::size_t reread = at("GET", "/members", invite + 1);
  EXPECT_LT(reread, seen.size()) << "no member list read after the invitation";
  EXPECT_LT(reread, at("POST", "/confirm", invite + 1));
}

TEST_F(Confirmation, AJoinedOrInvitedBotIsNotInvitedAgainALeftOneIs) {
  ASSERT_TRUE(hs_->invite(alice_, room_, "@schedulebot:localhost"));
  synced();
  ASSERT_TRUE(confirm());
  EXPECT_EQ(invites(), 0u);

  schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d2"));
  ASSERT_TRUE(hs_->join_room("@schedulebot:localhost", room_));
  synced();
  ASSERT_TRUE(confirm("d2"));
  EXPECT_EQ(invites(), 0u);

  // A bot that left is invited again.
  schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d3"));
  auto bot = hs_->login("@schedulebot:localhost");
  ASSERT_TRUE(bot);
  auto left = request_as(bot->access_token, "POST", "/_matrix/client/v3/rooms/" + room_ + "/leave",
                         "{}");
  ASSERT_EQ(left.status, 200) << left.body;
  synced();
  ASSERT_TRUE(confirm("d3"));
  EXPECT_EQ(invites(), 1u);
}

TEST_F(Confirmation, ADirectChatOfTwoIsNotMadeAGroupForTheBot) {
  std::string token = access_token(*client_);
  auto created = request_as(token, "POST", "/_matrix/client/v3/createRoom",
                            R"({"is_direct":true,"invite":["@bob:localhost"]})");
  ASSERT_EQ(created.status, 200) << created.body;
  std::string dm = *base::json::parse(created.body)->find("room_id")->as_string();
  ASSERT_TRUE(hs_->join_room("@bob:localhost", dm));
  auto direct = request_as(
      token, "PUT", "/_matrix/client/v3/user/" + alice_ + "/account_data/m.direct",
      Value::object({{"@bob:localhost", Value::array({Value(dm)})}}).to_string());
  ASSERT_EQ(direct.status, 200) << direct.body;
  schedules().set_capabilities(dm, testing::enabled_capabilities());
  schedules().put_proposal(dm, testing::proposal_record("p1", dm, "d1"));
  synced();
  auto r = run(confirm_schedule_proposal(
      *core_, ConfirmProposalRequest{.request_id = "c1",
                                     .room_id = dm,
                                     .proposal_id = "p1",
                                     .expected_proposal_digest = "d1"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::DirectRoomConversionRequired);
  EXPECT_EQ(invites(), 0u);
  EXPECT_TRUE(hs_->requests_to("POST", ".*/confirm").empty());
}

TEST_F(Confirmation, CapabilitiesDecideBeforeAnyMembershipCheck) {
  synced();
  for (const char* key : {"enabled", "canConfirm"}) {
    Value caps = testing::enabled_capabilities();
    caps.set(key, false);
    schedules().set_capabilities(room_, caps);
    auto r = confirm();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), K::RoomScheduleIntentUnavailable) << key;
  }
  Value no_bot = testing::enabled_capabilities();
  no_bot.set("scheduleBotUserId", nullptr);
  schedules().set_capabilities(room_, no_bot);
  EXPECT_EQ(confirm().error().kind(), K::RoomScheduleIntentUnavailable);
  Value bad_bot = testing::enabled_capabilities();
  bad_bot.set("scheduleBotUserId", "schedulebot");
  schedules().set_capabilities(room_, bad_bot);
  EXPECT_EQ(confirm().error(), CoreError::invalid_argument("invalid ScheduleBot id"));
  EXPECT_EQ(invites(), 0u);
  EXPECT_TRUE(hs_->requests_to("POST", ".*/confirm").empty());
}

TEST_F(Confirmation, RoomChecksComeBeforeTheConfirmRequest) {
  // Not synced: the client does not know the room.
  auto unknown = confirm();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), CoreError::room_not_found(room_));
  synced();
  auto digest = confirm("stale");
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().kind(), K::RoomScheduleIntentUnavailable);
  EXPECT_EQ(*schedules().proposal(room_, "p1")->find("status")->as_string(), "pending");
  // Only a lost answer is reconciled; a refusal is not.
  EXPECT_EQ(rereads(), 0u);
  // An empty proposal id fails when the confirm request is built, after the bot was invited.
  auto request = confirm_request();
  request.proposal_id = "";
  auto empty = run(confirm_schedule_proposal(*core_, request));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), CoreError::invalid_argument("invalid custom request path"));
  EXPECT_EQ(invites(), 1u);
}

// The room id is held to its shape alone: one of that shape that names no room of the account
// (the library's grammar refuses "!" alone or a space) is not found, after the capabilities were
// read with the id as one percent-encoded segment; nothing is invited or confirmed.
TEST_F(Confirmation, ARoomIdOfTheRightShapeThatNamesNoRoomIsNotFound) {
  synced();
  const std::string caps = testing::enabled_capabilities().to_string();
  for (const std::string room_id :
       {"!", "! x:localhost", "!a/../b:localhost", "!x?y#z:localhost", "!nowhere:localhost"}) {
    hs_->clear_requests();
    // Served only when the id arrived as the one segment before "schedule-capabilities".
    schedules().answer_once("GET", "schedule-capabilities", 200, caps);
    auto request = confirm_request();
    request.room_id = room_id;
    auto r = run(confirm_schedule_proposal(*core_, request));
    ASSERT_FALSE(r) << room_id;
    EXPECT_EQ(r.error(), CoreError::room_not_found(room_id)) << r.error().display();
    auto asked = hs_->requests_to("GET", ".*/schedule-capabilities");
    ASSERT_EQ(asked.size(), 1u) << room_id;
    EXPECT_TRUE(asked[0].path.ends_with("/room/" + room_id + "/schedule-capabilities"))
        << asked[0].path;
  }
  EXPECT_EQ(invites(), 0u);
  EXPECT_TRUE(hs_->requests_to("POST", ".*/confirm").empty());

  // Outside the shape: not begun with "!", or holding a NUL.
  for (const std::string& room_id :
       {std::string("#team:localhost"), std::string("room:localhost"), std::string("!a\0b", 4)}) {
    schedules().answer_once("GET", "schedule-capabilities", 200, caps);
    auto request = confirm_request();
    request.room_id = room_id;
    auto r = run(confirm_schedule_proposal(*core_, request));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::invalid_argument("invalid Matrix room id"))
        << r.error().display();
  }
}

}  // namespace
}  // namespace matrix_core
