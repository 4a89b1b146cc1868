// The engine the application holds: each part made once, at its first use; the realtime
// transcription only with a runtime, its sessions reading the recording's part files; dropping
// the sessions drops their playback grants.
#include <gtest/gtest.h>

#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "eventually.hpp"
#include "minutes/engine/minutes_engine.hpp"
#include "minutes/realtime/controller.hpp"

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

// The capture writes the microphone's part file; a realtime session reads what it gains, even
// while its service cannot be reached (the audio then waits in the session's send buffer).
TEST(MinutesEngine, TheRealtimeSessionsReadTheRecordingsPartFiles) {
  const auto dir = std::filesystem::temp_directory_path() / ("minutes-engine-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  {
    MinutesEngine::Options options;
    options.executor = [&]() -> std::optional<asio::any_io_executor> { return io.get_executor(); };
    MinutesEngine engine(std::move(options));
    auto realtime = engine.realtime();
    ASSERT_TRUE(realtime);
    ASSERT_TRUE(realtime->start("m-1", "s-1", "ws://127.0.0.1:1/realtime", dir, false, std::nullopt, {}).has_value());
    std::string pcm(3200, '\0');
    for (std::size_t i = 0; i < pcm.size(); i += 2) pcm[i + 1] = (i / 2) % 32 < 16 ? 0x0B : static_cast<char>(0xF5);
    std::ofstream(dir / "microphone.part.pcm", std::ios::binary) << pcm;
    EXPECT_TRUE(minutes::testing::eventually([&] { return realtime->state().value().buffered_bytes > 0; }));
    (void)realtime->stop();
  }
  work.reset();
  io.stop();
  runner.join();
  std::filesystem::remove_all(dir);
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
