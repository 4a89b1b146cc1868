// The tracked schedule operations against the test homeserver: lists and their paging, the
// deadline and cancellation of a request in flight (virtual clock), and the confirmation of a
// proposal with the bot's invitation and the reconciliation after a lost answer.
#include "matrix_core/room_schedule/tracked_operations.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/runtime/spawn.hpp"
#include "room_schedule_service/schedule_fixture.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;
using base::json::Value;
using namespace std::chrono_literals;

class TrackedOperations : public testing::ScheduleFixture {
 protected:
  CoreResult<Page<ScheduleDto>> list(std::string id, ScheduleListQuery query) {
    return run(run_tracked_schedule_operation<Page<ScheduleDto>>(*core_, std::move(id), room_,
                                                                 list_schedules_operation(query)));
  }
  std::size_t registered() { return run(core_->schedule_requests().size()); }
  // Waits for `n` requests matching the pattern to have reached the homeserver.
  void wait_for(const std::string& method, const std::string& pattern, std::size_t n = 1) {
    ASSERT_TRUE(hs_->wait_for_requests(method, pattern, n, 20s)) << pattern;
  }
  // Advances the virtual clock once a sleeper waits on it (the request's deadline).
  void advance(base::Duration d, std::size_t sleepers = 1) {
    for (int i = 0; i < 4000 && clock_.sleepers() < sleepers; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    clock_.advance(d);
  }
  ConfirmProposalRequest confirm_request(std::string digest = "d1") {
    return ConfirmProposalRequest{.request_id = "c1",
                                  .room_id = room_,
                                  .proposal_id = "p1",
                                  .expected_proposal_digest = std::move(digest)};
  }
  CoreResult<ScheduleDto> confirm(std::string digest = "d1") {
    return run(confirm_schedule_proposal(*core_, confirm_request(std::move(digest))));
  }
  base::JoinHandle<CoreResult<ScheduleDto>> start_confirm() {
    return base::spawn(rt_, confirm_schedule_proposal(*core_, confirm_request()));
  }
  CoreResult<ScheduleDto> join(base::JoinHandle<CoreResult<ScheduleDto>>& h) {
    auto r = run(h.join());
    EXPECT_TRUE(r);
    return r ? std::move(*r) : std::unexpected(CoreError::other("join failed"));
  }
  std::size_t invites() const {
    return hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/invite").size();
  }
  std::size_t rereads() const { return hs_->requests_to("GET", ".*/schedule-proposals/p1").size(); }
};

TEST_F(TrackedOperations, ListsPageThroughTheServiceWithTheFiltersAsSent) {
  sign_in();
  for (int i = 0; i < 3; ++i) {
    schedules().put_schedule(room_, testing::schedule_record("s" + std::to_string(i), room_,
                                                             i == 1 ? "paused" : "active"));
  }
  auto first = list("l1", {.statuses = {"active", "paused"}, .cursor = std::nullopt, .limit = 2});
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_EQ(first->items.size(), 2u);
  EXPECT_EQ(first->items[1].status, "paused");
  EXPECT_TRUE(first->page.has_more);
  ASSERT_TRUE(first->page.next_cursor);
  auto sent = hs_->requests_to("GET", ".*/v1/rooms/.*/schedules");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "status=active&status=paused&limit=2");

  auto rest = list("l1", {.statuses = {}, .cursor = first->page.next_cursor, .limit = 2});
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->items.size(), 1u);
  EXPECT_EQ(rest->items[0].id, "s2");
  EXPECT_FALSE(rest->page.has_more);
  EXPECT_FALSE(rest->page.next_cursor);

  auto paused = list("l1", {.statuses = {"paused"}, .cursor = std::nullopt, .limit = std::nullopt});
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->items.size(), 1u);

  // The service refuses a cursor it did not issue.
  auto bad = list("l1", {.statuses = {}, .cursor = "", .limit = 0});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "matrix error: room schedule request failed");
  EXPECT_EQ(hs_->requests_to("GET", ".*/schedules").back().query, "cursor=&limit=0");

  auto proposals = run(run_tracked_schedule_operation<Page<ScheduleProposalDto>>(
      *core_, "l2", room_, list_schedule_proposals_operation(std::nullopt, std::nullopt)));
  ASSERT_TRUE(proposals);
  EXPECT_TRUE(proposals->items.empty());
  EXPECT_EQ(registered(), 0u);
}

TEST_F(TrackedOperations, ABlankIdSendsNothing) {
  sign_in();
  auto r = list("  ", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::invalid_argument("requestId is required"));
  EXPECT_EQ(service_requests(), 0u);
}

TEST_F(TrackedOperations, AServiceThatDoesNotAnswerTimesOutAndTheIdIsFreeAgain) {
  sign_in();
  schedules().hold_answer_once("GET", "schedules", 60s);
  auto running = base::spawn(rt_, run_tracked_schedule_operation<Page<ScheduleDto>>(
                                      *core_, "slow", room_, list_schedules_operation({})));
  wait_for("GET", ".*/schedules");
  advance(30s);
  auto r = run(running.join());
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind(), K::RoomScheduleRequestTimedOut);
  EXPECT_EQ(registered(), 0u);
  schedules().release_held();
  EXPECT_TRUE(list("slow", {}));
}

TEST_F(TrackedOperations, CancellingARequestInFlight) {
  sign_in();
  schedules().hold_answer_once("GET", "schedules", 60s);
  auto running = base::spawn(rt_, run_tracked_schedule_operation<Page<ScheduleDto>>(
                                      *core_, "r1", room_, list_schedules_operation({})));
  wait_for("GET", ".*/schedules");
  EXPECT_FALSE(run(cancel_room_schedule_request(*core_, "r")));
  EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "r1")));
  EXPECT_FALSE(run(cancel_room_schedule_request(*core_, "r1")));
  auto r = run(running.join());
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind(), K::RoomScheduleRequestCancelled);
  EXPECT_EQ(registered(), 0u);
  EXPECT_FALSE(run(cancel_room_schedule_request(*core_, "r1")));
}

class Confirmation : public TrackedOperations {
 protected:
  void SetUp() override {
    TrackedOperations::SetUp();
    client_ = sign_in();
    schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d1"));
    ASSERT_TRUE(hs_->register_user("schedulebot", "pw-bot"));
  }
  void synced() { sync(client_); }
  std::shared_ptr<mxc::Client> client_;
};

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
  httplib::Client http(hs_->base_url());
  auto left =
      http.Post("/_matrix/client/v3/rooms/" + room_ + "/leave",
                {{"Authorization", "Bearer " + bot->access_token}}, "{}", "application/json");
  ASSERT_TRUE(left);
  ASSERT_EQ(left->status, 200);
  synced();
  ASSERT_TRUE(confirm("d3"));
  EXPECT_EQ(invites(), 1u);
}

TEST_F(Confirmation, ADirectChatOfTwoIsNotMadeAGroupForTheBot) {
  std::string token = client_->api().session()->access_token;
  httplib::Client http(hs_->base_url());
  httplib::Headers auth{{"Authorization", "Bearer " + token}};
  auto created = http.Post("/_matrix/client/v3/createRoom", auth,
                           R"({"is_direct":true,"invite":["@bob:localhost"]})", "application/json");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  std::string dm = *base::json::parse(created->body)->find("room_id")->as_string();
  ASSERT_TRUE(hs_->join_room("@bob:localhost", dm));
  auto direct = http.Put("/_matrix/client/v3/user/" + alice_ + "/account_data/m.direct", auth,
                         Value::object({{"@bob:localhost", Value::array({Value(dm)})}}).to_string(),
                         "application/json");
  ASSERT_TRUE(direct);
  ASSERT_EQ(direct->status, 200) << direct->body;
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

TEST_F(Confirmation, AnUnavailableServiceIsReconciledWithTheProposal) {
  synced();
  struct Case {
    std::string status;
    bool with_result;
    bool succeeds;
  };
  const Case cases[] = {
      {"activated", true, true},
      {"Activated", true, false},
      {"pending", true, false},
      {"activated", false, false},
  };
  for (const auto& c : cases) {
    Value proposal = testing::proposal_record("p1", room_, "d1", c.status);
    if (c.with_result) proposal.set("resultScheduleId", "s-done");
    schedules().put_proposal(room_, proposal);
    schedules().put_schedule(room_, testing::schedule_record("s-done", room_, "active", 4));
    schedules().answer_once("POST", "schedule-proposals/p1/confirm", 503, "");
    hs_->clear_requests();
    auto r = confirm();
    EXPECT_EQ(rereads(), 1u);
    if (c.succeeds) {
      ASSERT_TRUE(r) << c.status;
      EXPECT_EQ(r->id, "s-done");
      EXPECT_EQ(r->revision, 4u);
    } else {
      ASSERT_FALSE(r) << c.status << c.with_result;
      EXPECT_EQ(r.error().kind(), K::RoomScheduleServiceUnavailable);
    }
  }
}

TEST_F(Confirmation, ATimedOutConfirmThatTookEffectIsFound) {
  synced();
  schedules().hold_answer_once("POST", "schedule-proposals/p1/confirm", 60s);
  auto running = start_confirm();
  wait_for("POST", ".*/confirm");
  advance(30s);
  auto r = join(running);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->status, "active");
  EXPECT_EQ(rereads(), 1u);
}

TEST_F(Confirmation, SlowReReadsKeepTheTimeOut) {
  synced();
  schedules().hold_answer_once("POST", "schedule-proposals/p1/confirm", 60s);
  schedules().hold_answer_once("GET", "schedule-proposals/p1", 60s);
  auto running = start_confirm();
  wait_for("POST", ".*/confirm");
  advance(30s);
  wait_for("GET", ".*/schedule-proposals/p1");
  advance(10s);
  auto r = join(running);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleRequestTimedOut);
}

TEST_F(Confirmation, ACancelledConfirmIsNotReconciled) {
  synced();
  schedules().hold_answer_once("POST", "schedule-proposals/p1/confirm", 60s);
  auto running = start_confirm();
  wait_for("POST", ".*/confirm");
  EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "c1")));
  auto r = join(running);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleRequestCancelled);
  EXPECT_EQ(rereads(), 0u);
}

}  // namespace
}  // namespace matrix_core
