// Single sign-on in the core: the start prepares the account folder and its store, builds the
// client, makes a random state and answers the homeserver's single sign-on address, keeping the
// rest as the pending login; the completion checks the callback against it, exchanges the login
// token for a Matrix session, saves that session and makes the account active.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core::accounts {

// The native sign-in window's token: 0 active, 1 cancelled, 2 committing. Each change is one
// compare-and-swap from 0, so exactly one of cancel and commit wins.
class NativeLoginCancellation {
 public:
  static constexpr std::uint8_t kActive = 0;
  static constexpr std::uint8_t kCancelled = 1;
  static constexpr std::uint8_t kCommitting = 2;
  // Whether the token went from active to `to`; `seen` gets the value found.
  bool transition(std::uint8_t to, std::uint8_t* seen = nullptr) {
    std::uint8_t expected = kActive;
    bool done = value_.compare_exchange_strong(expected, to);
    if (seen) *seen = expected;
    return done;
  }
  std::uint8_t load() const { return value_.load(); }

 private:
  std::atomic<std::uint8_t> value_{kActive};
};

struct SsoLoginStart {
  std::string authorization_url;
  std::string state;
};

// The homeserver's single sign-on start for `redirect`, in the path generation its versions name:
// v3 from version 1.1 on, r0 before.
base::Task<std::expected<std::string, mxc::Error>> sso_login_address(
    std::shared_ptr<mxc::Client> client, std::string redirect);

base::Task<CoreResult<SsoLoginStart>> start_sso_login(MatrixCore core, std::string homeserver,
                                                      std::string redirect_url, bool new_account);

base::Task<CoreResult<LoginStateDto>> complete_oidc_login_with_cancellation_and_hook(
    MatrixCore core, std::string callback_url, std::optional<std::string> sso_logout_url,
    std::shared_ptr<NativeLoginCancellation> cancellation, std::function<void()> hook);

}  // namespace matrix_core::accounts
