// The UI streams of an account against the test homeserver, continued: local echoes and send
// failures. The thread list and the end of a room's streams and of all of them with the
// session in streams_end_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;
namespace fx = matrix_core::testing;

TEST_F(UiStreamsTest, LocalEchoesAppearAndTurnIntoSentItems) {
  auto room = shared_room();
  sync();
  auto timeline = open_timeline(room);
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
  auto sent = run(client_->send_queue().send(
      *mxc::RoomId::parse(room), "m.room.message",
      Value::object({{"msgtype", Value("m.text")}, {"body", Value("on its way")}})));
  ASSERT_TRUE(sent) << sent.error().full_message();
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "on its way");
    return m && m->is_own && m->local_origin;
  })) << "the local echo is shown at once";
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "on its way");
    return m && !m->event_id.empty();
  }));
  sync();
  ASSERT_TRUE(eventually([&] {
    std::size_t n = 0;
    for (const auto& m : messages(room)) n += m.body == "on its way";
    auto m = message_with_body(room, "on its way");
    return n == 1 && m && m->event_id.starts_with("$");
  })) << "the remote echo replaces the local one, without a double";
}

// A send into a thread marks it as taken part in: the mark is kept for the thread event handler,
// and the room and its threads are announced once; a main-timeline send marks nothing.
TEST_F(UiStreamsTest, AThreadSendMarksTheThreadOnceAndAMainSendMarksNothing) {
  auto room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "the plan");
  ASSERT_TRUE(root);
  sync();
  auto main = open_timeline(room);
  auto thread = open_thread_timeline(room, *root);
  ASSERT_TRUE(main && thread);
  auto info = services_->room(room);
  ASSERT_TRUE(info) << info.error().display();
  auto marked = [&] {
    return services_->participated_thread_marks->with([&](const TextPairSet& marks) {
      return marks.contains(TextPair{room, *root});
    });
  };
  const std::string text = R"({"msgtype":"m.text","body":"in the room"})";
  auto sent = run(send_message_content(*services_, TimelineKey::main(room), main, *info, text));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_FALSE(marked());
  EXPECT_EQ(sink_->count("threads_updated " + room), 0u);

  const std::string reply = R"({"msgtype":"m.text","body":"in the thread","m.relates_to":{)"
                            R"("rel_type":"m.thread","event_id":")" +
                            *root + R"("}})";
  const auto key = TimelineKey::thread(room, *root);
  sent = run(send_message_content(*services_, key, thread, *info, reply));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_TRUE(marked());
  EXPECT_EQ(sink_->count("threads_updated " + room), 1u);
  sent = run(send_message_content(*services_, key, thread, *info, reply));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(sink_->count("threads_updated " + room), 1u) << "a thread already marked";
}

// Every send asks for a snapshot of its timeline: here no stream follows the timeline, so only
// that request brings the echo into the read model.
TEST_F(UiStreamsTest, ASendWritesASnapshotOfItsTimelineEvenWhenItsEchoIsFound) {
  auto room = shared_room();
  sync();
  auto built = run(mxc::ui::Timeline::build(client_, *mxc::RoomId::parse(room)));
  ASSERT_TRUE(built) << built.error().full_message();
  services_->timelines[room] = *built;
  auto info = services_->room(room);
  ASSERT_TRUE(info) << info.error().display();
  const std::string text = R"({"msgtype":"m.text","body":"written by the send"})";
  auto sent = run(send_message_content(*services_, TimelineKey::main(room), *built, *info, text));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_FALSE(sent->starts_with("local:")) << "the echo is in the timeline";
  EXPECT_TRUE(eventually([&] { return message_with_body(room, "written by the send").has_value(); }));
}

// Content that is no JSON is refused before anything is queued, with the reader's whole text.
TEST_F(UiStreamsTest, ContentThatIsNoJsonIsRefusedWithWhereReadingStopped) {
  auto room = shared_room();
  sync();
  auto timeline = open_timeline(room);
  auto info = services_->room(room);
  ASSERT_TRUE(info) << info.error().display();
  auto sent = run(send_message_content(*services_, TimelineKey::main(room), timeline, *info,
                                       R"({"msgtype":"m.text","body":)"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), CoreError::Kind::Other);
  EXPECT_EQ(sent.error().text(),
            "deserialize local echo content: EOF while parsing a value at line 1 column 27");
  EXPECT_TRUE(client_->send_queue().local_echoes(*mxc::RoomId::parse(room)).empty());
}

TEST_F(UiStreamsTest, APassingSendFailureWaitsAndTheRoomsQueueGoesOnByItself) {
  auto room = shared_room();
  sync();
  fx::follow_send_queue_recovery(*services_);
  auto timeline = open_timeline(room);
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
  // The homeserver asks the client to slow down, again and again: a refusal that passes.
  hs_->fail("PUT", ".*/send/.*",
            testkit::Fault::respond(
                429, R"({"errcode":"M_LIMIT_EXCEEDED","error":"slow down","retry_after_ms":1})"),
            100);
  auto queued = run(client_->send_queue().send(
      *mxc::RoomId::parse(room), "m.room.message",
      Value::object({{"msgtype", Value("m.text")}, {"body", Value("stuck")}})));
  ASSERT_TRUE(queued);
  ASSERT_TRUE(hs_->wait_for_requests("PUT", ".*/send/.*", 3, std::chrono::seconds(30)));
  // Waiting, not set aside: nothing is offered for a retry and the room's queue stays on.
  auto waiting = message_with_body(room, "stuck");
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(waiting->send_state_retryable);
  EXPECT_TRUE(client_->send_queue().is_room_enabled(*mxc::RoomId::parse(room)));
  // The server answers again: the message goes without anyone retrying it.
  hs_->clear_faults();
  sync();
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "stuck");
    return m && m->event_id.starts_with("$");
  }));
}

}  // namespace
}  // namespace matrix_core::ui_services
