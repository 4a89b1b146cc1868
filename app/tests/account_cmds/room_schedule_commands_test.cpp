// The room schedule commands on the application against the test homeserver's schedule service:
// answers written as the front end reads them, errors as error objects, cancellation by request
// id, the lifecycle actions and the confirmation of a proposal.

#include "room_schedule_service/schedule_records.hpp"
#include "schedule_room_fixture.hpp"
#include "testkit/homeserver/try_out.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Gives the tests one short way to make a stored schedule. The status is the state the test starts
// from, and the lifecycle test relies on a fresh record answering to `expectedRevision` 1.
Value schedule(std::string id, const std::string& room, std::string status) {
  return matrix_core::testing::schedule_record(std::move(id), room, std::move(status));
}

// The id "p1" and the digest "d1" are fixed here, so a test that confirms or dismisses this
// proposal has to send exactly that pair.
Value proposal(const std::string& room) {
  return matrix_core::testing::proposal_record("p1", room, "d1");
}

// Runs the schedule commands in a room that ScheduleRoomTest makes, with one capability switched
// off. TryOutScheduleRoomTest derives from it for the helpers but replaces its SetUp.
class RoomScheduleCommandsTest : public ScheduleRoomTest {
 protected:
  // The base set-up has to run first: `room_` and the service that takes the capabilities come
  // from it.
  void SetUp() override {
    ScheduleRoomTest::SetUp();
    // Everything but dismissal.
    Value caps = matrix_core::testing::enabled_capabilities();
    // One refused permission among granted ones lets the lifecycle test see both a false flag in
    // the capabilities answer and the refusal of the command that needs it.
    caps.set("canDismissProposal", false);
    service().set_capabilities(room_, caps);
  }
};

// Two schedules are stored and one is asked for, so the first page has to announce another. The
// rest of the test covers an empty page, a blank request id, a page the service sends incomplete,
// and arguments that cannot be read.
TEST_F(RoomScheduleCommandsTest, ListsAnswerThePageAsTheServiceSentIt) {
  service().put_schedule(room_, schedule("s1", room_, "active"));
  service().put_schedule(room_, schedule("s2", room_, "paused"));
  with_app([&](shell::FakeApp& app) {
    auto page = call(app, "room_schedule_list",
                     request("l1", R"(,"input":{"statuses":["active","paused"],"limit":1})"));
    ASSERT_TRUE(page.ok()) << page.json();
    // The text is compared rather than parsed values, so the order of the keys counts: `items`
    // before `page`, and `contractVersion` before `id`.
    EXPECT_TRUE(page.json().starts_with(R"({"items":[{"contractVersion":1,"id":"s1",)"))
        << page.json();
    // With a limit of 1 and two matching schedules, "s1" fills the page, so `hasMore` is true and
    // the cursor "o1" leads on to "s2".
    EXPECT_TRUE(page.json().ends_with(R"(],"page":{"nextCursor":"o1","hasMore":true}})"))
        << page.json();
    // The `statuses` array becomes one `status` parameter per entry, in the order given, followed
    // by the limit.
    EXPECT_EQ(hs_->requests_to("GET", "/bridge-y/schedule/api/v1/room/.*/schedules").back().query,
              "status=active&status=paused&limit=1");

    // An empty page still carries its `page` object, and a cursor that does not exist is written
    // as null rather than left out.
    EXPECT_EQ(call(app, "room_schedule_proposals", request("l2")).json(),
              R"({"items":[],"page":{"nextCursor":null,"hasMore":false}})");
    // A request id of one space counts as no id, since a request has to be nameable for its
    // cancellation.
    EXPECT_EQ(failure(call(app, "room_schedule_proposals", request(" "))),
              std::make_pair(std::string("InvalidArgument"), std::string("requestId is required")));
    // The list request "l1" has already been answered, so its id names nothing that runs.
    // Cancelling it is answered false and is not an error.
    EXPECT_EQ(call(app, "room_schedule_request_cancel", R"({"requestId":"l1"})").json(), "false");

    // The replaced answer has `items` but lacks `page`. That is not taken for a last page: the
    // command fails with the code Matrix, and the message names the step and the missing field.
    service().answer_once("GET", "schedule-proposals", 200, R"({"items":[]})");
    auto no_page = failure(call(app, "room_schedule_proposals", request("l3")));
    EXPECT_EQ(no_page.first, "Matrix");
    EXPECT_TRUE(
        no_page.second.starts_with("list schedule proposals response: missing field `page`"))
        << no_page.second;
    // The argument reader's refusals come before anything is sent.
    auto bad = call(app, "room_schedule_list", request("l4", R"(,"input":{})"));
    // An `input` without `statuses` is refused, while an empty `statuses` array is accepted, as
    // the try-out test shows.
    EXPECT_FALSE(bad.ok());
    EXPECT_NE(bad.json().find("missing field `statuses`"), std::string::npos) << bad.json();
  });
}

// Follows one request id through its life: in use while the request runs, released once it is
// cancelled, then free for a new request.
TEST_F(RoomScheduleCommandsTest, ARunningRequestIsCancelledByItsId) {
  // The 60 seconds keep the request open until the test cancels it. Only one answer is held, so
  // the second `room_schedule_get` at the end of the test is answered normally.
  service().hold_answer_once("GET", "schedules/s1", std::chrono::seconds(60));
  service().put_schedule(room_, schedule("s1", room_, "active"));
  with_app([&](shell::FakeApp& app) {
    // Started with `invoke`, whose result is asked later with `answered()`, because the test has
    // to issue further commands while this one is still open.
    auto running = app.invoke("main", "tovra://localhost/index.html", "room_schedule_get",
                              request("g1", R"(,"resourceId":"s1")"));
    // Waiting until the homeserver has the request makes sure that the cancellation meets one
    // already sent, not one still to be sent.
    ASSERT_TRUE(hs_->wait_for_requests("GET", ".*/schedules/s1", 1, std::chrono::seconds(20)));
    // The second command is a different one, yet it is refused: running request ids are shared
    // between the schedule commands, not kept per command.
    auto duplicate = call(app, "room_schedule_capabilities", request("g1", R"(,"resourceId":"x")"));
    EXPECT_EQ(failure(duplicate).second, "duplicate room schedule requestId");
    // True means that a running request had this id. The cancelled command still gets its own
    // answer, an error object, which the next lines wait for.
    EXPECT_EQ(call(app, "room_schedule_request_cancel", R"({"requestId":"g1"})").json(), "true");
    ASSERT_TRUE(pump_until(app, [&] { return running.answered(); }));
    EXPECT_EQ(
        running.json(),
        R"({"code":"RoomScheduleRequestCancelled","message":"room schedule request cancelled"})");
    // The id is released when the cancelled request ends. A second cancellation therefore finds
    // nothing, and the same "g1" can be used again just below.
    EXPECT_EQ(call(app, "room_schedule_request_cancel", R"({"requestId":"g1"})").json(), "false");
    auto got = call(app, "room_schedule_get", request("g1", R"(,"resourceId":"s1")"));
    ASSERT_TRUE(got.ok()) << got.json();
  });
}

// The steps build on each other through the revision of "s1": pausing takes it from 1 to 2, the
// two refused actions leave it at 2, and cancelling with 2 is then accepted. Moving a step changes
// which revision the later ones must send.
TEST_F(RoomScheduleCommandsTest, LifecycleReadsAndCapabilities) {
  service().put_schedule(room_, schedule("s1", room_, "active"));
  service().put_proposal(room_, proposal(room_));
  with_app([&](shell::FakeApp& app) {
    auto caps = call(app, "room_schedule_capabilities", request("c", R"(,"resourceId":"")"));
    // The whole answer is compared, so a new, renamed or reordered field shows here.
    // `unavailableReason` is written as null while the service is enabled.
    EXPECT_EQ(caps.json(),
              R"({"enabled":true,"contractVersions":[1],"proposalVersions":[2],)"
              R"("scheduleBotUserId":"@schedulebot:localhost","canRead":true,"canPropose":true,)"
              R"("canConfirm":true,"canDismissProposal":false,"canInvite":true,)"
              R"("proposalTtlSeconds":600,"listLimit":100,"unavailableReason":null})");
    // The caller names the revision it last saw. It is 1 here, and the answer carries 2 along with
    // the new status.
    auto paused = call(app, "room_schedule_pause",
                       request("a", R"(,"scheduleId":"s1","expectedRevision":1)"));
    ASSERT_TRUE(paused.ok()) << paused.json();
    EXPECT_NE(paused.json().find(R"("revision":2,"status":"paused")"), std::string::npos);
    // Revision 1 is out of date after the pause, so resuming is refused even though a paused
    // schedule could otherwise be resumed. Request id "a" can be used again because the earlier
    // request has ended.
    EXPECT_EQ(failure(call(app, "room_schedule_resume",
                           request("a", R"(,"scheduleId":"s1","expectedRevision":1)")))
                  .first,
              "RoomScheduleRevisionConflict");
    // Here the revision is right but the schedule is already paused. The code differs from the
    // conflict above, so a caller can tell an outdated view from an action that does not apply.
    EXPECT_EQ(failure(call(app, "room_schedule_pause",
                           request("a", R"(,"scheduleId":"s1","expectedRevision":2)")))
                  .first,
              "RoomScheduleIntentUnavailable");
    auto cancelled = call(app, "room_schedule_cancel",
                          request("a", R"(,"scheduleId":"s1","expectedRevision":2)"));
    EXPECT_NE(cancelled.json().find(R"("status":"cancelled")"), std::string::npos);
    // The pattern also matches the earlier pause and resume, so the last entry is the one to look
    // at. The action follows the id after a colon, and the body carries the revision alone.
    auto sent = hs_->requests_to("POST", ".*/schedules/s1.*");
    EXPECT_EQ(sent.back().path,
              "/bridge-y/schedule/api/v1/room/" + room_ + "/schedules/s1:cancel");
    EXPECT_EQ(sent.back().body, R"({"expectedRevision":2})");

    // An id of ".." would act as a step upwards in the request path, so it is refused as an
    // invalid argument.
    EXPECT_EQ(
        failure(call(app, "room_schedule_get", request("g", R"(,"resourceId":"..")"))),
        std::make_pair(std::string("InvalidArgument"), std::string("invalid custom request path")));
    auto one = call(app, "room_schedule_proposal", request("p", R"(,"resourceId":"p1")"));
    EXPECT_TRUE(one.json().starts_with(R"({"proposalVersion":2,"id":"p1",)")) << one.json();
    // Dismissal is not allowed by these capabilities.
    EXPECT_EQ(failure(call(app, "room_schedule_dismiss_proposal",
                           request("d", R"(,"proposalId":"p1","expectedProposalDigest":"d1")")))
                  .first,
              "RoomSchedulePermissionDenied");
    auto calendar = call(app, "room_schedule_calendar",
                         request("k", R"(,"input":{"from":"a","to":"b","limit":300})"));
    EXPECT_EQ(calendar.json(), R"({"items":[],"page":{"nextCursor":null,"hasMore":false}})");
    // The limit of 300 reaches the service as given, although the capabilities name a `listLimit`
    // of 100.
    EXPECT_EQ(hs_->requests_to("GET", ".*/schedule-calendar").back().query,
              "from=a&to=b&limit=300");
    auto history = call(app, "room_schedule_occurrences",
                        request("o", R"(,"input":{"statuses":["sent"],"from":"a","to":"b"})"));
    EXPECT_EQ(history.json(), R"({"items":[],"page":{"nextCursor":null,"hasMore":false}})");
  });
}

// A confirmation does two things in turn, inviting the schedule bot and confirming the proposal,
// and answers with the resulting schedule.
TEST_F(RoomScheduleCommandsTest, ConfirmingAProposalInvitesTheBotAndAnswersTheSchedule) {
  service().put_proposal(room_, proposal(room_));
  with_app([&](shell::FakeApp& app) {
    // The confirmation looks the room up among those the account holds, so it has to wait for
    // sync. Too early, it could be answered RoomNotFound.
    ASSERT_TRUE(wait_room_synced(app, room_));
    auto confirmed = call(app, "room_schedule_confirm_proposal",
                          request("c1", R"(,"proposalId":"p1","expectedProposalDigest":"d1")"));
    ASSERT_TRUE(confirmed.ok()) << confirmed.json();
    EXPECT_NE(confirmed.json().find(R"("message":"Stand-up")"), std::string::npos);
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/invite").size(), 1u);
    // The first confirmation used the proposal up. The repeat fails because of that and not
    // because of its request id, which was free again.
    auto again = call(app, "room_schedule_confirm_proposal",
                      request("c1", R"(,"proposalId":"p1","expectedProposalDigest":"d1")"));
    EXPECT_EQ(failure(again).first, "RoomScheduleIntentUnavailable");
  });
}

// A room id of the confirmation's shape that names no room of the account ("!" alone, one with a
// space) is answered RoomNotFound with the id; nothing is invited or confirmed.
TEST_F(RoomScheduleCommandsTest, ConfirmingInARoomTheAccountDoesNotHoldIsRoomNotFound) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    for (const std::string room_id : {"!", "! x:localhost"}) {
      // The fixture set capabilities for `room_` only. This answer lets the command get past the
      // capability check for the odd id, so that the room lookup is what refuses it. It serves one
      // request, hence once per id.
      service().answer_once("GET", "schedule-capabilities", 200,
                            matrix_core::testing::enabled_capabilities().to_string());
      auto refused =
          call(app, "room_schedule_confirm_proposal",
               Value::object({{"request", Value::object({{"requestId", "c1"},
                                                         {"roomId", room_id},
                                                         {"proposalId", "p1"},
                                                         {"expectedProposalDigest", "d1"}})}})
                   .to_string());
      EXPECT_EQ(failure(refused), std::make_pair(std::string("RoomNotFound"), room_id));
    }
    EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/invite").empty());
    EXPECT_TRUE(hs_->requests_to("POST", ".*/confirm").empty());
  });
}

// The schedule room that testkit-homeserver makes for trying the app by hand, with the minutes
// service beside it: its proposal is confirmed as the schedule window confirms it.
class TryOutScheduleRoomTest : public RoomScheduleCommandsTest {
 protected:
  // Calls the set-up of AccountCommandsTest directly and skips the two between. Otherwise `room_`
  // would first be another room, and dismissal would be switched off.
  void SetUp() override {
    // Has to be set before the set-up below, which starts the homeserver with these options.
    homeserver_options_.app_config =
        testkit::try_out_app_config(std::string("http://127.0.0.1:9/minutes/"), true);
    AccountCommandsTest::SetUp();
    auto room = testkit::make_schedule_room(*hs_, "@alice:localhost", "Planning");
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
  }
};

TEST_F(TryOutScheduleRoomTest, ItsProposalIsConfirmedAndItsScheduleAnswered) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    auto caps = call(app, "room_schedule_capabilities", request("c", R"(,"resourceId":"x")"));
    ASSERT_TRUE(caps.ok()) << caps.json();
    EXPECT_TRUE(caps.json().starts_with(R"({"enabled":true,)")) << caps.json();
    // The text starts with a comma because `request()` puts it after the fields it writes itself.
    const std::string confirm_args = R"(,"proposalId":")" + std::string(testkit::kTryOutProposalId) +
                                     R"(","expectedProposalDigest":")" +
                                     std::string(testkit::kTryOutProposalDigest) + "\"";
    auto confirmed = call(app, "room_schedule_confirm_proposal", request("c1", confirm_args));
    ASSERT_TRUE(confirmed.ok()) << confirmed.json();
    EXPECT_NE(confirmed.json().find(R"("status":"active")"), std::string::npos) << confirmed.json();
    EXPECT_NE(confirmed.json().find(R"("message":"Send the release checklist")"),
              std::string::npos);
    auto invites = hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/invite");
    // Stops the test when the count is wrong, since the next line reads the first entry.
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0].body, R"({"user_id":"@schedulebot:localhost"})");
    // Looks at the service's own record: the proposal is kept and marked activated, not deleted.
    // `to_string()` gives JSON text, so the expected value includes the quotes.
    auto proposal = service().proposal(room_, testkit::kTryOutProposalId);
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->find("status")->to_string(), R"("activated")");
    // Nothing waits any more, and the room's other schedule is still there.
    auto pending = call(app, "room_schedule_proposals", request("l1", R"(,"cursor":null,"limit":100)"));
    EXPECT_TRUE(pending.json().starts_with(R"({"items":[],)")) << pending.json();
    // An empty `statuses` array is a valid input, and both the room's earlier schedule and the
    // newly confirmed one come back.
    auto listed = call(app, "room_schedule_list", request("l2", R"(,"input":{"statuses":[]})"));
    EXPECT_NE(listed.json().find("Weekly stand-up notes"), std::string::npos) << listed.json();
    EXPECT_NE(listed.json().find("Send the release checklist"), std::string::npos);
  });
}

}  // namespace
}  // namespace app::testing
