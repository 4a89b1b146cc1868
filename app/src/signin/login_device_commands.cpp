/*
 * Lists the account's login devices and deletes one, leading the user through whatever
 * authentication the homeserver asks for. A first deletion attempt decides the path: finished, an
 * account management page, or single sign-on, which tries the native session before falling back
 * to a window. Both window paths share watch_window, which polls through a `Look` callback until
 * there is an answer, the user closes the window, or time runs out. Window work is posted to the
 * main thread, and a oneshot channel carries the closing of the window back to the waiting
 * coroutine.
 */
#include "app/signin/login_device_commands.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "app/commands/core/app_state.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/signin/login_device_contract.hpp"
#include "app/signin/native_login_session.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/time.hpp"
#include "base/url/url.hpp"
#include "matrix_core/accounts/devices.hpp"

namespace app::signin {
namespace {

using ipc::Call;
using Done = ipc::Reply<void>;
using matrix_core::CoreError;
using matrix_core::CoreResult;
using matrix_core::MatrixCore;
namespace accounts = matrix_core::accounts;
namespace contract = login_device_contract;

constexpr std::string_view kLog = "app::commands::account_settings";
constexpr std::chrono::seconds kNativeRetryPeriod{30};
// With instant replies, a 500 ms pause over 30 seconds allows about 60 attempts; slow replies make
// it fewer.
constexpr std::chrono::milliseconds kNativeRetryPause{500};
constexpr std::chrono::seconds kSsoCheckPeriod{1};
constexpr std::chrono::seconds kAccountManagementCheckPeriod{2};
constexpr std::chrono::seconds kWindowTimeLimit{300};
constexpr shell::Size kWindowSize{520, 720};
constexpr shell::Size kWindowMinSize{420, 560};

std::unexpected<std::string> failed(const CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

// What one command needs while it waits.
struct Flow {
  // References and a borrowed pointer, nothing owned but the id. The Flow lives in
  // matrix_logout_device's frame, and that coroutine awaits every helper it hands the Flow to, so
  // a `const Flow&` stays valid across their suspensions.
  shell::App& app;
  const MatrixCore* core;
  base::Clock& clock;
  std::string device_id;
};

// One deletion request. Without a session it starts afresh; with one it continues the
// authentication the homeserver already opened. Needing authentication is an outcome here, not an
// error.
base::Task<CoreResult<accounts::DeviceLogoutOutcome>> attempt(const Flow& flow,
                                                              std::optional<std::string> session) {
  auto request = accounts::logout_device(*flow.core, flow.device_id, std::move(session));
  co_return co_await std::move(request);
}

// Tells whether the target device still exists. A failed listing is returned as an error, so it
// cannot be mistaken for a device that is gone.
base::Task<CoreResult<bool>> device_listed(const Flow& flow) {
  auto request = accounts::list_login_devices(*flow.core);
  auto devices = co_await std::move(request);
  if (!devices) co_return std::unexpected(std::move(devices.error()));
  for (const auto& d : *devices) {
    if (d.device_id == flow.device_id) co_return true;
  }
  co_return false;
}

base::Task<CoreResult<void>> open_window(const Flow& flow, std::string url,
                                         UiaWindowClosed closed) {
  shell::App* app = &flow.app;
  // The window is built on the main thread while this coroutine waits for the result. The shared
  // pointer lets the lambda be copied although the sender itself is moved out, which is why the
  // lambda can do its work only once.
  auto open = base::on_main(
      app->main_thread(),
      [app, url, closed = std::make_shared<UiaWindowClosed>(std::move(closed))]() mutable {
        return open_uiaa_window(*app, url, std::move(*closed));
      });
  co_return co_await std::move(open);
}

base::Task<void> close_window(const Flow& flow) {
  shell::App* app = &flow.app;
  auto close = base::on_main(app->main_thread(), [app] { close_uiaa_window(*app); });
  co_await std::move(close);
}

// Why wait_until returned: the time came, or the window is gone.
enum class Woken { Due, Closed };

// Sleeps until `until` unless the window closes first.
base::Task<Woken> wait_until(base::Clock& clock, base::Clock::MonotonicTime until,
                             base::oneshot::Receiver<base::Unit>& closed) {
  // Looked at before the clock, so a closed window wins over a time that is already due. A sender
  // dropped without sending counts as closed too.
  if (auto now = closed.try_recv(); now || now.error() == base::oneshot::TryRecvError::kClosed) {
    co_return Woken::Closed;
  }
  // A time already past returns at once, without arming a timer.
  if (clock.monotonic_now() >= until) co_return Woken::Due;
  auto sleep = clock.sleep_until(until);
  auto signal = closed.recv();
  auto race = base::race(std::move(sleep), std::move(signal));
  auto first = co_await std::move(race);
  // Index 0 is the sleep, because it was passed to the race first; swapping the two arguments
  // would swap the meaning.
  co_return first.index() == 0 ? Woken::Due : Woken::Closed;
}

// One look at how the deletion stands: the command's answer, or none to keep waiting.
using Look = std::function<base::Task<std::optional<Done>>()>;

// Shows `page` in the authentication window and looks every `period`, the first at once, until
// a look answers; the window closed by the user gets one `last_look` (none: cancelled), and
// after five minutes the window is closed and the command times out. Nothing else is looked at
// while a look runs.
base::Task<Done> watch_window(const Flow& flow, std::string page, base::Clock::Duration period,
                              Look look, Look last_look) {
  auto [sender, receiver] = base::oneshot::channel<base::Unit>();
  auto opening = open_window(flow, page, std::move(sender));
  if (auto opened = co_await std::move(opening); !opened) co_return failed(opened.error());
  // Measured after the window has opened, so slow opening does not eat into the user's time.
  const auto deadline = flow.clock.monotonic_now() + kWindowTimeLimit;
  auto next = flow.clock.monotonic_now();
  for (;;) {
    // Waking at the nearer of the two times keeps a long period from overrunning the deadline.
    auto waiting = wait_until(flow.clock, std::min(next, deadline), receiver);
    Woken woken = co_await std::move(waiting);
    if (woken == Woken::Closed) {
      // The user may finish on the page and close it before the next look. This final check tells
      // that success apart from giving up.
      auto last = last_look();
      auto answer = co_await std::move(last);
      if (answer) co_return std::move(*answer);
      co_return failed(CoreError::matrix("device logout authentication cancelled"));
    }
    // Tested before looking, so once the deadline has passed no further look is started.
    if (flow.clock.monotonic_now() >= deadline) {
      auto closing = close_window(flow);
      co_await std::move(closing);
      co_return failed(CoreError::matrix("device logout authentication timed out"));
    }
    auto looking = look();
    if (auto answer = co_await std::move(looking)) co_return std::move(*answer);
    // Advances from the planned time, not from now, so looks that overrun are followed without a
    // pause until the schedule catches up. With a 1 s period and a first look of 2.5 s, the looks
    // planned for 1 s and 2 s are due immediately.
    next += period;
  }
}

// The single sign-on fallback page, with a deletion attempt at every look; the page stays the
// first one while the session is the latest the homeserver gave.
base::Task<Done> sso_window(const Flow& flow, std::string page, std::string session) {
  // The callback is itself a coroutine that reads its captures after suspending, so the closure
  // has to outlive it; watch_window holds it as a parameter for its whole run. `session` belongs
  // to this function's frame, which waits for watch_window to end.
  Look look = [&flow, &session]() -> base::Task<std::optional<Done>> {
    auto trying = attempt(flow, session);
    auto outcome = co_await std::move(trying);
    if (!outcome) co_return failed(outcome.error());  // the window stays
    // Still asking for single sign-on means the user has not finished. The new session is stored
    // for the next attempt, and because both callbacks refer to the same variable, the last look
    // uses it as well.
    if (auto* sso = std::get_if<accounts::DeviceLogoutSsoRequired>(&*outcome)) {
      session = sso->session;
      co_return std::nullopt;
    }
    // Any other outcome ends the wait, so the window is closed before the answer is given, be it
    // success or a changed mode.
    auto closing = close_window(flow);
    co_await std::move(closing);
    if (std::holds_alternative<accounts::DeviceLogoutDone>(*outcome)) co_return Done{};
    co_return failed(CoreError::matrix("device logout authentication mode changed"));
  };
  // Runs once the window has closed, so it closes nothing. Every outcome short of a finished
  // deletion returns none, which watch_window turns into a cancellation.
  Look last_look = [&flow, &session]() -> base::Task<std::optional<Done>> {
    auto trying = attempt(flow, session);
    auto outcome = co_await std::move(trying);
    if (!outcome) co_return failed(outcome.error());
    if (std::holds_alternative<accounts::DeviceLogoutDone>(*outcome)) co_return Done{};
    co_return std::nullopt;
  };
  auto watching = watch_window(flow, std::move(page), kSsoCheckPeriod, look, last_look);
  co_return co_await std::move(watching);
}

// The authorization server's account management page, with a look at the device list.
base::Task<Done> account_management_window(const Flow& flow, std::string page) {
  // The deletion takes place on the remote page, so success is inferred from the device's absence
  // from the list; no deletion request is sent from here.
  Look look = [&flow]() -> base::Task<std::optional<Done>> {
    auto listing = device_listed(flow);
    auto listed = co_await std::move(listing);
    if (!listed) co_return failed(listed.error());  // the window stays
    if (*listed) co_return std::nullopt;
    auto closing = close_window(flow);
    co_await std::move(closing);
    co_return Done{};
  };
  // The same test without closing the window; a device that is still listed makes the command end
  // as cancelled.
  Look last_look = [&flow]() -> base::Task<std::optional<Done>> {
    auto listing = device_listed(flow);
    auto listed = co_await std::move(listing);
    if (!listed) co_return failed(listed.error());
    if (*listed) co_return std::nullopt;
    co_return Done{};
  };
  auto watching =
      watch_window(flow, std::move(page), kAccountManagementCheckPeriod, look, last_look);
  co_return co_await std::move(watching);
}

// After the native sign-in answered the authentication: the deletion is repeated until the
// homeserver takes it, for 30 seconds.
base::Task<Done> retry_after_native(const Flow& flow, std::string session) {
  // The deadline is tested after each attempt, so at least one attempt is made, and the last may
  // finish later than 30 seconds.
  const auto deadline = flow.clock.monotonic_now() + kNativeRetryPeriod;
  for (;;) {
    auto again = attempt(flow, session);
    auto outcome = co_await std::move(again);
    // Only a repeated request for single sign-on is retried; an error from the homeserver ends the
    // command at once.
    if (!outcome) co_return failed(outcome.error());
    if (std::holds_alternative<accounts::DeviceLogoutDone>(*outcome)) co_return Done{};
    if (std::holds_alternative<accounts::DeviceLogoutAccountManagement>(*outcome)) {
      co_return failed(CoreError::matrix("device logout authentication mode changed"));
    }
    // The other outcomes returned above. Each answer's session replaces the previous one, so the
    // next attempt continues from the latest.
    session = std::get<accounts::DeviceLogoutSsoRequired>(*outcome).session;
    if (flow.clock.monotonic_now() >= deadline) {
      co_return failed(CoreError::matrix("device logout authentication timed out"));
    }
    auto pause = flow.clock.sleep_for(kNativeRetryPause);
    co_await std::move(pause);
  }
}

// Native device authentication: true when it answered the homeserver's single sign-on step,
// false when the fallback window must take over.
base::Task<CoreResult<bool>> native_device_authentication(const Flow& flow,
                                                          const std::string& fallback) {
  auto created = NativeLoginSession::create(flow.app);
  if (!created) co_return std::unexpected(std::move(created.error()));
  auto& session = **created;
  // A window that is already closed is a cancellation, reported as an error so that the caller
  // does not go on to open the fallback window.
  if (session.window_closed())
    co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
  session.release_commit_lock();
  auto discovering = session.discover_with_retry(fallback, /*device_auth=*/true);
  auto discovered = co_await std::move(discovering);
  // Failed discovery and an empty result both return false, which selects the fallback window;
  // only the failure is logged. Past this point an error fails the whole command instead.
  if (!discovered) {
    base::log::warn(kLog, "native device authentication is unavailable",
                    {{"error", discovered.error().display()}});
    co_return false;
  }
  if (!*discovered) co_return false;
  auto transaction = **discovered;
  auto opening = session.open_transaction(transaction);
  if (auto opened = co_await std::move(opening); !opened) {
    co_return std::unexpected(std::move(opened.error()));
  }
  auto driving = session.drive_sso_fallback(fallback, transaction);
  auto driven = co_await std::move(driving);
  // Closed whatever the drive returned; its result was kept above and is handed on unchanged
  // afterwards.
  auto closing = session.close_window();
  co_await std::move(closing);
  co_return driven;
}

// Entry point of the deletion. Its coroutine frame holds the call and the Flow until the chosen
// path has answered.
base::Task<Done> matrix_logout_device(std::shared_ptr<Call> call,
                                      contract::LoginDeviceRequest request) {
  auto state = call->state<commands::AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) co_return failed(core.error());
  base::Clock* clock = &base::SystemClock::instance();
  // Managed state may replace the system clock, and every wait and deadline below goes through the
  // clock chosen here.
  if (auto managed = call->app.state<LoginDeviceClock>()) clock = managed->clock;
  Flow flow{call->app, *core, *clock, std::move(request.device_id)};

  // The first attempt carries no session, because none exists until the homeserver asks for
  // authentication.
  auto first = attempt(flow, std::nullopt);
  auto outcome = co_await std::move(first);
  if (!outcome) co_return failed(outcome.error());
  if (std::holds_alternative<accounts::DeviceLogoutDone>(*outcome)) co_return Done{};
  if (auto* page = std::get_if<accounts::DeviceLogoutAccountManagement>(&*outcome)) {
    auto managing = account_management_window(flow, page->url);
    co_return co_await std::move(managing);
  }
  auto sso = std::get<accounts::DeviceLogoutSsoRequired>(std::move(*outcome));
  auto native = native_device_authentication(flow, sso.fallback_url);
  auto answered = co_await std::move(native);
  if (!answered) co_return failed(answered.error());
  // True means the sign-on step was answered, but the device is not deleted yet: the request still
  // has to be repeated with the session. False moves on to the window.
  if (*answered) {
    auto retrying = retry_after_native(flow, sso.session);
    co_return co_await std::move(retrying);
  }
  auto windowed = sso_window(flow, sso.fallback_url, sso.session);
  co_return co_await std::move(windowed);
}

base::Task<ipc::Reply<std::vector<accounts::LoginDevice>>> matrix_get_login_devices(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  auto state = call->state<commands::AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) co_return failed(core.error());
  auto listing = accounts::list_login_devices(**core);
  auto devices = co_await std::move(listing);
  if (!devices) co_return failed(devices.error());
  co_return std::move(*devices);
}

}  // namespace

CoreResult<void> open_uiaa_window(shell::App& app, std::string_view url,
                                  std::optional<UiaWindowClosed> closed) {
  // All authentication windows share one label, so an earlier one is closed first. This comes
  // before the URL checks, so a refused URL still closes the earlier window.
  close_uiaa_window(app);
  auto parsed = base::url::Url::parse(url);
  if (!parsed) {
    return std::unexpected(
        CoreError::invalid_argument("UIAA URL: " + std::string(parsed.error().message())));
  }
  // A remote page of the homeserver or its authorization server, nothing local.
  if (parsed->scheme() != "https" && parsed->scheme() != "http") {
    return std::unexpected(CoreError::invalid_argument("UIAA URL: unsupported scheme " +
                                                       std::string(parsed->scheme())));
  }
  shell::WindowOptions options;
  options.label = std::string(kUiaWindowLabel);
  options.url = shell::WindowUrl::external(parsed->href());
  options.title = settings::ui_text(app, settings::UiText::AuthenticationWindowTitle);
  options.inner_size = kWindowSize;
  options.min_inner_size = kWindowMinSize;
  // Built hidden, so the user does not see it before it has been placed over the main window.
  options.visible = false;
  // The page is confined to this one window; requests to open another are denied.
  options.on_new_window = [](const shell::NavigationRequest&) {
    return shell::NewWindowDecision::Deny;
  };
  options.on_download = [](const shell::DownloadRequest&) { return std::optional<std::string>{}; };
  auto built = app.build_window(std::move(options));
  if (!built)
    return std::unexpected(CoreError::other("open UIAA window: " + built.error().message));
  auto window = *built;
  // On failure the hidden window is destroyed, since otherwise it would remain under the label
  // without the user seeing it.
  if (auto placed = commands::position_at_main_window_center(app, *window); !placed) {
    (void)window->destroy();
    return std::unexpected(CoreError::other("prepare UIAA window: " + placed.error().message));
  }
  // One window can report both CloseRequested and Destroyed, while the sender can be used once.
  // Whichever event comes first takes it out under the lock, and a later one finds nothing. The
  // handler shares ownership, so the slot lives as long as the handler does.
  auto signal = std::make_shared<std::pair<std::mutex, std::optional<UiaWindowClosed>>>();
  signal->second = std::move(closed);
  window->on_event([signal](const shell::WindowEvent& e) {
    if (e.kind != shell::WindowEventKind::CloseRequested &&
        e.kind != shell::WindowEventKind::Destroyed) {
      return;
    }
    std::optional<UiaWindowClosed> sender;
    {
      std::lock_guard lock(signal->first);
      sender = std::exchange(signal->second, std::nullopt);
    }
    // Sent after the lock is released, so a receiver that wakes up is not run under the mutex.
    // With no sender given, closing signals nobody.
    if (sender) (void)sender->send(base::Unit{});
  });
  auto shown = window->show();
  // Focus is tried only when showing worked, and a failure of either is reported the same way.
  if (shown) shown = window->focus();
  if (!shown)
    return std::unexpected(CoreError::other("show UIAA window: " + shown.error().message));
  return {};
}

void close_uiaa_window(shell::App& app) {
  // Does nothing when no such window exists, so callers need not check first. A result from close
  // is discarded.
  if (auto window = app.window(kUiaWindowLabel)) (void)window->close();
}

void register_login_device_commands(ipc::CommandTable& table) {
  // Listing and deletion are registered together under the contract's names; the window helpers
  // above are plain functions, not commands.
  table.add(contract::kGetLoginDevices, matrix_get_login_devices);
  table.add(contract::kLogoutDevice, matrix_logout_device);
}

}  // namespace app::signin
