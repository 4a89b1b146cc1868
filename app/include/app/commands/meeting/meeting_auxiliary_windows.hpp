#pragma once
// The meeting window's two auxiliary windows (the invitee picker and the member invitation
// window) follow the meeting window's always-on-top pin, so that they never disappear behind it.

#include <string_view>

#include "shell/api/app.hpp"

namespace app::commands {

inline constexpr std::string_view kMeetingInviteePickerLabel = "meeting-invitee-picker";
inline constexpr std::string_view kMeetingMemberInviteLabel = "meeting-member-invite";

// Sets the window's always-on-top flag when the window is open; a window that is not open is
// skipped, a failure is logged. Callable from any thread: the change runs on the main thread.
void sync_meeting_auxiliary_window_always_on_top(shell::App& app, std::string_view label,
                                                 bool always_on_top);

// Both auxiliary windows, the invitee picker first, as the meeting window's pin changes.
void sync_meeting_auxiliary_windows_always_on_top(shell::App& app, bool always_on_top);

}  // namespace app::commands
