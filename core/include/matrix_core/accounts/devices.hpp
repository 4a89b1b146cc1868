// The account's devices: listing them in display order, ending another device's session (through
// the single sign-on fallback page when the homeserver asks for user-interactive authentication,
// or the authorisation server's account page for OAuth accounts), and naming this device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core::accounts {

struct LoginDevice {
  std::string device_id;
  std::optional<std::string> display_name;
  std::optional<std::uint64_t> last_seen_ts;
  bool is_current = false;
  friend bool operator==(const LoginDevice&, const LoginDevice&) = default;
};

struct DeviceLogoutDone {};
struct DeviceLogoutSsoRequired {
  std::string session;
  std::string fallback_url;
};
struct DeviceLogoutAccountManagement {
  std::string url;
};
using DeviceLogoutOutcome =
    std::variant<DeviceLogoutDone, DeviceLogoutSsoRequired, DeviceLogoutAccountManagement>;

// Current device first, then the seen ones (most recent first), then by id.
void sort_login_devices(std::vector<LoginDevice>& devices);

// "{homeserver}/_matrix/client/v3/auth/m.login.sso/fallback/web?session={session}".
std::string sso_fallback_url(std::string_view homeserver, std::string_view session);

// The session of the first flow the single sign-on page can finish: each of its stages is done
// already or is "m.login.sso", and one of them is. Fails when no flow qualifies or the
// homeserver sent no session.
CoreResult<std::string> sso_session_for_device_logout(const mxc::UiaInfo& response);

base::Task<CoreResult<std::vector<LoginDevice>>> list_login_devices(MatrixCore core);
base::Task<CoreResult<DeviceLogoutOutcome>> logout_device(MatrixCore core, std::string device_id,
                                                          std::optional<std::string> auth_session);
// Sets this device's display name to the core's device name; a failure is only logged.
base::Task<void> ensure_device_display_name(MatrixCore core, std::shared_ptr<mxc::Client> client);

}  // namespace matrix_core::accounts
