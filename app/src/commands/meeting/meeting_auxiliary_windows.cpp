/*
 * Applies the always-on-top setting to the two auxiliary meeting windows, running the window call
 * at once on the main thread or posting it there from another thread. A failure is logged and
 * never reaches the caller.
 */
#include "app/commands/meeting/meeting_auxiliary_windows.hpp"

#include <string>

#include "base/log/log.hpp"

namespace app::commands {
namespace {

constexpr std::string_view kLog = "app::meeting";

void apply(shell::App& app, const std::string& label, bool always_on_top) {
  auto window = app.window(label);
  // A window that is not open is skipped silently.
  if (!window) return;
  if (auto r = window->set_always_on_top(always_on_top); !r) {
    base::log::warn(kLog, "failed to sync Meeting auxiliary window always-on-top",
                    {{"error", r.error().message}, {"label", label}});
  }
}

}  // namespace

void sync_meeting_auxiliary_window_always_on_top(shell::App& app, std::string_view label,
                                                 bool always_on_top) {
  // The posted task may run after the caller's view has expired, so it captures this copy.
  std::string owned(label);
  if (app.main_thread().is_main_thread()) {
    apply(app, owned, always_on_top);
    return;
  }
  app.main_thread().post([&app, owned, always_on_top] { apply(app, owned, always_on_top); });
}

void sync_meeting_auxiliary_windows_always_on_top(shell::App& app, bool always_on_top) {
  sync_meeting_auxiliary_window_always_on_top(app, kMeetingInviteePickerLabel, always_on_top);
  sync_meeting_auxiliary_window_always_on_top(app, kMeetingMemberInviteLabel, always_on_top);
}

}  // namespace app::commands
