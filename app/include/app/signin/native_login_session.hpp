#pragma once
// One native sign-in: the isolated sign-in window ("auth-native-login"), the transaction shown in
// it, the cancellation token and the HTTP client. It obtains a transaction from the sign-in
// service (retrying while the service cannot be reached and the window is open), polls it until
// the user has signed in, completes it and follows the completion's redirects to the app's
// callback address; a page that does not load, a rejected or expired transaction or a failed
// completion restarts the sign-in with a fresh transaction in the same window.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/runtime/oneshot.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/accounts/native_login_client.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::signin {

using accounts_begin_result = matrix_core::accounts::NativeLoginBegin;

// The authorization link of a single sign-on fallback page and its "redirect_uri": the one https
// link with response_type "code", a client_id and an https redirect_uri; none when no link or two
// different ones qualify.
std::optional<std::pair<std::string, std::string>> sso_fallback_authorization(
    std::string_view html);

inline constexpr std::string_view kNativeLoginWindowLabel = "auth-native-login";
inline constexpr std::string_view kNativeLoginShellPage = "native-login-shell.html";

namespace native_login {
// Asks the shell to close the native sign-in window, when one is open: the window may refuse (a
// login being committed), and a failed request is ignored. On the main thread.
void close(shell::App& app);
}  // namespace native_login

struct NativeLoginCompletion {
  std::string callback_url;
  std::string logout_url;
  std::shared_ptr<matrix_core::accounts::NativeLoginCancellation> cancellation;
};

// The retries of one sign-in run while its native window is open. A failed start is tried again
// after 1 s, then 2 s (the delay doubles, to at most 10 s), and the third failure in a row gives
// up. A failed commit restarts the sign-in, and the third gives up; a restart counts start
// failures afresh but keeps the delay.
class SignInRetries {
 public:
  // The wait before the next start, or none when the sign-in gives up.
  std::optional<std::chrono::milliseconds> start_failed();
  // True when the sign-in starts again, false when it gives up.
  bool commit_failed();
  int start_failures() const { return start_failures_; }
  int commit_failures() const { return commit_failures_; }

 private:
  std::chrono::milliseconds delay_{1000};
  int start_failures_ = 0;
  int commit_failures_ = 0;
};

class NativeLoginSession {
 public:
  using Transaction = std::shared_ptr<const matrix_core::accounts::NativeLoginTransaction>;
  template <class T>
  using Result = matrix_core::CoreResult<T>;

  // `ca_file` replaces the system's roots for the service's TLS (test servers).
  static Result<std::unique_ptr<NativeLoginSession>> create(
      shell::App& app, std::optional<std::filesystem::path> ca_file = std::nullopt);

  // Opens the window at `address` (an app page or an https address), or navigates it there.
  base::Task<Result<void>> show_window(std::string address);
  // Forgets the window and closes it with native_login::close.
  base::Task<void> close_window();
  // Whether the user closed the window (the session then forgets it).
  bool window_closed();
  bool has_window() const { return window_ != nullptr; }
  // Waits `delay` unless the user closes the window first (false, and the window is forgotten).
  // Without a closing signal there is no wait: true while the window is known.
  base::Task<bool> wait_unless_closed(std::chrono::milliseconds delay);
  Result<void> install_transaction(Transaction transaction);
  // Installs the transaction and shows its page. On a failure the transaction is cancelled at
  // the service and the window is closed.
  base::Task<Result<void>> open_transaction(Transaction transaction);
  // Takes a transaction the discovery found: LoginCancelled when the user closed the window
  // meanwhile (the transaction is cancelled at the service), else `open_transaction`.
  base::Task<Result<void>> take_transaction(Transaction transaction);
  void release_commit_lock();
  Result<std::shared_ptr<matrix_core::accounts::NativeLoginCancellation>> current_cancellation();

  // A transaction, none (no native sign-in is offered), or the error. With `device_auth` the
  // start is the homeserver's single sign-on fallback page of a user-interactive authentication,
  // whose authorization link is followed, and whose "redirect_uri" goes into the transaction.
  base::Task<Result<std::optional<Transaction>>> discover_with_retry(std::string start_url,
                                                                     bool device_auth = false);
  // The device-authentication variant of drive: true when the homeserver finished the
  // authentication step, false when the native sign-in is no longer offered.
  base::Task<Result<bool>> drive_sso_fallback(std::string fallback_url, Transaction transaction);
  // The completion, none (no longer offered; the window is closed), or the error.
  base::Task<Result<std::optional<NativeLoginCompletion>>> drive(std::string start_url,
                                                                 Transaction transaction,
                                                                 std::string expected_callback);

  // Whether the window's navigation to `url` is allowed now.
  bool allows_navigation(std::string_view url);

  NativeLoginSession(shell::App& app,
                     std::shared_ptr<matrix_core::accounts::NativeLoginClient> client);

 private:
  struct Shared {
    std::mutex mu;
    Transaction transaction;
    std::shared_ptr<matrix_core::accounts::NativeLoginCancellation> cancellation =
        std::make_shared<matrix_core::accounts::NativeLoginCancellation>();
  };
  // The sender of one window's closing signal, held by that window's event handler.
  struct ClosingSlot {
    std::mutex mu;
    std::optional<base::oneshot::Sender<base::Unit>> sender;
  };
  base::Task<Result<void>> open_window(std::string address);
  base::Task<std::expected<std::string, std::string>> complete(Transaction transaction,
                                                               std::string expected_callback);
  base::Task<std::expected<void, std::string>> complete_device_auth(Transaction transaction);
  base::Task<accounts_begin_result> discover_fallback(std::string fallback_url);

  shell::App& app_;
  std::shared_ptr<matrix_core::accounts::NativeLoginClient> client_;
  std::string language_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<shell::Window> window_;
  std::optional<base::oneshot::Receiver<base::Unit>> closing_;
};

}  // namespace app::signin
