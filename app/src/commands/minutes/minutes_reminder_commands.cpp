// The meeting-app reminders: their settings' commands, the task that brings the Minutes window
// forward when a meeting application starts, and the services' start.

#include <fmt/format.h>

#include <asio/any_io_executor.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analytics/analytics.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "app/commands/minutes/minutes_recording_contract.hpp"
#include "app/commands/windows/minutes_window.hpp"
#include "app/events/events.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/settings.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace rc = minutes_recording_contract;
using matrix_core::CoreError;
using minutes::coordinator::MinutesCoordinator;

constexpr std::string_view kReminderSettingsKey = "minutesAppReminderSettings";

std::optional<std::string> active_account_id(const AppState& state) {
  auto core = state.running_core();
  if (!core) return std::nullopt;
  auto accounts = (*core)->accounts();
  if (!accounts) return std::nullopt;
  for (const auto& account : *accounts) {
    if (account.is_active && !account.id.empty()) return account.id;
  }
  return std::nullopt;
}

using ReminderSettingsReply = ipc::Reply<minutes::records::MeetingAppReminderSettings>;

base::Task<ReminderSettingsReply> minutes_get_app_reminder_settings(std::shared_ptr<Call> call,
                                                                    ipc::NoArgs) {
  co_return meeting_app_watcher(call->app)->settings();
}

base::Task<ReminderSettingsReply> minutes_set_app_reminder_settings(
    std::shared_ptr<Call> call, rc::ReminderSettingsRequest given) {
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  const std::string account = active_account_id(**state).value_or("");
  auto encoded = base::json::parse(base::json::to_json(given.settings));
  if (!encoded) {
    co_return std::unexpected(ipc::error_object_json(CoreError::storage(
        fmt::format("encode minutes app reminder settings: {}", encoded.error().message))));
  }
  auto storing = base::blocking([&app = call->app, account, value = *encoded] {
    return settings::write_minutes_app_reminder_settings(app, account, value);
  });
  auto stored = co_await std::move(storing);
  if (!stored) co_return std::unexpected(ipc::error_object_json(stored.error()));
  auto watcher = meeting_app_watcher(call->app);
  watcher->set_settings(std::move(given.settings));
  rc::ReminderSettingsChanged changed{watcher->settings()};
  // The payload goes out as a JSON value, as the store keeps it: keys in ascending byte order.
  const std::string payload = base::json::to_json(changed);
  auto sorted = base::json::parse(payload);
  (void)call->app.emit(events::kMinutesAppReminderSettingsChanged,
                       sorted ? sorted->to_string() : payload);
  co_return std::move(changed.settings);
}

base::Task<ipc::Reply<void>> minutes_ignore_app_reminder(std::shared_ptr<Call> call,
                                                         rc::IgnoreReminderRequest given) {
  meeting_app_watcher(call->app)->ignore(std::move(given.bundle_id));
  co_return ipc::Reply<void>{};
}

// ---- the reminder task ----

constexpr auto kActivityDelay = std::chrono::milliseconds(350);

base::Task<void> emit_activity_later(shell::App& app, base::Clock& clock,
                                     minutes::app_watcher::MeetingAppActivity activity) {
  co_await clock.sleep_for(kActivityDelay);
  (void)app.emit(events::kMinutesAppActivity, minutes::app_watcher::activity_json(activity));
}

void focus_minutes_window(shell::App& app) {
  app.main_thread().post([&app] {
    if (auto shown = show_minutes_window_with_payload(app, std::nullopt); !shown) {
      base::log::warn(base::log::targets::kApp, "failed to focus Minutes window for app reminder",
                      {{"error", shown.error().display()}});
    }
  });
}

// The delayed events run as tasks of their own on `executor` (the relay's), on the relay's clock.
void relay_activities(shell::App& app, minutes::app_watcher::MeetingAppWatcher& watcher,
                      const std::shared_ptr<MinutesCoordinator>& recording, base::Clock& clock,
                      const asio::any_io_executor& executor) {
  for (auto& activity : watcher.poll()) {
    const bool recording_active = recording && recording->is_active();
    if (!minutes::app_watcher::reminds(activity.kind, recording_active)) {
      base::log::debug(base::log::targets::kApp, "filtered meeting app reminder",
                       {{"kind", minutes::app_watcher::activity_kind_text(activity.kind)},
                        {"bundle_id", activity.bundle_id},
                        {"recording_active", recording_active}});
      continue;
    }
    if (auto analytics = app.state<analytics::AnalyticsManager>()) {
      analytics->track("minutes_app_activity",
                       {{"kind", base::json::Value(std::string(
                                     minutes::app_watcher::activity_kind_text(activity.kind)))}});
    }
    focus_minutes_window(app);
    base::spawn(executor, emit_activity_later(app, clock, std::move(activity))).detach();
  }
}

}  // namespace

base::Clock::MonotonicTime next_reminder_tick(base::Clock::MonotonicTime first,
                                              base::Clock::MonotonicTime last,
                                              base::Clock::MonotonicTime now) {
  auto next = last + kReminderPollPeriod;
  if (next >= now) return next;
  // Ticks missed while the machine slept are skipped: the next one keeps the first one's rhythm.
  const auto missed = (now - first) / kReminderPollPeriod;
  return first + (missed + 1) * kReminderPollPeriod;
}

base::Task<void> relay_meeting_app_reminders(
    shell::App& app, std::shared_ptr<minutes::app_watcher::MeetingAppWatcher> watcher,
    std::shared_ptr<MinutesCoordinator> recording, base::Clock& clock) {
  // A watcher that did not start reports nothing; the relay polls all the same.
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  const auto first = clock.monotonic_now();
  auto tick = first;
  for (;;) {
    co_await clock.sleep_until(tick);
    relay_activities(app, *watcher, recording, clock, executor);
    tick = next_reminder_tick(first, tick, clock.monotonic_now());
  }
}

namespace {

// The reminder task lives as long as the application that it reminds in.
struct ReminderTask {
  explicit ReminderTask(base::JoinHandle<void> t) : task(std::move(t)) {}
  ~ReminderTask() { task.abort(); }
  base::JoinHandle<void> task;
};

}  // namespace

namespace {

std::expected<minutes::records::MeetingAppReminderSettings, std::string> read_reminder_settings(
    std::string_view text) {
  auto value = base::json::parse(text);
  if (!value) return std::unexpected(value.error().message);
  auto settings = base::json::from_value<minutes::records::MeetingAppReminderSettings>(*value);
  if (!settings) return std::unexpected(settings.error().message);
  return std::move(*settings);
}

}  // namespace

void reload_app_reminder_settings(shell::App& app) {
  auto watcher = meeting_app_watcher(app);
  auto state = app.state<AppState>();
  const std::optional<std::string> account = state ? active_account_id(*state) : std::nullopt;
  if (!account) {
    watcher->set_settings(minutes::records::default_meeting_app_reminder_settings());
    return;
  }
  auto store = settings::open_store(app);
  if (!store) {
    base::log::warn(base::log::targets::kApp, "failed to reload minutes app reminder settings",
                    {{"error", store.error().display()}});
    return;
  }
  auto stored = (*store)->get(fmt::format("{}:{}", kReminderSettingsKey, *account));
  if (!stored) stored = (*store)->get(std::string(kReminderSettingsKey));
  if (!stored) {
    watcher->set_settings(minutes::records::default_meeting_app_reminder_settings());
    return;
  }
  auto decoded = read_reminder_settings(*stored);
  if (!decoded) {
    base::log::warn(base::log::targets::kApp, "failed to reload minutes app reminder settings",
                    {{"error", "decode minutes app reminder settings: " + decoded.error()}});
    return;
  }
  watcher->set_settings(std::move(*decoded));
}

void start_minutes_recording_services(shell::App& app) {
  auto recording = minutes_coordinator(app);
  reload_app_reminder_settings(app);
  auto watcher = meeting_app_watcher(app);
  if (auto started = watcher->start(); !started) {
    // Without the watcher the reminder relay finds no activity; nothing else depends on it.
    base::log::debug(base::log::targets::kApp, "minutes app watcher did not start",
                     {{"error", started.error()}});
  }
  if (auto runtime = app.state<base::Runtime>()) {
    (void)app.manage(std::make_shared<ReminderTask>(base::spawn(
        *runtime,
        relay_meeting_app_reminders(app, watcher, recording, base::SystemClock::instance()))));
  }
}
void register_minutes_reminder_commands(ipc::CommandTable& table) {
  table.add(rc::kGetReminderSettings, minutes_get_app_reminder_settings);
  table.add(rc::kSetReminderSettings, minutes_set_app_reminder_settings);
  table.add(rc::kIgnoreReminder, minutes_ignore_app_reminder);
}

}  // namespace app::commands
