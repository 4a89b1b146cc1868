// The summaries of saved threads the read model does not hold: built from the root event and the
// cached replies, with the names of the root's and the latest reply's senders resolved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/ui_facade/thread_marks.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using streams_testing::UiStreamsTest;

// Bob's thread: Carol replied first, Bob last. Only the root's and the latest reply's senders
// are resolved; Carol's first reply keeps no name.
TEST_F(UiStreamsTest, ASavedThreadResolvesOnlyItsRootAndLatestSenders) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  const std::string room = shared_room();
  ASSERT_TRUE(hs_->invite("@bob:localhost", room, "@carol:localhost"));
  ASSERT_TRUE(hs_->join_room("@carol:localhost", room));
  auto root = hs_->send_text("@bob:localhost", room, "a thread root");
  ASSERT_TRUE(root) << root.error();
  auto thread_reply = [&](const char* sender, const char* body) {
    auto sent = hs_->send_event(
        sender, room, "m.room.message",
        base::json::Value::object(
            {{"msgtype", base::json::Value("m.text")},
             {"body", base::json::Value(body)},
             {"m.relates_to", base::json::Value::object({{"rel_type", base::json::Value("m.thread")},
                                                         {"event_id", base::json::Value(*root)}})}}));
    ASSERT_TRUE(sent) << sent.error();
  };
  thread_reply("@carol:localhost", "first");
  thread_reply("@bob:localhost", "latest");
  sync();
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());

  auto loaded = run(client::load_detached_thread_summaries(*core_, room, {*root}, "starred"));
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->size(), 1u);
  const RoomThreadSummary& summary = loaded->front();
  EXPECT_EQ(summary.root_sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_EQ(summary.root_sender_display_name, std::optional<std::string>("Bob"));
  EXPECT_EQ(summary.latest_sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_EQ(summary.latest_sender_display_name, std::optional<std::string>("Bob"));
  EXPECT_EQ(summary.first_reply_sender, std::optional<std::string>("@carol:localhost"));
  EXPECT_EQ(summary.first_reply_sender_display_name, std::nullopt);

  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
    inner->client.reset();
  }());
}

}  // namespace
}  // namespace matrix_core::ui_services
