/*
 * Checks how the sync loop turns events into unread counts, mention markers and announcements, and
 * how the recovery monitor gets a waiting loop going again. Alice's client runs the loop; other
 * members write through the test homeserver, and a second login of alice stands for her other
 * device, whose receipts and account data come back through sync. The core's read model is polled
 * with eventually because it changes on the loop's side, while the sink shows the order of
 * announcements. To get several changes into one response, a test arms a failure, writes while the
 * loop is parked in its back-off, and then advances the clock.
 */
#include <algorithm>

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "sync_loop_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core {
namespace sync_loop_testing {

// The same fixture, under its own suite name.
class SyncLoopUnreadTest : public SyncLoopTest {};

TEST_F(SyncLoopUnreadTest, TheRecoveryMonitorRestartsAStalledLoopInVirtualTime) {
  auto alice = login("alice", "pw-a");
  // A back-off of a minute, which the monitor cuts short once the homeserver answers.
  hs_->rate_limit("GET", kSync, std::chrono::seconds(60), 1);
  start(alice, /*with_monitor=*/true);
  ASSERT_TRUE(sink_->wait_for("sync_state error"));
  // Both the loop's back-off and the monitor's pause must be on the clock before it moves, or the
  // five seconds would pass without one of them.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 2; }));
  hs_->clear_requests();
  // Five seconds end the monitor's pause but leave 55 of the loop's 60. The first sync that
  // follows can therefore come only from the monitor's probe being answered and the loop being
  // woken.
  clock_.advance(std::chrono::seconds(5));
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto probes = hs_->requests_to("GET", "/_matrix/client/versions");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].header("User-Agent"), "tamsi-messenger-recovery");
  // Had the old back-off stayed on the clock, with no nearer sleeper its 55 seconds would show
  // here. If nothing sleeps at this moment the fallback makes the difference zero, which passes
  // too.
  EXPECT_LT(clock_.next_deadline().value_or(clock_.monotonic_now()) - clock_.monotonic_now(),
            std::chrono::seconds(6))
      << "only the monitor's pause is left";
}

TEST_F(SyncLoopUnreadTest, ThreadRepliesCountAsUnreadAndTheOwnReceiptOfAnotherDeviceClearsThem) {
  auto alice = login("alice", "pw-a");
  auto room = room_of_three(alice);
  // Sent before the loop starts, so the thread's root is already in the room at the first sync and
  // only the replies come as news.
  auto root = hs_->send_text("@bob:localhost", room, "plans for Q3?");
  ASSERT_TRUE(root);
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));

  // Builds a reply in the root's thread with the given m.mentions object pasted in as JSON. The
  // text says @room each time, so what tells the replies apart is the mentions object and the
  // sender's level.
  auto reply = [&](const std::string& sender, const std::string& mentions) {
    auto content = *base::json::parse(R"({"msgtype":"m.text","body":"@room look",
        "m.mentions":)" + mentions + R"(,"m.relates_to":{"rel_type":"m.thread","event_id":")" +
                                      *root + R"("}})");
    auto id = hs_->send_event(sender, room, "m.room.message", content);
    EXPECT_TRUE(id);
    return id.value_or("");
  };
  // Carol's level is 0 and the room mention needs 50, so this reply adds to the unread count but
  // not to the mentions. Bob's at 50 adds to both, giving 2 and 1.
  reply("@carol:localhost", R"({"room":true})");
  auto last = reply("@bob:localhost", R"({"room":true})");
  auto counts = [&] {
    return store::AccountStateTestAccess::write(
        *core_->read_model(), [&](store::ReadModel& m) { return m.thread_unread(room, *root); });
  };
  ASSERT_TRUE(eventually([&] { return counts().unread == 2; }));
  EXPECT_EQ(counts().mentions, 1u) << "only Bob's room mention counts";
  ASSERT_TRUE(sink_->wait_for("threads_updated " + room));
  // At least one, because the two replies may arrive in one response or in two.
  EXPECT_GE(sink_->count("rooms_updated [" + room + "]"), 1u);

  // Alice reads the thread on another device; her receipt comes back through sync.
  auto other_device = login("alice", "pw-a");
  // The receipt names the newest reply and carries the root as its thread_id, so it reads this
  // thread up to its end and takes both replies off the count.
  auto receipt =
      run(other_device->api().json("POST",
                                   "/_matrix/client/v3/rooms/" + mxc::api::segment(room) +
                                       "/receipt/m.read/" + mxc::api::segment(last),
                                   base::json::Value::object({{"thread_id", *root}})));
  ASSERT_TRUE(receipt) << receipt.error().full_message();
  ASSERT_TRUE(eventually([&] { return counts().unread == 0; }));
  EXPECT_EQ(counts().mentions, 0u);
  EXPECT_TRUE(sink_->wait_for("threads_updated " + room, 2));

  // A new reply counts again; a personal mention needs no level.
  reply("@carol:localhost", R"({"user_ids":["@alice:localhost"]})");
  ASSERT_TRUE(eventually([&] { return counts().unread == 1; }));
  EXPECT_EQ(counts().mentions, 1u) << "a personal mention needs no level";
}

// The unread change of a response is announced after its account-data hints and the sync state:
// the room, then its threads.
TEST_F(SyncLoopUnreadTest, AResponsesUnreadChangeIsAnnouncedAfterTheHintsAndTheSyncState) {
  auto alice = login("alice", "pw-a");
  auto other_device = login("alice", "pw-a");
  auto room = room_of_three(alice);
  auto root = hs_->send_text("@bob:localhost", room, "plans for Q3?");
  ASSERT_TRUE(root);
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  // A thread reply and the saved phrases, written while the loop waits in a back-off, arrive in
  // one response.
  hs_->fail_with_error("GET", kSync, 503, "M_UNKNOWN", "busy", 1);
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "still there?"));
  ASSERT_TRUE(sink_->wait_for("sync_state error"));
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  auto content = *base::json::parse(
      R"({"msgtype":"m.text","body":"a reply","m.relates_to":{"rel_type":"m.thread","event_id":")" +
      *root + R"("}})");
  ASSERT_TRUE(hs_->send_event("@bob:localhost", room, "m.room.message", content));
  ASSERT_TRUE(run(other_device->set_global_account_data(
      "tamsi.saved_phrases",
      base::json::Value::object({{"phrases", base::json::Value::array({})}}))));
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(sink_->wait_for("threads_updated " + room));
  auto lines = sink_->lines();
  auto thread = std::find(lines.begin(), lines.end(), "threads_updated " + room);
  // Guards the iterator arithmetic below, which steps back three lines from the thread's
  // announcement.
  ASSERT_GE(thread - lines.begin(), 3);
  EXPECT_EQ(
      std::vector<std::string>(thread - 3, thread + 1),
      (std::vector<std::string>{"saved_phrases_updated @alice:localhost", "sync_state syncing",
                                "rooms_updated [" + room + "]", "threads_updated " + room}));
}

TEST_F(SyncLoopUnreadTest, MentionsInAMutedRoomBecomeMarkersOnlyFromSendersWhoMayMentionTheRoom) {
  auto alice = login("alice", "pw-a");
  auto room = room_of_three(alice);
  // An override rule that matches the room's id and has no actions is how Matrix mutes a room. It
  // is set before the start, so the loop gets it with its first sync.
  auto mute = *base::json::parse(R"({"conditions":[{"kind":"event_match","key":"room_id",
      "pattern":")" + room + R"("}],"actions":[]})");
  ASSERT_TRUE(run(alice->api().json(
      "PUT", "/_matrix/client/v3/pushrules/global/override/" + mxc::api::segment(room), mute)));
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  // The messages may be sent only once the client knows the room as muted; markers are expected
  // for mentions in a muted room, and an earlier message could be judged under the old mode.
  ASSERT_TRUE(eventually([&] {
    auto info = alice->room(testkit::room_id(room));
    return info && info->notification_mode == mxc::RoomNotificationMode::Mute;
  }));

  auto send = [&](const std::string& sender, const std::string& mentions) {
    auto id = hs_->send_event(
        sender, room, "m.room.message",
        *base::json::parse(R"({"msgtype":"m.text","body":"look","m.mentions":)" + mentions + "}"));
    EXPECT_TRUE(id);
    return id.value_or("");
  };
  send("@carol:localhost", R"({"room":true})");
  auto from_bob = send("@bob:localhost", R"({"room":true})");
  // The personal mention goes last on purpose. When its marker is there, Carol's room mention
  // before it has been handled too, so a count of 2 really means that hers was refused.
  auto personal = send("@carol:localhost", R"({"user_ids":["@alice:localhost"]})");
  auto markers = [&] {
    return store::AccountStateTestAccess::write(
        *core_->read_model(), [](store::ReadModel& m) { return m.unread_mention_markers(); });
  };
  ASSERT_TRUE(eventually([&] { return markers().size() == 2; }));
  // Keyed by event id, so the comparison doesn't depend on the order in which the model lists the
  // markers.
  std::map<std::string, UnreadMentionKind> kinds;
  for (const auto& m : markers()) kinds[m.event_id] = m.kind;
  EXPECT_EQ(kinds,
            (std::map<std::string, UnreadMentionKind>{{from_bob, UnreadMentionKind::Room},
                                                      {personal, UnreadMentionKind::Personal}}));
  auto saved_markers = [&] {
    auto now = session::load_unread_mentions(data_);
    // A failed load answers 99, which matches neither the 2 nor the 0 waited for, so an unreadable
    // file can't pass as an empty one.
    return now ? now->size() : 99u;
  };
  EXPECT_TRUE(eventually([&] { return saved_markers() == 2; })) << "saved with the account";

  // A receipt from another device, sent after all three messages, reads them all: its time
  // is later than every marker.
  auto other_device = login("alice", "pw-a");
  // The receipt names Bob's message although Carol's personal mention came after it. That marker
  // goes as well because the receipt's time is compared, not the place of the event it names.
  ASSERT_TRUE(run(other_device->api().json("POST",
                                           "/_matrix/client/v3/rooms/" + mxc::api::segment(room) +
                                               "/receipt/m.read/" + mxc::api::segment(from_bob),
                                           base::json::Value::empty_object())));
  ASSERT_TRUE(eventually([&] { return markers().empty(); }));
  EXPECT_TRUE(eventually([&] { return saved_markers() == 0; }));
  // With no markers left the file itself is gone, not just emptied.
  EXPECT_FALSE(std::filesystem::exists(data_ / "unread-mentions.json"));
}

TEST_F(SyncLoopUnreadTest,
       SavedPhrasesAndFeatureHintsFromAnotherDeviceAreAnnouncedOncePerResponse) {
  auto alice = login("alice", "pw-a");
  auto other_device = login("alice", "pw-a");
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto set = [&](const char* type) {
    ASSERT_TRUE(run(
        other_device->set_global_account_data(type, base::json::Value::object({{"seen", true}}))));
  };
  // A type that merely begins with the saved phrases' type announces nothing.
  set("tamsi.saved_phrases.draft");
  // Two hint types and the phrases, written while the loop waits in a back-off, arrive in one
  // response, which announces each kind once.
  hs_->fail_with_error("GET", kSync, 503, "M_UNKNOWN", "busy", 1);
  set("tamsi.feature_hint.a");
  ASSERT_TRUE(sink_->wait_for("sync_state error"));
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  set("tamsi.feature_hint.b");
  set("tamsi.feature_hint.c");
  set("tamsi.saved_phrases");
  // The one retry now fetches hints b and c and the phrases together.
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(sink_->wait_for("saved_phrases_updated @alice:localhost"));
  // The phrases' line comes first of the three, so the hints and the sync state may still be on
  // their way when it is seen. The tail is compared only after the closing state line.
  ASSERT_TRUE(eventually([&] { return sink_->lines().back() == "sync_state syncing"; }));
  EXPECT_EQ(sink_->count("saved_phrases_updated @alice:localhost"), 1u);
  auto lines = sink_->lines();
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 3, lines.end()),
      (std::vector<std::string>{"saved_phrases_updated @alice:localhost",
                                "feature_hints_updated @alice:localhost", "sync_state syncing"}));
  // Hint a may still reach an open long poll before the failure and be announced alone, which with
  // the line for b and c makes two. If it comes with them there is one. Three would mean b and c
  // were announced separately.
  EXPECT_LE(sink_->count("feature_hints_updated @alice:localhost"), 2u);
}

// The sync handling watches the saved phrases and feature hints only: stars and archive marks
// are read again by the pages when they need them.
TEST_F(SyncLoopUnreadTest, ThreadStarsAndArchivesFromAnotherDeviceAnnounceNothingOfTheirOwn) {
  auto alice = login("alice", "pw-a");
  auto other_device = login("alice", "pw-a");
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto set = [&](const char* type) {
    ASSERT_TRUE(run(other_device->set_global_account_data(
        type, base::json::Value::object({{"threads", base::json::Value::array({})}}))));
  };
  set("tamsi.starred_threads");
  set("tamsi.archived_threads");
  // Phrases sent after them arrive in the same or a later response: by then the marks are seen.
  set("tamsi.saved_phrases");
  ASSERT_TRUE(sink_->wait_for("saved_phrases_updated @alice:localhost"));
  // Looks for the name anywhere in a line, so an announcement is caught whatever room or account
  // follows it.
  for (const auto& line : sink_->lines()) {
    EXPECT_EQ(line.find("thread_marks"), std::string::npos) << line;
  }
}

}  // namespace sync_loop_testing
}  // namespace matrix_core
