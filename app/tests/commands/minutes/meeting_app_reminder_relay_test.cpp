// The meeting-app reminder relay's rhythm: it polls at once and then once a second, skips the
// ticks it missed, and keeps polling when the watcher did not start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>

#include "analytics/analytics.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "app/commands/windows/exit_recording.hpp"
#include "base/runtime/clock.hpp"
#include "shell/fake/fake_app.hpp"
#include "support/log_capture.hpp"

namespace app::commands {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(MeetingAppReminderRelay, TicksOncePerSecondAndSkipsMissedTicks) {
  const base::Clock::MonotonicTime first{};
  struct Case {
    const char* name;
    milliseconds last;
    milliseconds now;
    milliseconds next;
  };
  const Case cases[] = {
      {"the first tick, on time", milliseconds(0), milliseconds(0), milliseconds(1000)},
      {"a tick handled late within its second", milliseconds(3000), milliseconds(3400),
       milliseconds(4000)},
      {"handled when the next one is due", milliseconds(3000), milliseconds(4000),
       milliseconds(4000)},
      {"after a sleep of many seconds", milliseconds(3000), milliseconds(60500),
       milliseconds(61000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_reminder_tick(first, first + c.last, first + c.now), first + c.next);
  }
}

TEST(MeetingAppReminderRelay, KeepsPollingWhenTheWatcherDidNotStart) {
  shell::AppBuilder builder;
  shell::FakeApp app(std::move(builder));
  base::VirtualClock clock;
  auto watcher = std::make_shared<minutes::app_watcher::MeetingAppWatcher>(clock);
  const auto start = clock.monotonic_now();
  asio::io_context io;
  asio::cancellation_signal cancel;
  bool ended = false;
  asio::co_spawn(
      io, relay_meeting_app_reminders(app, watcher, nullptr, clock),
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ended = true; }));
  io.poll();
  EXPECT_FALSE(ended);
  EXPECT_EQ(clock.next_deadline(), start + seconds(1));
  clock.advance(seconds(1));
  io.poll();
  EXPECT_EQ(clock.next_deadline(), start + seconds(2));
  // The machine slept: one tick on waking, then the rhythm goes on.
  clock.advance(milliseconds(10500));
  io.poll();
  EXPECT_FALSE(ended);
  EXPECT_EQ(clock.next_deadline(), start + seconds(12));
  // The relay runs for the life of the process; the case ends it so that nothing of it is left.
  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_TRUE(ended);
}

// A meeting application that quits while nothing is recorded reminds of nothing: the relay passes
// it over with a line that says why.
TEST(MeetingAppReminderRelay, LogsAFilteredActivity) {
  app::testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  shell::AppBuilder builder;
  shell::FakeApp app(std::move(builder));
  base::VirtualClock clock;
  auto watcher = std::make_shared<minutes::app_watcher::MeetingAppWatcher>(clock);
  minutes::app_watcher::NativeCallback report = nullptr;
  ASSERT_TRUE(watcher->start([&](minutes::app_watcher::NativeCallback c) { report = c; }));
  ASSERT_NE(report, nullptr);
  report(2, "us.zoom.xos", "Zoom");
  asio::io_context io;
  asio::cancellation_signal cancel;
  bool ended = false;
  asio::co_spawn(
      io, relay_meeting_app_reminders(app, watcher, nullptr, clock),
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ended = true; }));
  io.poll();
  EXPECT_TRUE(logs.has({"DEBUG", "filtered meeting app reminder", "kind=\"terminated\"",
                        "bundle_id=\"us.zoom.xos\"", "recording_active=false"}))
      << logs.lines_with("meeting app").size();
  EXPECT_TRUE(app.emitted().empty());
  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_TRUE(ended);
}

// A meeting application launched while nothing is recorded: one analytics event with its kind,
// the Minutes window comes up, and 350 ms later the page hears of the activity.
TEST(MeetingAppReminderRelay, RelaysALaunchToAnalyticsTheMinutesWindowAndThePageLater) {
  // The clock and the loop outlive the application, whose analytics manager holds an HTTP
  // client on that loop until the application's state is dropped.
  base::VirtualClock clock;
  asio::io_context io;
  shell::AppBuilder builder;
  shell::FakeApp app(std::move(builder));
  const auto data =
      std::filesystem::temp_directory_path() / ("reminder-relay-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  analytics::AnalyticsManager::Options options;
  options.data_dir = data;
  options.app_version = "1.0.0";
  options.executor = io.get_executor();
  options.clock = &clock;
  auto analytics = std::make_shared<analytics::AnalyticsManager>(
      analytics::AnalyticsManager::new_with_device_metadata(std::move(options)));
  const std::string collector = "https://collector.example/";
  analytics->configure(collector);
  app.manage(analytics);
  auto watcher = std::make_shared<minutes::app_watcher::MeetingAppWatcher>(clock);
  minutes::app_watcher::NativeCallback report = nullptr;
  ASSERT_TRUE(watcher->start([&](minutes::app_watcher::NativeCallback c) { report = c; }));
  ASSERT_NE(report, nullptr);
  report(0, "us.zoom.xos", "Zoom");
  asio::cancellation_signal cancel;
  bool ended = false;
  asio::co_spawn(
      io, relay_meeting_app_reminders(app, watcher, nullptr, clock),
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ended = true; }));
  io.poll();
  app.fake_main_thread().run_pending();
  auto minutes_window = app.fake_window(startup::kMinutesWindowLabel);
  EXPECT_TRUE(minutes_window && minutes_window->is_alive());
  auto events = analytics->load_batch(collector);
  ASSERT_TRUE(events) << events.error().display();
  std::vector<std::string> kinds;
  for (const auto& e : *events) {
    if (e.event_name != "minutes_app_activity") continue;
    auto kind = e.properties.find("kind");
    if (kind != e.properties.end() && kind->second.as_string()) {
      kinds.emplace_back(*kind->second.as_string());
    }
  }
  EXPECT_EQ(kinds, std::vector<std::string>{"launched"});
  auto heard = [&] {
    return std::ranges::count_if(app.emitted(),
                                 [](const auto& e) { return e.event == "minutes-app-activity"; });
  };
  clock.advance(milliseconds(349));
  io.poll();
  EXPECT_EQ(heard(), 0);
  clock.advance(milliseconds(1));
  io.poll();
  EXPECT_EQ(heard(), 1);
  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_TRUE(ended);
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace app::commands
