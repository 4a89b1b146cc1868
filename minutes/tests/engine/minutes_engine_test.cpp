// The engine the application holds: each part made once, at its first use; the realtime
// transcription only with a runtime; dropping the sessions drops their playback grants.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "minutes/engine/minutes_engine.hpp"

namespace minutes {
namespace {

TEST(MinutesEngine, EachPartIsMadeOnceAtItsFirstUse) {
  int told = 0;
  MinutesEngine::Options options;
  options.coordinator_made = [&](const std::shared_ptr<coordinator::MinutesCoordinator>& made) {
    EXPECT_TRUE(made);
    ++told;
  };
  MinutesEngine engine(std::move(options));
  EXPECT_EQ(engine.made_coordinator(), nullptr);
  auto first = engine.coordinator();
  ASSERT_TRUE(first);
  EXPECT_EQ(engine.coordinator(), first);
  EXPECT_EQ(engine.made_coordinator(), first);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(engine.meeting_app_watcher(), engine.meeting_app_watcher());
  EXPECT_EQ(engine.playback_tokens(), engine.playback_tokens());
  // Copies of the sessions share one set of slots and one operation lock.
  auto held = engine.sessions().operation_lock().try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(engine.sessions().operation_lock().try_lock());
}

TEST(MinutesEngine, TheRealtimeTranscriptionWaitsForARuntime) {
  asio::io_context io;
  bool running = false;
  MinutesEngine::Options options;
  options.executor = [&]() -> std::optional<asio::any_io_executor> {
    if (!running) return std::nullopt;
    return io.get_executor();
  };
  MinutesEngine engine(std::move(options));
  EXPECT_EQ(engine.realtime(), nullptr);
  EXPECT_EQ(engine.made_realtime(), nullptr);
  running = true;
  auto made = engine.realtime();
  ASSERT_TRUE(made);
  EXPECT_EQ(engine.realtime(), made);
  EXPECT_EQ(engine.made_realtime(), made);
}

TEST(MinutesEngine, DroppingTheSessionsDropsTheirPlaybackGrants) {
  MinutesEngine engine({});
  MinutesNativeSession session;
  session.access_token = "token";
  session.identity.subject = "sub-1";
  session.identity.workspace_id = "ws-1";
  session.workspace_platform = "wexel";
  auto issued = engine.playback_tokens()->issue("m-1", session);
  ASSERT_TRUE(issued) << issued.error().display();
  ASSERT_TRUE(engine.playback_tokens()->resolve(*issued, "m-1", session));
  engine.clear_sessions();
  EXPECT_FALSE(engine.playback_tokens()->resolve(*issued, "m-1", session));
}

}  // namespace
}  // namespace minutes
