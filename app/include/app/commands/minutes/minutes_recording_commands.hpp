#pragma once
// The recording commands of the Minutes window: start, pause, resume, stop and discard the one
// recording, read its state, probe, list, switch and mute the sources; the meeting-app reminder
// settings and the reminders themselves; the exit confirmation, the detail page's events and the
// log folder.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "minutes/coordinator/meeting_app_watcher.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes/realtime/controller.hpp"
#include "minutes/service/minutes_session.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The application's coordinator (made on first use, on the sound-server capture). Making it
// also makes it the recording that a quit asks about and shuts down.
std::shared_ptr<minutes::coordinator::MinutesCoordinator> minutes_coordinator(shell::App& app);
// The application's realtime transcription controller (made on first use), reading the
// coordinator's capture through the frame tap they share.
std::shared_ptr<minutes::realtime::RealtimeAsrController> realtime_controller(shell::App& app);
// The active Minutes Native session with the context it was taken under, for the commands that
// call the minutes service; the minutes error object otherwise.
struct ActiveMinutesSession {
  minutes::MinutesSessionContext context;
  minutes::MinutesNativeSession session;
};
base::Task<std::expected<ActiveMinutesSession, minutes::MinutesCommandError>> active_minutes_session(
    shell::App& app);
// "invalid argument: invalid Minutes <name>" unless `value` is a minutes identifier.
std::optional<minutes::MinutesCommandError> invalid_minutes_identifier(std::string_view value,
                                                                       std::string_view name);

// The application's meeting-app watcher (made on first use, not started).
std::shared_ptr<minutes::app_watcher::MeetingAppWatcher> meeting_app_watcher(shell::App& app);

// Loads the signed-in account's reminder settings into the watcher (the defaults without an
// account or stored settings); a store or value that cannot be read is logged and changes nothing.
void reload_app_reminder_settings(shell::App& app);

// The set-up of the recording side: the coordinator, the reminder settings, the watcher and the
// reminder task that polls it once a second.
void start_minutes_recording_services(shell::App& app);

// The meeting-app reminder relay: polls the watcher on every tick of `clock` (at once, then once
// per kReminderPollPeriod) and relays what it returns, until the process ends; it runs also when
// the watcher did not start.
inline constexpr std::chrono::seconds kReminderPollPeriod{1};
base::Task<void> relay_meeting_app_reminders(
    shell::App& app, std::shared_ptr<minutes::app_watcher::MeetingAppWatcher> watcher,
    std::shared_ptr<minutes::coordinator::MinutesCoordinator> recording, base::Clock& clock);
// The tick after `last` of a relay whose first tick was `first`, at `now`: one period on, or,
// when the ticks in between were missed, the first one after `now` in the same rhythm.
base::Clock::MonotonicTime next_reminder_tick(base::Clock::MonotonicTime first,
                                              base::Clock::MonotonicTime last,
                                              base::Clock::MonotonicTime now);

void register_minutes_recording_commands(ipc::CommandTable& table);
// The meeting-app reminder settings' commands, registered with the recording's.
void register_minutes_reminder_commands(ipc::CommandTable& table);
// minutes_start_realtime_session, minutes_stop_realtime_session, minutes_get_realtime_state.
void register_minutes_realtime_commands(ipc::CommandTable& table);

}  // namespace app::commands
