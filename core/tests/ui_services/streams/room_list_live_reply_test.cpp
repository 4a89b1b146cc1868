// The room list's preview of an open room in which the user sends a message and someone replies:
// the preview follows the latest message, the own one and then the reply, however the remote
// echo of the own message and the send's answer come in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/json/value.hpp"
#include "base/runtime/spawn.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class RoomListLiveReplyTest : public UiStreamsTest {
 protected:
  // "<sender> | <body>" of the room's preview, for a readable failure.
  std::string preview(const std::string& room) {
    auto s = core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    if (!s) return "<no room>";
    return s->latest_sender.value_or("<none>") + " | " + s->latest_body.value_or("<none>");
  }

  // The account's client and services in the core, as the account's start puts them there: what
  // the page's commands reach.
  void sign_in() {
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      inner->ui_services = services_;
    }());
  }

  // The page marks the open room read whenever a message comes in.
  void mark_read(const std::string& room) {
    auto marked = run(client::mark_room_timeline_as_read(*core_, room));
    EXPECT_TRUE(marked) << marked.error().display();
  }

  void alice_sends(const std::string& room, const std::string& body) {
    auto sent = run(client_->send_queue().send(
        *mxc::RoomId::parse(room), "m.room.message",
        Value::object({{"msgtype", Value("m.text")}, {"body", Value(body)}})));
    ASSERT_TRUE(sent) << sent.error().full_message();
  }
};

TEST_F(RoomListLiveReplyTest, TheReplyReplacesTheOwnMessageInThePreview) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string room = shared_room();
  sync();
  auto timeline = open_timeline(room);
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));

  struct Case {
    const char* name;
    // Whether the remote echo is synced before the send's answer is seen.
    bool echo_before_answer;
  };
  int round = 0;
  for (const Case& c : {Case{"the send answered, then its remote echo", false},
                        Case{"the remote echo synced while the send is on its way", true}}) {
    SCOPED_TRACE(c.name);
    const std::string mine = "Hello bob, the plan is ready " + std::to_string(round);
    const std::string reply = "Thanks alice " + std::to_string(round);
    ++round;
    alice_sends(room, mine);
    if (c.echo_before_answer) {
      ASSERT_TRUE(eventually([&] {
        sync();
        auto m = message_with_body(room, mine);
        return m && m->event_id.starts_with("$");
      }));
    } else {
      ASSERT_TRUE(eventually([&] {
        auto m = message_with_body(room, mine);
        return m && m->send_state == MessageSendState::Sent;
      }));
      sync();
    }
    ASSERT_TRUE(eventually([&] {
      sync();
      return preview(room) == "@alice:localhost | " + mine;
    })) << preview(room);

    ASSERT_TRUE(hs_->send_text("@bob:localhost", room, reply));
    sync();
    ASSERT_TRUE(eventually([&] { return message_with_body(room, reply).has_value(); }));
    EXPECT_TRUE(eventually([&] { return preview(room) == "@bob:localhost | " + reply; }))
        << preview(room);
  }
}

// As in the app: the sync loop runs all along, the page marks the room read as messages come,
// and bob answers a moment after alice's message; in a plain room and in an encrypted one, where
// alice's messages go out encrypted and bob's plain text comes in beside them.
TEST_F(RoomListLiveReplyTest, UnderALiveSyncLoopTheReplyReplacesTheOwnMessage) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string plain = shared_room();
  auto encrypted_room = hs_->create_room(
      "@bob:localhost",
      Value::object(
          {{"name", Value("Launch plan")},
           {"initial_state",
            Value::array({Value::object(
                {{"type", Value("m.room.encryption")},
                 {"state_key", Value("")},
                 {"content", Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")}})}})})}}));
  ASSERT_TRUE(encrypted_room) << encrypted_room.error();
  const std::string encrypted = *encrypted_room;
  ASSERT_TRUE(hs_->invite("@bob:localhost", encrypted, "@alice:localhost"));
  ASSERT_TRUE(hs_->join_room("@alice:localhost", encrypted));
  sync();
  sign_in();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(1000);
  auto loop = base::spawn(
      rt_, client_->sync(settings,
                         [stop](const std::expected<mxc::SyncResult, mxc::Error>&)
                             -> base::Task<mxc::LoopControl> {
                           co_return stop->load() ? mxc::LoopControl::Stop
                                                  : mxc::LoopControl::Continue;
                         }));
  for (const std::string& room : {plain, encrypted}) {
    SCOPED_TRACE(room == plain ? "a plain room" : "an encrypted room");
    auto timeline = open_timeline(room);
    ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string mine = "Hello bob, the plan is ready " + std::to_string(round);
      const std::string reply = "Thanks alice " + std::to_string(round);
      alice_sends(room, mine);
      ASSERT_TRUE(eventually([&] { return preview(room) == "@alice:localhost | " + mine; }))
          << preview(room);
      // Bob answers once her message is on the server: until then his answer may land first
      // (her first message in an encrypted room waits for its room key), and hers is rightly the
      // latest.
      ASSERT_TRUE(eventually([&] {
        auto m = message_with_body(room, mine);
        return m && m->send_state == MessageSendState::Sent;
      }));
      mark_read(room);
      std::this_thread::sleep_for(std::chrono::milliseconds(150 * round));
      ASSERT_TRUE(hs_->send_text("@bob:localhost", room, reply));
      ASSERT_TRUE(eventually([&] { return message_with_body(room, reply).has_value(); }));
      mark_read(room);
      EXPECT_TRUE(eventually([&] { return preview(room) == "@bob:localhost | " + reply; }))
          << preview(room);
    }
  }
  stop->store(true);
  auto joined = run(loop.join());
  EXPECT_TRUE(joined.has_value());
}

}  // namespace
}  // namespace matrix_core::ui_services
