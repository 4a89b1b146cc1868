#pragma once
// The account's devices: `matrix_get_login_devices` lists them (the current device first, then
// the most recently seen), `matrix_logout_device` signs another one out.
//
// The homeserver usually asks for user-interactive authentication before it deletes a device.
// When it offers single sign-on for it, the native sign-in answers it where it can; otherwise
// the homeserver's single sign-on fallback page is shown in the authentication window
// ("uiaa-auth") and the deletion is retried every second until it goes through, the user closes
// the window or five minutes pass. Accounts of an OAuth authorization server end the device on
// that server's account management page, shown in the same window, watched every two seconds.
// At most one authentication window exists: opening one closes an earlier one.

#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/oneshot.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::signin {

inline constexpr std::string_view kUiaWindowLabel = "uiaa-auth";

// The clock of the waits (a virtual one in tests); the system clock when none is managed.
struct LoginDeviceClock {
  base::Clock* clock = &base::SystemClock::instance();
};

// Fires once when the authentication window is asked to close or is destroyed.
using UiaWindowClosed = base::oneshot::Sender<base::Unit>;

// Call on the main thread. Closes an earlier authentication window, then opens one at `url`
// (http or https) centred over the main window. Failures: InvalidArgument "UIAA URL: {}"; Other
// "open UIAA window: {}", "prepare UIAA window: {}", "show UIAA window: {}".
matrix_core::CoreResult<void> open_uiaa_window(shell::App& app, std::string_view url,
                                               std::optional<UiaWindowClosed> closed);
// Call on the main thread; closes the authentication window if there is one.
void close_uiaa_window(shell::App& app);

void register_login_device_commands(ipc::CommandTable& table);

}  // namespace app::signin
