// A message whose sending keeps failing for a reason that a wait does not mend (the homeserver's
// answers cannot be read) is held back for the user instead of being retried without end, and the
// room's queue runs on; it is still offered for a retry after the application started again, and
// the retry sends it once. A message that meets a homeserver that is away keeps its place in the
// queue and goes out by itself, once, when the homeserver is back.

#include <chrono>
#include <thread>

#include "accounts/accounts_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"

namespace matrix_core::accounts::testing {
namespace {

constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.message/.*";

class SendRecoveryTest : public AccountsFixture {
 protected:
  std::vector<TimelineMessage> stored(const std::string& body) {
    auto all = core_->read_model()->read(
        [&](const store::ReadModel& model) { return model.get_timeline(room_, std::nullopt); });
    std::erase_if(all, [&](const TimelineMessage& m) { return m.body != body; });
    return all;
  }
  // The stored message with this body once it is shown failed and offered for a retry.
  std::optional<TimelineMessage> retryable(const std::string& body) {
    std::optional<TimelineMessage> found;
    matrix_core::testing::eventually([&] {
      auto now = stored(body);
      if (now.size() == 1 && now[0].send_state == MessageSendState::Failed &&
          now[0].send_state_retryable) {
        found = now[0];
      }
      return found.has_value();
    });
    return found;
  }
  bool sent(const std::string& body) {
    return matrix_core::testing::eventually([&] {
      auto now = stored(body);
      return now.size() == 1 && now[0].send_state == MessageSendState::Sent &&
             now[0].event_id.starts_with("$");
    });
  }
  // Whether the send queue holds the message back for the user: failed, with the recovery's
  // marker.
  bool held_back_in_queue(const std::string& body) {
    return matrix_core::testing::eventually([&] {
      auto active = run(core_->active_client());
      auto id = mxc::RoomId::parse(room_);
      if (!active || !id) return false;
      for (const auto& echo : active->client->send_queue().local_echoes(*id)) {
        const auto* text = echo.content.find("body");
        const auto* failed = std::get_if<mxc::EchoSendFailed>(&echo.state);
        if (text && text->as_string() && *text->as_string() == body && failed &&
            failed->error.full_message().find("tamsi-manual-retry:") != std::string::npos) {
          // The marker runs straight into the failure's own text.
          EXPECT_EQ(failed->error.full_message().find("tamsi-manual-retry: "), std::string::npos)
              << failed->error.full_message();
          return true;
        }
      }
      return false;
    });
  }
  void open_room_timeline() {
    auto opened = run([](MatrixCore core, std::string room) -> base::Task<CoreResult<void>> {
      auto inner = co_await core.lock_inner();
      if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
      auto open = inner->ui_services->spawn_timeline_stream(room);
      co_return co_await std::move(open);
    }(*core_, room_));
    ASSERT_TRUE(opened) << opened.error().display();
  }
  bool client_knows_room() {
    return matrix_core::testing::eventually([&] {
      auto active = run(core_->active_client());
      auto id = mxc::RoomId::parse(room_);
      return active && id && active->client->room(*id).has_value();
    });
  }
  TextMessageContentDto text(std::string body) {
    TextMessageContentDto content;
    content.body = std::move(body);
    return content;
  }

  std::string room_;
};

TEST_F(SendRecoveryTest, AHeldBackMessageIsOfferedForRetryAlsoAfterARestartAndSentOnce) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Log"}}));
  ASSERT_TRUE(room) << room.error();
  room_ = *room;
  ASSERT_TRUE(client_knows_room());

  // No attempt's answer can be read: after the queue's attempts the message is held back.
  hs_->fail("PUT", kSendPath, testkit::Fault::respond(200, "not json"), 4);
  auto held = run(client::send_text_message(*core_, room_, text("held back")));
  ASSERT_TRUE(held) << held.error().display();
  ASSERT_TRUE(held_back_in_queue("held back"));
  ASSERT_TRUE(retryable("held back"));
  // The room's queue runs on: the next message goes out.
  auto next = run(client::send_text_message(*core_, room_, text("behind it")));
  ASSERT_TRUE(next) << next.error().display();
  ASSERT_TRUE(sent("behind it"));
  EXPECT_TRUE(retryable("held back"));

  // A new start: the held-back message is still there, offered for a retry.
  open_core();
  ASSERT_TRUE(run(restore_session_with_mode(*core_, SessionRestoreMode::Full)));
  ASSERT_TRUE(client_knows_room());
  open_room_timeline();
  auto again = retryable("held back");
  ASSERT_TRUE(again);
  hs_->clear_requests();
  auto retried = run(client::retry_timeline_message(*core_, room_, again->item_id));
  ASSERT_TRUE(retried) << retried.error().display();
  ASSERT_TRUE(sent("held back"));
  auto puts = hs_->requests_to("PUT", kSendPath);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(stored("held back").size(), 1u);
}

// The homeserver goes away (nothing listens on its port), the app tells the window it is offline,
// a message typed meanwhile fails and is held back; once the homeserver is back and answers a
// sync, the message goes out by itself, once.
TEST_F(SendRecoveryTest, AMessageThatFailedWhileTheServerWasAwayIsSentOnceByItselfWhenItReturns) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Log"}}));
  ASSERT_TRUE(room) << room.error();
  room_ = *room;
  ASSERT_TRUE(client_knows_room());

  hs_->stop();
  ASSERT_TRUE(sink_->wait_for("sync_state offline")) << "the window is not told";
  auto typed = run(client::send_text_message(*core_, room_, text("typed while away")));
  ASSERT_TRUE(typed) << typed.error().display();
  // It waits for the homeserver, not for the user: still on its way, in its place.
  // (Long enough for the queue to have tried twice and met no answer.)
  std::this_thread::sleep_for(std::chrono::seconds(2));
  {
    auto active = run(core_->active_client());
    ASSERT_TRUE(active);
    auto echoes = active->client->send_queue().local_echoes(*mxc::RoomId::parse(room_));
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<mxc::EchoNotSentYet>(echoes[0].state));
    auto shown = stored("typed while away");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].send_state, MessageSendState::Failed);
  }

  sink_->clear();
  hs_->clear_requests();
  ASSERT_TRUE(hs_->restart());
  ASSERT_TRUE(sent("typed while away")) << "not sent by itself once the server was back";
  EXPECT_TRUE(sink_->wait_for("sync_state syncing"));
  // Every request that reached the server was the same transaction: one event.
  auto puts = hs_->requests_to("PUT", kSendPath);
  ASSERT_FALSE(puts.empty());
  for (const auto& put : puts) EXPECT_EQ(put.path, puts.front().path);
  EXPECT_EQ(stored("typed while away").size(), 1u);
  // Nothing is held back any more, also not after a new start.
  open_core();
  ASSERT_TRUE(run(restore_session_with_mode(*core_, SessionRestoreMode::Full)));
  ASSERT_TRUE(client_knows_room());
  auto active = run(core_->active_client());
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->client->send_queue().local_echoes(*mxc::RoomId::parse(room_)).empty());
}

}  // namespace
}  // namespace matrix_core::accounts::testing
