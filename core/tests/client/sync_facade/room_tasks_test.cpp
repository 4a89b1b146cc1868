/*
 * Tests the tasks that the sync loop starts for rooms: accepting invitations by itself, looking up
 * which threads the user took part in, and repairing rooms wrongly marked as direct chats. The
 * invitation tests make Alice the active account with the auto-accept setting as wanted, start her
 * loop and let another user of the test homeserver invite her. The result is read from the sink's
 * lines, the requests the homeserver received, the room's state and the log. Other tests call a
 * task directly, so that its effect can be told from that of the loop.
 */
#include "matrix_core/client/sync_facade/room_tasks.hpp"

#include <gtest/gtest.h>

#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "base/url/url.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;
using testing::eventually;

constexpr const char* kMe = "@alice:localhost";

TEST(AutoAcceptRules, TrustOnlyColleaguesAndTheOwnServersBridge) {
  // The user's own id is optional because it may not be known. The bridge check needs it to
  // compare servers and says no without it, as the third bridge case below shows.
  std::optional<std::string> me = kMe;
  EXPECT_TRUE(is_auto_accept_contact("@bob:localhost"));
  // Text that is no user id passes this check as well. It rules out certain accounts and does not
  // prove that someone is a colleague; that takes the set of colleagues used further down.
  EXPECT_TRUE(is_auto_accept_contact("not a user id"));
  EXPECT_FALSE(is_auto_accept_contact("@_dingtalk_zhang:localhost"));
  EXPECT_FALSE(is_auto_accept_contact("@_service_notification:elsewhere.org"));

  EXPECT_TRUE(is_dingtalk_bridge_inviter("@_dingtalk_bridge:localhost", me));
  // The bridge has to be on the user's own server, and its name has to match as a whole: the same
  // name elsewhere and a longer name on the own server are both refused.
  EXPECT_FALSE(is_dingtalk_bridge_inviter("@_dingtalk_bridge:elsewhere.org", me));
  EXPECT_FALSE(is_dingtalk_bridge_inviter("@_dingtalk_bridge:localhost", std::nullopt));
  EXPECT_FALSE(is_dingtalk_bridge_inviter("@_dingtalk_bridgex:localhost", me));

  std::set<std::string> colleagues = {"@bob:localhost"};
  // The last argument says whether the bridge may be accepted, and it helps nobody else: Carol is
  // refused with it set, since she is not in the set. The bridge depends on it alone and is
  // accepted even with no colleagues.
  EXPECT_TRUE(should_auto_accept_invite("@bob:localhost", me, colleagues, false));
  EXPECT_FALSE(should_auto_accept_invite("@carol:localhost", me, colleagues, true));
  EXPECT_FALSE(should_auto_accept_invite("@_dingtalk_bridge:localhost", me, colleagues, false));
  EXPECT_TRUE(should_auto_accept_invite("@_dingtalk_bridge:localhost", me, {}, true));
}

class RoomTasksTest : public CoreFixture {
 protected:
  // Alice as the registry's active account, with the auto-accept setting as given.
  void activate_alice(bool auto_accept) {
    // Preparing the login creates a pending account, whose id is then activated under Alice's user
    // id. The setting is saved last, when there is an active account for it to belong to.
    auto prepared = core_->prepare_login_account(false, true);
    ASSERT_TRUE(prepared && prepared->pending);
    auto id = prepared->pending->first;
    auto activated = core_->account_store()->with([&](account::AccountStore& store) {
      return store.activate_new_account(id, kMe, hs_->base_url());
    });
    ASSERT_TRUE(activated) << activated.error().display();
    ASSERT_TRUE(core_->set_auto_accept_contact_invites(auto_accept));
  }
  // Every call makes a new room, so a test can tell several invitations from the same inviter
  // apart by the returned id.
  std::string invite_alice(const std::string& inviter) {
    auto room = hs_->create_room(inviter, base::json::Value::empty_object());
    EXPECT_TRUE(room) << room.error();
    EXPECT_TRUE(hs_->invite(inviter, *room, kMe));
    return room.value_or("");
  }
  // Alice active with auto-accept on and syncing, the DingTalk bridge's user registered.
  std::shared_ptr<mxc::Client> start_alice_beside_the_bridge() {
    EXPECT_TRUE(hs_->register_user("_dingtalk_bridge", "pw-d", "DingTalk"));
    activate_alice(true);
    auto alice = login("alice", "pw-a");
    start(alice);
    // A function with a return value cannot use the fatal assertions of GoogleTest. It reports the
    // failure as a null pointer instead, and callers assert on that first.
    if (!sink_->wait_for("rooms_updated []")) return nullptr;
    return alice;
  }
  // A room the client does not know counts as not joined, so the function may be asked right after
  // an invitation was sent.
  bool joined(const std::shared_ptr<mxc::Client>& client, const std::string& room) {
    auto info = client->room(testkit::room_id(room));
    return info && info->state == mxc::RoomState::Joined;
  }
};

TEST_F(RoomTasksTest, ColleaguesInvitationsAreJoinedOnlyWithTheSettingTheServiceAccountsAlways) {
  ASSERT_TRUE(hs_->register_user("_service_notification", "pw-s", "Notices"));
  activate_alice(false);
  auto alice = login("alice", "pw-a");
  start(alice);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));

  // Bob's invitation goes out first. When the later one has been joined, his has had its chance,
  // and finding it not joined means something.
  auto from_bob = invite_alice("@bob:localhost");
  auto notices = invite_alice("@_service_notification:localhost");
  ASSERT_TRUE(sink_->wait_for("rooms_updated [" + notices + "]"));
  EXPECT_TRUE(joined(alice, notices));
  EXPECT_FALSE(joined(alice, from_bob));
  EXPECT_TRUE(hs_->requests_to("GET", "/orvanet/v1/contacts").empty())
      << "no directory is asked for while the setting is off";

  // With the setting on, Bob is a colleague of the directory. The first join fails and is tried
  // again after three seconds.
  ASSERT_TRUE(core_->set_auto_accept_contact_invites(true));
  // One join is answered with an error, and the next goes through again.
  hs_->fail_with_error("POST", "/_matrix/client/v3/join/.*", 500, "M_UNKNOWN", "busy", 1);
  auto second = invite_alice("@bob:localhost");
  // The service account's room has already made one join request, so the second request is the one
  // that fails for Bob's new room.
  ASSERT_TRUE(
      hs_->wait_for_requests("POST", "/_matrix/client/v3/join/.*", 2, std::chrono::seconds(20)));
  // The clock moves only when the test moves it. Advancing before the retry has gone to sleep
  // would leave the retry waiting for a time that never comes, so both sleepers must be there
  // first.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 2; })) << "the monitor and the retry";
  clock_.advance(kJoinRetryPause);
  ASSERT_TRUE(sink_->wait_for("rooms_updated [" + second + "]"));
  EXPECT_TRUE(joined(alice, second) || eventually([&] { return joined(alice, second); }));
  auto asked = hs_->requests_to("GET", "/orvanet/v1/contacts");
  // One request in total: the retry repeats the join and does not ask the directory again.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query, "include_wexel_assistants=true");
  EXPECT_FALSE(joined(alice, from_bob)) << "an old invitation waits for a response that lists it";
}

// The sync loop asks the second option, then the first; with both off nothing is accepted by
// itself, not even a service account's invitation.
TEST_F(RoomTasksTest, WithBothAcceptanceOptionsOffNoInvitationIsJoined) {
  ASSERT_TRUE(hs_->register_user("_service_notification", "pw-s", "Notices"));
  // The account's own auto-accept setting is on in this test, so the two options are what keeps
  // the invitation from being joined.
  sink_->accept_first = false;
  sink_->accept_second = false;
  activate_alice(true);
  auto alice = login("alice", "pw-a");
  start(alice);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  EXPECT_EQ(sink_->options_asked(), (std::vector<std::string>{"second", "first"}));
  auto notices = invite_alice("@_service_notification:localhost");
  // The client has to know the invitation before its staying pending can be checked.
  ASSERT_TRUE(eventually([&] {
    auto info = alice->room(testkit::room_id(notices));
    return info && info->state == mxc::RoomState::Invited;
  }));
  hs_->clear_requests();
  // The loop has gone on past the sync that brought the invitation.
  ASSERT_TRUE(hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(20)));
  EXPECT_FALSE(joined(alice, notices));
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/join/.*").empty());
}

// One option on is enough for the invitations to be accepted.
TEST_F(RoomTasksTest, EitherAcceptanceOptionStartsTheAcceptance) {
  ASSERT_TRUE(hs_->register_user("_service_notification", "pw-s", "Notices"));
  // The second option is the one the loop asks first. Its "no" must not settle the matter while
  // the other option is on.
  sink_->accept_second = false;
  activate_alice(true);
  auto alice = login("alice", "pw-a");
  start(alice);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto notices = invite_alice("@_service_notification:localhost");
  ASSERT_TRUE(sink_->wait_for("rooms_updated [" + notices + "]"));
  EXPECT_TRUE(joined(alice, notices) || eventually([&] { return joined(alice, notices); }));
}

TEST_F(RoomTasksTest, AnUnreadableDirectoryIsWarnedAboutWithTheReadersText) {
  testing::LogCapture logs("off,matrix_core::client::sync_facade=warn");
  activate_alice(true);
  auto alice = login("alice", "pw-a");
  start(alice);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  // The status is 200, so the request counts as answered and the failure comes from reading the
  // body. An error status would take another path.
  testkit::Fault unreadable;
  unreadable.status = 200;
  unreadable.body = "not a directory";
  hs_->fail("GET", "/orvanet/v1/contacts", unreadable, 10);
  auto from_bob = invite_alice("@bob:localhost");
  ASSERT_TRUE(hs_->wait_for_requests("GET", "/orvanet/v1/contacts", 1, std::chrono::seconds(20)));
  const std::string message = "failed to parse contacts directory";
  ASSERT_TRUE(eventually([&] { return logs.count(message) == 1; }));
  auto line = logs.lines_with(message).front();
  // The check covers the message and the beginning of the error field. How the reader goes on to
  // describe the bad body is left open.
  EXPECT_NE(line.find(message + " error=\"parse contacts directory response: "), std::string::npos)
      << line;
  // Without a readable directory Bob is not known as a colleague, and his invitation waits
  // although the setting is on.
  EXPECT_FALSE(joined(alice, from_bob));
}

TEST_F(RoomTasksTest, ABridgeInvitationWithoutAPublishedAllowlistIsLeftPending) {
  auto alice = start_alice_beside_the_bridge();
  ASSERT_TRUE(alice);
  // The bridge invites before Bob does. Once Bob's room is joined, the earlier invitation has been
  // passed over and is not just late.
  auto bridge = invite_alice("@_dingtalk_bridge:localhost");
  auto bob = invite_alice("@bob:localhost");
  ASSERT_TRUE(sink_->wait_for("rooms_updated [" + bob + "]"));
  EXPECT_FALSE(joined(alice, bridge));
  EXPECT_TRUE(hs_->requests_to("GET", "/orvanet/v1/me").empty())
      << "without an allowlist the organisation is not asked for";
}

// The published allow-list against the organisation the caller's context names ("org-main" for
// alice on the test homeserver). A list with no id left once trimmed is no allow-list: the
// organisation is not asked for.
struct BridgeAllowList {
  // The name becomes the end of the test's name, for which GoogleTest allows letters, digits and
  // underscores.
  std::string_view name;
  std::string_view allowed;  // the allow-list's ids, as JSON
  // Says whether the homeserver is to be asked for Alice's organisation. In the table below no row
  // has an invitation joined without this question.
  bool asked;
  bool joined;
};

// Runs the same bridge invitation against a homeserver that publishes the allow-list of the
// current row.
class RoomTasksAllowListTest : public RoomTasksTest,
                               public ::testing::WithParamInterface<BridgeAllowList> {
 protected:
  // The adjustment has to be in place before the base class sets up the fixture, because that is
  // when the options are used. The row's list is pasted in as JSON, so it must be a complete
  // array.
  void SetUp() override {
    adjust_homeserver_ = [](testkit::HomeserverOptions& options) {
      options.app_config =
          R"({"dingtalk":{"allowed_organization_ids":)" + std::string(GetParam().allowed) + "}}";
    };
    RoomTasksTest::SetUp();
  }
};

TEST_P(RoomTasksAllowListTest, ABridgeInvitationIsJoinedOnlyForAnAllowListedOrganization) {
  auto alice = start_alice_beside_the_bridge();
  ASSERT_TRUE(alice);
  auto bridge = invite_alice("@_dingtalk_bridge:localhost");
  // The wait applies to the rows where a question is expected. For the others there is nothing to
  // wait for, and the end of the test checks that no question came.
  if (GetParam().asked) {
    ASSERT_TRUE(hs_->wait_for_requests("GET", "/orvanet/v1/me", 1, std::chrono::seconds(20)));
  }
  if (GetParam().joined) {
    EXPECT_TRUE(eventually([&] { return joined(alice, bridge); }));
  } else {
    // A colleague's invitation, which comes after, is joined; the bridge's stays.
    auto bob = invite_alice("@bob:localhost");
    ASSERT_TRUE(eventually([&] { return joined(alice, bob); }));
    EXPECT_FALSE(joined(alice, bridge));
    // Checks both directions: for "NotListed" the question must have been asked, for the two lists
    // without a usable id it must not.
    EXPECT_EQ(hs_->requests_to("GET", "/orvanet/v1/me").empty(), !GetParam().asked);
  }
}

// " org-main " is trimmed to "org-main" and matches, and the blank entry beside it is ignored. In
// "OnlyBlanks" both entries trim to nothing, so the row ends like the empty list: not asked and
// not joined.
INSTANTIATE_TEST_SUITE_P(
    Organizations, RoomTasksAllowListTest,
    ::testing::Values(BridgeAllowList{"Listed", R"(["org-lab","org-main"])", true, true},
                      BridgeAllowList{"ListedWithSpaces", R"([" org-main ",""])", true, true},
                      BridgeAllowList{"NotListed", R"(["org-lab"])", true, false},
                      BridgeAllowList{"EmptyList", "[]", false, false},
                      BridgeAllowList{"OnlyBlanks", R"(["", "  "])", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An organisation answer that cannot be read leaves the bridge's invitation pending, with a
// warning that carries the message alone.
class RoomTasksUnreadableOrganizationTest : public RoomTasksTest {
 protected:
  // The list names Alice's real organisation, so with a readable answer the invitation would be
  // joined. The broken answer is then the sole reason for leaving it pending.
  void SetUp() override {
    adjust_homeserver_ = [](testkit::HomeserverOptions& options) {
      options.app_config = R"({"dingtalk":{"allowed_organization_ids":["org-main"]}})";
    };
    RoomTasksTest::SetUp();
  }
};

TEST_F(RoomTasksUnreadableOrganizationTest, TheWarningCarriesNoFieldBesidesTheMessage) {
  testing::LogCapture logs("off,matrix_core::client::sync_facade=warn");
  auto alice = start_alice_beside_the_bridge();
  ASSERT_TRUE(alice);
  // As with the directory, the answer comes with status 200, and the body is what cannot be read.
  testkit::Fault unreadable;
  unreadable.status = 200;
  unreadable.body = "not an organization";
  hs_->fail("GET", "/orvanet/v1/me", unreadable, 10);
  auto bridge = invite_alice("@_dingtalk_bridge:localhost");
  ASSERT_TRUE(hs_->wait_for_requests("GET", "/orvanet/v1/me", 1, std::chrono::seconds(20)));
  const std::string message = "skipping DingTalk bridge invitation: invalid organization response";
  ASSERT_TRUE(eventually([&] { return logs.count(message) == 1; }));
  auto line = logs.lines_with(message).front();
  // Takes the line from the message to its end and expects nothing but the line break after it.
  // Any field added to the warning would make this comparison fail.
  EXPECT_EQ(line.substr(line.find(message)), message + "\n") << line;
  EXPECT_FALSE(joined(alice, bridge));
}

// The bridge check reads the homeserver's published configuration as every other feature does:
// while the homeserver cannot answer, there is no allow-list (nothing fetched before stands in),
// and the refused request is logged by the configuration reader.
class RoomTasksConfigurationOutageTest : public RoomTasksUnreadableOrganizationTest {};

TEST_F(RoomTasksConfigurationOutageTest, ABridgeInvitationDuringAnOutageHasNoAllowList) {
  auto alice = start_alice_beside_the_bridge();
  ASSERT_TRUE(alice);
  auto homeserver = base::url::Url::parse(hs_->base_url());
  ASSERT_TRUE(homeserver);
  // Fetching the configuration once proves that an allow-list is published and gives any earlier
  // answer the chance to be reused. The test then shows that it is not.
  auto published = run(accounts::fetch_tamsi_config_for_homeserver(*homeserver));
  ASSERT_TRUE(published.dingtalk) << "the homeserver published its allow-list once";
  // The capture begins after the successful fetch. It needs debug lines from the facade, where the
  // skipped invitation is noted, and warnings from the configuration reader.
  testing::LogCapture logs(
      "off,matrix_core::client::discovery=warn,"
      "matrix_core::client::sync_facade=debug");
  // A high number of failures, so that the outage lasts through every reading of the configuration
  // in this test.
  hs_->fail("GET", "/.well-known/tamsi-messenger/config",
            testkit::Fault::respond(503, R"({"errcode":"M_UNKNOWN","error":"busy"})"), 100);
  auto bridge = invite_alice("@_dingtalk_bridge:localhost");
  const std::string skipped = "skipping DingTalk bridge invitation: no allowlist configured";
  ASSERT_TRUE(eventually([&] { return logs.count(skipped) == 1; }));
  EXPECT_TRUE(hs_->requests_to("GET", "/orvanet/v1/me").empty());
  EXPECT_FALSE(joined(alice, bridge));
  const std::string message = "Tamsi well-known config request returned non-success status";
  auto lines = logs.lines_with(message);
  ASSERT_FALSE(lines.empty());
  // The warning must be logged under the configuration reader's target, not that of the task which
  // needed the list.
  EXPECT_NE(lines[0].find(" WARN matrix_core::client::discovery: " + message), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("status=503"), std::string::npos) << lines[0];
}

TEST_F(RoomTasksTest, AFailedParticipationListingWarnsAsTheClientAndRecordsNothing) {
  testing::LogCapture logs("off,matrix_core::client=warn");
  auto alice = login("alice", "pw-a");
  auto room = run(alice->create_room(base::json::Value::object({{"name", "Plans"}})));
  ASSERT_TRUE(room);
  start(alice);
  // The room is taken from the client below, so the sync loop must have brought it in first.
  ASSERT_TRUE(eventually([&] { return alice->room(testkit::room_id(*room)).has_value(); }));
  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/threads",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"boom"})"), 10);
  const std::string root = "$root:localhost";
  auto known = alice->room(testkit::room_id(*room));
  ASSERT_TRUE(known);
  // The task is called directly and runs to its end, so its log line is complete when the lines
  // are read. No event has the root's id; the lookup fails before that could matter.
  run(resolve_room_thread_participation(alice, *core_, data_, *known, {root}));
  const std::string message = "failed to resolve participated threads for room unread state";
  auto lines = logs.lines_with(message);
  ASSERT_EQ(lines.size(), 1u);
  // The target is matrix_core::client without the facade's part, which is why the capture above
  // uses the wider filter.
  EXPECT_NE(lines[0].find(" WARN matrix_core::client: " + message), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("error=\"list participated threads: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("room_id=\"" + *room + "\""), std::string::npos) << lines[0];
  // The answer must stay unknown. Storing "did not take part" after a failed lookup would silence
  // the thread's replies without anyone having been asked.
  EXPECT_FALSE(core_->read_model()->read(
      [&](const store::ReadModel& m) { return m.thread_participation(*room, root); }));
}


// The task works on the room as it was when the task started: a room the client has since lost
// is still looked up with the homeserver.
TEST_F(RoomTasksTest, TheParticipationTaskAsksAboutTheRoomItWasStartedWith) {
  testing::LogCapture logs("off,matrix_core::client=warn");
  auto alice = login("alice", "pw-a");
  start(alice);
  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/threads",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"boom"})"), 10);
  // The room is made by hand and exists neither in the client nor on the homeserver. A task that
  // looked the room up again in the client would find nothing and never send the request.
  mxc::RoomInfo gone;
  gone.room_id = "!gone:localhost";
  run(resolve_room_thread_participation(alice, *core_, data_, gone, {"$root:localhost"}));
  auto lines = logs.lines_with("failed to resolve participated threads for room unread state");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("room_id=\"!gone:localhost\""), std::string::npos) << lines[0];
}
TEST_F(RoomTasksTest, ADirectChatThatGainsAThirdMemberLosesItsDirectMarker) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  auto alice = login("alice", "pw-a");
  // Makes a room with Alice and Bob as its two members. Two such rooms are needed: one gains a
  // third member, and the other shows that the repair leaves proper direct chats alone.
  auto make_direct = [&] {
    auto room = run(alice->create_room(*base::json::parse(R"({"is_direct":true})")));
    EXPECT_TRUE(room);
    EXPECT_TRUE(
        run(alice->invite_user(testkit::room_id(*room), testkit::user_id("@bob:localhost"))));
    EXPECT_TRUE(hs_->join_room("@bob:localhost", *room));
    return *room;
  };
  auto growing = make_direct();
  auto steady = make_direct();
  // Account data is replaced as a whole, so both rooms are written together under Bob's id.
  ASSERT_TRUE(run(alice->set_global_account_data(
      "m.direct",
      *base::json::parse(R"({"@bob:localhost":[")" + growing + R"(",")" + steady + R"("]})"))));
  // The core keeps its own map from a pair of users to their direct chat, and it is used here with
  // its lock held. The task refers to variables of the test, so it has to finish inside this call.
  run([&]() -> base::Task<void> {
    auto guard = co_await core_->direct_chat_rooms_lock().lock();
    core_->direct_chat_rooms()[{kMe, "@bob:localhost"}] = growing;
  }());
  // The room list knows both as direct chats with bob.
  std::vector<RoomSummary> listed;
  for (const auto& id : {growing, steady}) {
    RoomSummary summary;
    summary.room_id = id;
    summary.membership = "join";
    summary.is_direct = true;
    summary.direct_user_id = "@bob:localhost";
    listed.push_back(std::move(summary));
  }
  core_->read_model()->apply_room_summaries(std::move(listed));
  // A room missing from the list also gives false; the check on the steady room shows that the
  // list itself is still filled.
  auto listed_as_direct = [&](const std::string& id) {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      auto it = m.rooms.find(id);
      return it != m.rooms.end() && it->second.is_direct;
    });
  };
  start(alice);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  // The client must have seen the room as direct first. Without this wait, the later check that it
  // is no longer direct could pass before the marker ever arrived.
  ASSERT_TRUE(eventually([&] {
    auto info = alice->room(testkit::room_id(growing));
    return info && info->is_direct();
  }));

  // Bob invites Carol: two joined and one invited make three active members.
  ASSERT_TRUE(hs_->invite("@bob:localhost", growing, "@carol:localhost"));
  ASSERT_TRUE(sink_->wait_for("rooms_updated [" + growing + "]"));
  // The client learns of the change through its account data, so this may come a little after the
  // announcement and is waited for.
  ASSERT_TRUE(eventually([&] { return !alice->room(testkit::room_id(growing))->is_direct(); }));
  EXPECT_TRUE(alice->room(testkit::room_id(steady))->is_direct());
  EXPECT_FALSE(listed_as_direct(growing)) << "the list still shows the group as a direct chat";
  EXPECT_TRUE(listed_as_direct(steady));
  auto direct = run(alice->global_account_data("m.direct"));
  ASSERT_TRUE(direct && *direct);
  // Bob's entry stays and loses the one room; the whole content is compared, so nothing else may
  // have been changed or added.
  EXPECT_EQ(**direct, *base::json::parse(R"({"@bob:localhost":[")" + steady + R"("]})"));
  // The core forgets it as a direct chat once it has handled the account data's change.
  EXPECT_TRUE(eventually([&] {
    // The map is read under the same lock that its writers hold. It held just the growing room, so
    // forgetting that room leaves it empty.
    return run([&]() -> base::Task<bool> {
      auto guard = co_await core_->direct_chat_rooms_lock().lock();
      co_return core_->direct_chat_rooms().empty();
    }());
  })) << "the core still counts the group as a direct chat";

  // The first response's member changes went through the two-person chat too and left it.
  EXPECT_EQ(sink_->count("rooms_updated [" + steady + "]"), 0u);
}

TEST_F(RoomTasksTest, ARepairedDirectChatIsAnnouncedOnce) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  auto alice = login("alice", "pw-a");
  auto room = run(alice->create_room(*base::json::parse(R"({"is_direct":true})")));
  ASSERT_TRUE(room);
  // Both join before the loop starts. The room has its three members from the beginning, and no
  // later member event can set off the repair.
  for (const char* user : {"@bob:localhost", "@carol:localhost"}) {
    ASSERT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id(user))));
    ASSERT_TRUE(hs_->join_room(user, *room));
  }
  start(alice);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  // Marked direct only now: no member change brings the repair on its own.
  ASSERT_TRUE(run(alice->set_global_account_data(
      "m.direct", *base::json::parse(R"({"@bob:localhost":[")" + *room + R"("]})"))));
  // Both facts are needed for a stale marker: the room counts as direct and has three active
  // members.
  ASSERT_TRUE(eventually([&] {
    auto info = alice->room(testkit::room_id(*room));
    return info && info->is_direct() && info->active_members() == 3;
  }));
  // The sync loop is ended first, so that the announcement counted below can come from the direct
  // call alone.
  supersede();
  ASSERT_TRUE(sync_task_ended());
  RoomSummary summary;
  summary.room_id = *room;
  summary.membership = "join";
  summary.is_direct = true;
  summary.direct_user_id = "@bob:localhost";
  core_->read_model()->apply_room_summaries({summary});
  // Lines from the sync that ran before would otherwise be part of the counts.
  sink_->clear();

  run(normalize_stale_direct_room_markers({*room}, alice, *core_));

  EXPECT_FALSE(alice->room(testkit::room_id(*room))->is_direct());
  EXPECT_EQ(sink_->count("rooms_updated [" + *room + "]"), 1u);
  // Together with the check above: one announcement for this room, and none of another form or for
  // another room.
  EXPECT_EQ(sink_->count_prefix("rooms_updated"), 1u);
}

}  // namespace
}  // namespace matrix_core
