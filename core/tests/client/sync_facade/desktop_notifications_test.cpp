// Desktop notifications from the sync loop against the test homeserver: messages after the first
// response, thread replies, meeting invitations and room invitations. Which single events notify
// is in desktop_notification_candidate_test.cpp.
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "client/testing/core_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;
using testing::eventually;

// Alice is the user whose sync loop runs in these tests. The helper meeting() writes the same id
// into its mentions by hand, so the two must stay equal.
constexpr const char* kMe = "@alice:localhost";

// The helpers build on one another: room_of_three makes the room, send puts raw JSON messages into
// it, and settle proves that the loop has passed them. A test that expects nothing to be shown
// needs settle before it counts, since an early count would pass for the wrong reason.
class DesktopNotificationTest : public CoreFixture {
 protected:
  // Alice's room "Plans" with Bob (who may mention the room) and Carol.
  std::string room_of_three(const std::shared_ptr<mxc::Client>& alice) {
    EXPECT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
    auto room = run(alice->create_room(base::json::Value::object({{"name", "Plans"}})));
    EXPECT_TRUE(room);
    for (const char* user : {"@bob:localhost", "@carol:localhost"}) {
      EXPECT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id(user))));
      EXPECT_TRUE(hs_->join_room(user, *room));
    }
    // Carol is left out of the users map, so she has the default level 0. A room mention needs 50
    // by default, which Bob's 50 just meets. That is why the same mention notifies from him and
    // not from her.
    EXPECT_TRUE(run(alice->send_state_event(
        testkit::room_id(*room), "m.room.power_levels",
        *base::json::parse(R"({"users":{"@alice:localhost":100,"@bob:localhost":50}})"))));
    return *room;
  }
  // Gives back the event id. A failed send is recorded as a test failure and yields an empty
  // string, so the test goes on and callers need no check of their own.
  std::string send(const std::string& sender, const std::string& room, const std::string& json) {
    auto id = hs_->send_event(sender, room, "m.room.message", *base::json::parse(json));
    EXPECT_TRUE(id) << id.error();
    return id.value_or("");
  }
  // Both body and mentions are pasted into the JSON as they are: mentions must be a whole JSON
  // object, and body must not contain a quote. The default "{}" is a reply that mentions nobody.
  static std::string in_thread(const std::string& root, const std::string& body,
                               const std::string& mentions = "{}") {
    return R"({"msgtype":"m.text","body":")" + body + R"(","m.mentions":)" + mentions +
           R"(,"m.relates_to":{"rel_type":"m.thread","event_id":")" + root + R"("}})";
  }
  // The code goes into the code field and also ends the join address, so "K1" gives an address
  // ending in /j/K1. The mention names Alice by user id, which is what makes the message an
  // invitation for her.
  static std::string meeting(const std::string& code) {
    return R"({"msgtype":"m.text","body":"join us","m.mentions":{"user_ids":["@alice:localhost"]},
        "tamsi.meeting":{"version":1,"code":")" +
           code + R"(","join_url":"https://meet.example/j/)" + code + R"("}})";
  }
  // Sends a message of Alice's and waits until the loop has handled the response that carries
  // it, so that every event sent before has been seen.
  void settle(const std::shared_ptr<mxc::Client>& client, const std::string& room) {
    // Zero means that the marker has not come back yet. The listener writes the value while the
    // test's wait reads it, hence the atomic.
    std::atomic<std::size_t> target{0};
    std::string marker;
    std::mutex mu;
    // The listener is added before the marker is sent, otherwise the response carrying the marker
    // could go by unseen and the wait below would run out.
    auto listener = client->add_sync_listener([&](const mxc::SyncResult& result) {
      std::lock_guard lock(mu);
      auto it = result.response.rooms.join.find(room);
      if (it == result.response.rooms.join.end()) return;
      for (const auto& e : it->second.timeline.events) {
        if (e.event_id() && *e.event_id() == marker) {
          // The listener needs to run before the loop reports this response as handled. With three
          // "syncing" lines so far the target becomes 4, the line that this very response will
          // add.
          target = sink_->count("sync_state syncing") + 1;
        }
      }
    });
    {
      // The lock is held over the send and the assignment. A response that arrives before the id
      // is known makes the listener wait here instead of comparing its events with an empty
      // marker.
      std::lock_guard lock(mu);
      marker = send(kMe, room, R"({"msgtype":"m.text","body":"mark"})");
    }
    // An expectation instead of an assertion: after a timeout the function still goes on to remove
    // the listener, which refers to local variables of this call.
    EXPECT_TRUE(
        eventually([&] { return target != 0 && sink_->count("sync_state syncing") >= target; }));
    client->remove_sync_listener(listener);
  }
};

TEST_F(DesktopNotificationTest, MessagesAfterTheFirstResponseNotifyWithTitleAndBody) {
  auto alice = login("alice", "pw-a");
  auto room = room_of_three(alice);
  // Sent before the loop starts, so the message belongs to the first response and has to stay
  // silent.
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "history"));
  start(alice, false);
  // This line stands for the first response having been handled. Whatever is sent after it arrives
  // in a later response and may notify.
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "news"));
  ASSERT_TRUE(sink_->wait_for("desktop_notification " + room));
  auto shown = sink_->notifications();
  ASSERT_EQ(shown.size(), 1u) << "the first response's history shows nothing";
  EXPECT_EQ(shown[0].title, "Bob - Plans");
  EXPECT_TRUE(shown[0].preview == NotificationPreview(notification_preview::Text{"news"}));
  // A message outside a thread carries no thread root; the thread test below checks the other
  // case.
  EXPECT_FALSE(shown[0].thread_root_event_id);

  // With the user's setting off nothing more is shown.
  sink_->notifications_on = false;
  // Nothing will appear in the sink to wait for, so settle sends a later message of Alice's and
  // waits for that one before the count is compared.
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "more news"));
  settle(alice, room);
  EXPECT_EQ(sink_->notifications().size(), 1u);
}

TEST_F(DesktopNotificationTest, ThreadRepliesNotifyOnlyWithAMentionOrInThreadsTheUserTookPartIn) {
  auto alice = login("alice", "pw-a");
  auto room = room_of_three(alice);
  // Both thread roots are sent before the loop starts. They count as history and show nothing, so
  // the notification counts below begin at zero.
  auto theirs = send("@bob:localhost", room, R"({"msgtype":"m.text","body":"Bob's topic"})");
  auto mine = send(kMe, room, R"({"msgtype":"m.text","body":"my topic"})");
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));

  // A thread Alice never wrote in: a plain reply and a room mention by Carol (below the level)
  // show nothing; Bob's room mention does.
  send("@carol:localhost", room, in_thread(theirs, "plain"));
  send("@carol:localhost", room, in_thread(theirs, "all", R"({"room":true})"));
  // Bob's reply goes last of the three: once his notification is there, the two silent replies
  // before it have had their turn. The settle call then covers anything that is still on its way.
  send("@bob:localhost", room, in_thread(theirs, "all", R"({"room":true})"));
  ASSERT_TRUE(sink_->wait_for("desktop_notification " + room));
  settle(alice, room);
  auto shown = sink_->notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].thread_root_event_id, theirs);
  EXPECT_EQ(shown[0].title, "Bob - Plans");

  // Alice's own thread: the homeserver says she took part, and the read model keeps that.
  hs_->clear_requests();
  // The requests were cleared just before, so the count further down leaves out whatever was asked
  // about Bob's thread.
  send("@carol:localhost", room, in_thread(mine, "reply one"));
  // The number is a running total for the room: Bob's room mention was the first, this reply makes
  // two and the next one three.
  ASSERT_TRUE(sink_->wait_for("desktop_notification " + room, 2));
  send("@carol:localhost", room, in_thread(mine, "reply two"));
  ASSERT_TRUE(sink_->wait_for("desktop_notification " + room, 3));
  EXPECT_EQ(sink_->notifications()[1].title, "Carol - Plans");
  auto asked = hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/threads");
  // Other listings of threads may be among the requests, so the count takes those with
  // include=participated. One request for two replies shows that the second was answered from what
  // the first had stored.
  EXPECT_EQ(
      std::ranges::count_if(
          asked,
          [](const auto& r) { return r.query.find("include=participated") != std::string::npos; }),
      1)
      << "the second reply of the thread needs no request";
  // The stored answer is an optional bool, kept by room and thread root. Comparing with a filled
  // optional tells "she took part" from "not known yet".
  EXPECT_EQ(core_->read_model()->read(
                [&](const store::ReadModel& m) { return m.thread_participation(room, mine); }),
            std::optional<bool>(true));
}

TEST_F(DesktopNotificationTest, AMeetingMessageNamingTheUserInvitesEvenInAMutedRoom) {
  auto alice = login("alice", "pw-a");
  auto room = room_of_three(alice);
  // An invitation in the history names Alice just as the later one does; what differs is that it
  // arrives with the first response.
  send("@bob:localhost", room, meeting("old"));
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  settle(alice, room);
  EXPECT_TRUE(sink_->invitations().empty()) << "the first response's history invites nobody";

  auto id = send("@bob:localhost", room, meeting("K1"));
  ASSERT_TRUE(sink_->wait_for("desktop_notification " + room));
  // The notification handler and the timeline scan both see it, the handler first.
  ASSERT_TRUE(sink_->wait_for("meeting_invitation " + id, 2));
  auto invitations = sink_->invitations();
  ASSERT_EQ(invitations.size(), 2u);
  // The two sightings of K1 must agree in every compared field, so that whoever receives both can
  // treat them as one invitation.
  EXPECT_EQ(invitations[0], invitations[1]);
  EXPECT_EQ(invitations[0].room_id, room);
  EXPECT_EQ(invitations[0].sender_display_name, "Bob");
  EXPECT_EQ(invitations[0].code, "K1");
  EXPECT_EQ(invitations[0].join_url, "https://meet.example/j/K1");
  auto lines = sink_->lines();
  auto first = std::ranges::find(lines, "meeting_invitation " + id);
  // Each search finds the first line of its kind, and the waits above made sure that both are
  // present. The smaller position therefore means that the invitation was reported before the
  // notification.
  EXPECT_LT(first, std::ranges::find(lines, "desktop_notification " + room));

  // Muted: the invitation still arrives, the notification does not. A room mention alone
  // invites nobody.
  auto mute = *base::json::parse(R"({"conditions":[{"kind":"event_match","key":"room_id",
      "pattern":")" + room + R"("}],"actions":[]})");
  // An override rule that matches the room's id and has no actions is how a room is muted. Its
  // rule id is the room id too.
  ASSERT_TRUE(run(alice->api().json(
      "PUT", "/_matrix/client/v3/pushrules/global/override/" + mxc::api::segment(room), mute)));
  // The rule takes effect for the loop only once the client has it. Without this wait, the next
  // messages could still be judged by the old rules and notify.
  ASSERT_TRUE(eventually([&] {
    auto info = alice->room(testkit::room_id(room));
    return info && info->notification_mode == mxc::RoomNotificationMode::Mute;
  }));
  auto by_room = R"({"msgtype":"m.text","body":"all","m.mentions":{"room":true},
      "tamsi.meeting":{"version":1,"code":"K2","join_url":"https://meet.example/j/K2"}})";
  // K2 mentions the room and names no user. It goes out before K3, so K3's arrival together with
  // settle shows that K2 was passed over and is not merely late.
  send("@bob:localhost", room, by_room);
  auto muted = send("@bob:localhost", room, meeting("K3"));
  ASSERT_TRUE(sink_->wait_for("meeting_invitation " + muted));
  settle(alice, room);
  EXPECT_EQ(sink_->notifications().size(), 1u);
  // The prefix ends in a space and matches whatever event id follows. Two lines for K1 and one for
  // K3 make three, which leaves no line for K2 or for the old invitation.
  EXPECT_EQ(sink_->count_prefix("meeting_invitation "), 3u) << "K1 twice and K3 once";
}

TEST_F(DesktopNotificationTest, AnInvitationNotifiesOnceWhileItIsPending) {
  auto alice = login("alice", "pw-a");
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  // The room is made after the first response and by Bob, so Alice learns of it through the
  // invitation alone.
  auto room = hs_->create_room("@bob:localhost", *base::json::parse(R"({"name":"Launch"})"));
  ASSERT_TRUE(room);
  ASSERT_TRUE(hs_->invite("@bob:localhost", *room, kMe));
  ASSERT_TRUE(sink_->wait_for("desktop_notification " + *room));
  auto shown = sink_->notifications();
  ASSERT_EQ(shown.size(), 1u);
  // The preview holds one of several kinds. The lookup gives null for any other kind, and the
  // assertion stops the test before the pointer is used.
  const auto* invitation = std::get_if<notification_preview::Invitation>(&shown[0].preview);
  ASSERT_TRUE(invitation);
  EXPECT_TRUE(shown[0].title.starts_with(invitation->inviter + " - ")) << shown[0].title;

  // Later responses leave the pending invitation at one notification.
  auto own = run(alice->create_room(base::json::Value::object({{"name", "Notes"}})));
  ASSERT_TRUE(own);
  settle(alice, *own);
  EXPECT_EQ(sink_->count("desktop_notification " + *room), 1u);
}

// The push rules decide whether an invitation notifies: a rule of the user's that keeps member
// events quiet leaves it without a notification.
TEST_F(DesktopNotificationTest, AnInvitationTheUsersPushRulesSilenceShowsNothing) {
  auto alice = login("alice", "pw-a");
  // The rule matches member events by type and has no actions. It is set before the loop starts,
  // so it is in force when the invitation arrives.
  auto quiet = *base::json::parse(R"({"conditions":[{"kind":"event_match","key":"type",
      "pattern":"m.room.member"}],"actions":[]})");
  ASSERT_TRUE(run(alice->api().json("PUT", "/_matrix/client/v3/pushrules/global/override/quiet",
                                    quiet)));
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto room = hs_->create_room("@bob:localhost", *base::json::parse(R"({"name":"Launch"})"));
  ASSERT_TRUE(room);
  ASSERT_TRUE(hs_->invite("@bob:localhost", *room, kMe));
  // The invitation must have reached the client first. Otherwise the zero at the end would hold
  // simply because nothing had come yet.
  ASSERT_TRUE(eventually([&] {
    auto info = alice->room(testkit::room_id(*room));
    return info && info->state == mxc::RoomState::Invited;
  }));
  auto own = run(alice->create_room(base::json::Value::object({{"name", "Notes"}})));
  ASSERT_TRUE(own);
  settle(alice, *own);
  EXPECT_EQ(sink_->count("desktop_notification " + *room), 0u);
}

}  // namespace
}  // namespace matrix_core
