// The UI streams of an account against the test homeserver: alice's client with its room list
// service and UiServices, bob acting through the homeserver, and the recording sink. The room
// list and the main and thread timelines here; sending, the thread list and the streams' ends in
// streams_send_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

TEST_F(UiStreamsTest, TheRoomListFollowsNewRoomsAndDeclaresTheListReadyOnce) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  // An account without rooms: the list is declared complete after the first sync.
  ASSERT_TRUE(eventually([&] {
    return core_->read_model()->read([](const store::ReadModel& m) { return m.room_list_ready; });
  }));
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto room = shared_room();
  sync();
  const std::string room_line = "rooms_updated [" + room + "]";
  ASSERT_TRUE(sink_->wait_for(room_line));
  auto summary =
      core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->name, "Plans");
  // The declaration reaches the sink before the room's line (the flag is read before it is sent):
  // counted now, it is complete; later changes of the list add none.
  const auto ready_lines = sink_->count("rooms_updated []");
  const auto room_lines = sink_->count(room_line);
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "a change of the list"));
  sync();
  ASSERT_TRUE(eventually([&] { return sink_->count(room_line) > room_lines; }));
  EXPECT_EQ(sink_->count("rooms_updated []"), ready_lines) << "the list is declared ready once";
}

TEST_F(UiStreamsTest, TheMainTimelineFollowsMessagesEditsReactionsRedactionsAndThreads) {
  auto room = shared_room();
  sync();
  auto timeline = open_timeline(room);
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));

  auto first = hs_->send_text("@bob:localhost", room, "hello alice");
  ASSERT_TRUE(first);
  sync();
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "hello alice").has_value(); }));
  EXPECT_EQ(message_with_body(room, "hello alice")->event_id, *first);
  EXPECT_FALSE(message_with_body(room, "hello alice")->is_own);

  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("* hello, alice")},
                     {"m.new_content", Value::object({{"msgtype", Value("m.text")},
                                                      {"body", Value("hello, alice")}})},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                     {"event_id", Value(*first)}})}})));
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room, "m.reaction",
      Value::object({{"m.relates_to", Value::object({{"rel_type", Value("m.annotation")},
                                                     {"event_id", Value(*first)},
                                                     {"key", Value("👍")}})}})));
  auto root = hs_->send_text("@alice:localhost", room, "a thread root");
  ASSERT_TRUE(root);
  ASSERT_FALSE(bob_thread_reply(room, *root, "in the thread").empty());
  sync();
  ASSERT_TRUE(eventually([&] {
    auto edited = message_with_body(room, "hello, alice");
    auto thread_root = message_with_body(room, "a thread root");
    return edited && edited->edited && !edited->reactions.empty() && thread_root &&
           thread_root->thread_summary && thread_root->thread_summary->reply_count == 1;
  }));
  auto edited = *message_with_body(room, "hello, alice");
  EXPECT_EQ(edited.reactions.front().key, "👍");
  EXPECT_EQ(edited.reactions.front().sender_ids, (std::vector<std::string>{"@bob:localhost"}));
  EXPECT_FALSE(message_with_body(room, "in the thread")) << "thread replies stay in their thread";

  auto redaction =
      run(client_->redact(*mxc::RoomId::parse(room), *mxc::EventId::parse(*root), "gone"));
  ASSERT_TRUE(redaction) << redaction.error().full_message();
  sync();
  ASSERT_TRUE(eventually([&] { return !message_with_body(room, "a thread root"); }));
}

// A batch that only adds an event is applied and written without a word in the log, whatever
// the level: the stream's lines are for batches that drop or shrink what was shown.
TEST_F(UiStreamsTest, AnAppendingBatchOfTheMainTimelineWritesNoLogLine) {
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services=trace");
  auto room = shared_room();
  sync();
  auto timeline = open_timeline(room);
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "just one more"));
  sync();
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "just one more").has_value(); }));
  EXPECT_EQ(logs.count("main timeline"), 0u);
}

TEST_F(UiStreamsTest, ALimitedSyncIsDetectedAsAGapAndFilledByPaginatingBack) {
  auto room = shared_room();
  sync();
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "before the gap"));
  sync();
  auto timeline = open_timeline(room);
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "before the gap").has_value(); }));
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "burst " + std::to_string(i)));
  }
  auto limited = Value::object(
      {{"room",
        Value::object({{"timeline", Value::object({{"limit", Value(std::uint64_t{5})}})}})}});
  sync(limited);
  // Every message is in the snapshot again: the five of the sync and the 26 older ones the
  // recovery paged back through, with the one from before the gap.
  ASSERT_TRUE(eventually([&] {
    return message_with_body(room, "burst 0") && message_with_body(room, "burst 29") &&
           message_with_body(room, "before the gap");
  }));
  EXPECT_TRUE(eventually([&] {
    return !matrix_core::testing::main_gap_recovery_pending(*services_, room);
  })) << "the gap record goes once its events are back";
}

// Opening a thread that is open already builds nothing: the same timeline stays registered and
// the homeserver is not asked for the thread again.
TEST_F(UiStreamsTest, OpeningAnOpenThreadAgainBuildsNoSecondTimeline) {
  auto room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "the plan");
  ASSERT_TRUE(root);
  bob_thread_reply(room, *root, "first reply");
  sync();
  auto first = open_thread_timeline(room, *root);
  ASSERT_TRUE(first);
  ASSERT_TRUE(eventually([&] {
    return !core_->read_model()
                ->read([&](const store::ReadModel& m) {
                  return m.get_thread_timeline(room, *root, std::nullopt);
                })
                .empty();
  }));
  hs_->clear_requests();
  auto again = run(services_->spawn_thread_timeline_stream(room, *root));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(matrix_core::testing::thread_timeline(*services_, room, *root), first);
  EXPECT_EQ(services_->thread_timelines.size(), 1u);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/relations/.*").empty());
}

TEST_F(UiStreamsTest, AThreadTimelineKeepsItsEarlierRepliesAcrossALimitedSync) {
  auto room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "the plan");
  ASSERT_TRUE(root);
  auto reply = [&](const std::string& body) { bob_thread_reply(room, *root, body); };
  reply("first reply");
  reply("second reply");
  sync();
  ASSERT_TRUE(open_thread_timeline(room, *root));
  auto bodies = [&] {
    auto messages = core_->read_model()->read([&](const store::ReadModel& m) {
      return m.get_thread_timeline(room, *root, std::nullopt);
    });
    std::set<std::string> out;
    for (const auto& m : messages) out.insert(m.body);
    return out;
  };
  ASSERT_TRUE(eventually([&] { return bodies().contains("second reply"); }));
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "chatter " + std::to_string(i)));
  }
  reply("third reply");
  auto limited = Value::object(
      {{"room",
        Value::object({{"timeline", Value::object({{"limit", Value(std::uint64_t{5})}})}})}});
  sync(limited);
  ASSERT_TRUE(eventually([&] {
    auto b = bodies();
    return b.contains("first reply") && b.contains("second reply") && b.contains("third reply");
  }));
  EXPECT_TRUE(eventually([&] {
    return matrix_core::testing::thread_gap_recoveries(*services_) == 0;
  })) << "no recovery record is left behind";
}

}  // namespace
}  // namespace matrix_core::ui_services
