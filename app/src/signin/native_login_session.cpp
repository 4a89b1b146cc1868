// The sign-in window of the native login: opening, showing and closing it, and the state the
// window's navigation checks read. The transaction's drive is in native_login_drive.cpp.
#include "app/signin/native_login_session.hpp"

#include "app/commands/core/app_state.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/context/capabilities.hpp"
#include "app/settings/settings.hpp"
#include "app/window_entry/window_entry.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/time.hpp"
#include "base/url/url.hpp"

namespace app::signin {
namespace {

using matrix_core::CoreError;
using matrix_core::accounts::NativeLoginCancellation;
namespace accounts = matrix_core::accounts;

// Opens links to other https sites through window.open (which the window hands to the browser).
constexpr std::string_view kExternalLinkScript = R"js((() => {
  if (window.top !== window || window.__messengerExternalLinkClicks) return;
  window.__messengerExternalLinkClicks = true;
  const open = window.open;
  const external = (href) => {
    try {
      const url = new URL(href, window.location.href);
      return url.protocol === 'https:' && url.host && !url.username && !url.password &&
             url.origin !== window.location.origin;
    } catch (e) { return false; }
  };
  const onClick = (event) => {
    if (!event.isTrusted || event.defaultPrevented) return;
    if (event.type === 'click' && event.button !== 0) return;
    if (event.type === 'auxclick' && event.button !== 1) return;
    const anchor = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!anchor || anchor.hasAttribute('download')) return;
    const target = (anchor.getAttribute('target') || '').toLowerCase();
    if (target !== '' && target !== '_blank' && target !== '_self') return;
    if (!external(anchor.href)) return;
    event.preventDefault();
    open.call(window, new URL(anchor.href, window.location.href).href, '_blank');
  };
  document.addEventListener('click', onClick, true);
  document.addEventListener('auxclick', onClick, true);
})();)js";


}  // namespace

NativeLoginSession::NativeLoginSession(shell::App& app,
                                       std::shared_ptr<accounts::NativeLoginClient> client)
    : app_(app), client_(std::move(client)) {
  // The sign-in pages speak the app's own language (its setting, else the system's), whatever
  // the process environment says.
  auto language = settings::resolve_language(app);
  language_ = language && *language == "en" ? "en" : "zh";
}

NativeLoginSession::Result<std::unique_ptr<NativeLoginSession>> NativeLoginSession::create(
    shell::App& app, std::optional<std::filesystem::path> ca_file) {
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return std::unexpected(CoreError::other("Unable to prepare native login"));
  auto client = accounts::NativeLoginClient::create(runtime->executor(), std::move(ca_file));
  if (!client) return std::unexpected(CoreError::other("Unable to prepare native login"));
  return std::make_unique<NativeLoginSession>(app, std::move(*client));
}

bool NativeLoginSession::allows_navigation(std::string_view text) {
  auto url = base::url::Url::parse(text);
  if (!url) return false;
  std::lock_guard lock(shared_->mu);
  const auto& t = shared_->transaction;
  if (!t) {
    return window_entry::is_app_origin_url(*url) &&
           url->pathname() == "/" + std::string(kNativeLoginShellPage) && !url->query() &&
           !url->fragment() && !url->has_credentials();
  }
  // The transaction's rule alone decides: its own pages (the homeserver's authorisation and
  // login-transaction pages, the callback's hand-off with exactly its query), its upstream
  // issuer's and the outside providers' sign-in pages.
  return accounts::allows_navigation(*t, *url);
}

base::Task<NativeLoginSession::Result<void>> NativeLoginSession::open_window(std::string address) {
  // Each window has a closing slot of its own: a late event of a window of before never ends
  // the wait on this one.
  auto [sender, receiver] = base::oneshot::channel<base::Unit>();
  auto slot = std::make_shared<ClosingSlot>();
  slot->sender.emplace(std::move(sender));
  shell::WindowOptions options;
  options.label = std::string(kNativeLoginWindowLabel);
  options.url = address.find("://") == std::string::npos ? shell::WindowUrl::app(address)
                                                         : shell::WindowUrl::external(address);
  options.title = "Tovra App";
  options.inner_size = {520, 660};
  options.min_inner_size = shell::Size{520, 660};
  options.max_inner_size = shell::Size{520, 660};
  options.resizable = false;
  options.visible = false;
  options.ephemeral = true;
  options.devtools = false;
  options.init_scripts = {std::string(kExternalLinkScript)};
  // Its links follow the script above alone: the shell's own link handling asks the app over
  // IPC, which this window may not use.
  options.intercept_external_links = false;
  options.on_navigation = [this](const shell::NavigationRequest& r) {
    return allows_navigation(r.url) ? shell::NavigationDecision::Allow
                                    : shell::NavigationDecision::Deny;
  };
  // Never a window of its own: a link the page may open goes to the system's browser.
  options.on_new_window = external_links::external_new_window_handler(app_);
  options.on_download = [](const shell::DownloadRequest&) { return std::optional<std::string>{}; };

  auto shared = shared_;
  shell::App* app = &app_;
  auto build = [app, shared, slot, options = std::move(options)]() mutable
      -> std::expected<std::shared_ptr<shell::Window>, std::string> {
    auto built = app->build_window(std::move(options));
    if (!built) return std::unexpected(std::string("Unable to open the sign-in window"));
    auto window = *built;
    if (auto state = app->state<commands::AppState>()) state->sign_in_window_opened.store(true);
    window->on_event([shared, slot](const shell::WindowEvent& e) {
      if (e.kind != shell::WindowEventKind::CloseRequested &&
          e.kind != shell::WindowEventKind::Destroyed) {
        return;
      }
      std::lock_guard lock(shared->mu);
      std::uint8_t seen = 0;
      shared->cancellation->transition(NativeLoginCancellation::kCancelled, &seen);
      // A login being committed cannot be cancelled by closing its window.
      if (e.kind == shell::WindowEventKind::CloseRequested &&
          seen == NativeLoginCancellation::kCommitting) {
        e.prevent_close();
        return;
      }
      std::optional<base::oneshot::Sender<base::Unit>> sender;
      {
        std::lock_guard slot_lock(slot->mu);
        sender = std::exchange(slot->sender, std::nullopt);
      }
      if (sender) (void)sender->send(base::Unit{});
    });
    // Over the main window, as the other windows that open above it.
    auto placed = commands::position_at_main_window_center(*app, *window);
    if (placed) placed = window->show();
    if (placed) placed = window->unminimize();
    if (placed) placed = window->focus();
    if (!placed) {
      (void)window->destroy();
      return std::unexpected(std::string("Unable to show the sign-in window"));
    }
    return window;
  };
  auto on_main = base::on_main(app_.main_thread(), std::move(build));
  auto opened = co_await std::move(on_main);
  if (!opened) {
    std::lock_guard lock(slot->mu);
    slot->sender.reset();
    co_return std::unexpected(CoreError::other(opened.error()));
  }
  window_ = std::move(*opened);
  closing_.emplace(std::move(receiver));
  co_return Result<void>{};
}

base::Task<NativeLoginSession::Result<void>> NativeLoginSession::show_window(std::string address) {
  if (!window_) {
    auto open = open_window(std::move(address));
    co_return co_await std::move(open);
  }
  auto window = window_;
  auto go = [window, address] { return window->navigate(shell::WindowUrl::external(address)); };
  auto on_main = base::on_main(app_.main_thread(), std::move(go));
  auto moved = co_await std::move(on_main);
  if (!moved) {
    co_return std::unexpected(
        CoreError::other("Unable to reopen the sign-in window: " + moved.error().message));
  }
  co_return Result<void>{};
}

namespace native_login {

void close(shell::App& app) {
  if (auto window = app.window(kNativeLoginWindowLabel)) (void)window->close();
}

}  // namespace native_login

base::Task<void> NativeLoginSession::close_window() {
  // The session forgets the window first: its closing is no longer the user's cancellation.
  closing_.reset();
  window_.reset();
  auto close = [app = &app_] { native_login::close(*app); };
  auto on_main = base::on_main(app_.main_thread(), std::move(close));
  co_await std::move(on_main);
}

base::Task<bool> NativeLoginSession::wait_unless_closed(std::chrono::milliseconds delay) {
  if (!closing_) co_return window_ != nullptr;
  auto wait = base::sleep(delay);
  auto closed = closing_->recv();
  auto race = base::race(std::move(wait), std::move(closed));
  auto first = co_await std::move(race);
  if (first.index() == 0) co_return true;
  window_.reset();
  closing_.reset();
  co_return false;
}

bool NativeLoginSession::window_closed() {
  if (!closing_) return false;
  auto got = closing_->try_recv();
  if (!got && got.error() == base::oneshot::TryRecvError::kEmpty) return false;
  closing_.reset();
  window_.reset();
  return true;
}

NativeLoginSession::Result<void> NativeLoginSession::install_transaction(Transaction transaction) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->transaction = std::move(transaction);
  }
  release_commit_lock();
  return {};
}

base::Task<NativeLoginSession::Result<void>> NativeLoginSession::open_transaction(
    Transaction transaction) {
  if (auto installed = install_transaction(transaction); !installed) {
    auto cancel = accounts::send_authorized_request(client_, *transaction);
    co_await std::move(cancel);
    auto closing = close_window();
    co_await std::move(closing);
    co_return std::unexpected(std::move(installed.error()));
  }
  auto showing = show_window(transaction->page_url);
  if (auto shown = co_await std::move(showing); !shown) {
    auto cancel = accounts::send_authorized_request(client_, *transaction);
    co_await std::move(cancel);
    auto closing = close_window();
    co_await std::move(closing);
    co_return std::unexpected(std::move(shown.error()));
  }
  co_return Result<void>{};
}

base::Task<NativeLoginSession::Result<void>> NativeLoginSession::take_transaction(
    Transaction transaction) {
  if (window_closed()) {
    // The outcome of the cancel request does not change the answer.
    auto cancel = accounts::send_authorized_request(client_, *transaction);
    co_await std::move(cancel);
    co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
  }
  auto open = open_transaction(std::move(transaction));
  co_return co_await std::move(open);
}

void NativeLoginSession::release_commit_lock() {
  std::lock_guard lock(shared_->mu);
  shared_->cancellation = std::make_shared<NativeLoginCancellation>();
}

NativeLoginSession::Result<std::shared_ptr<NativeLoginCancellation>>
NativeLoginSession::current_cancellation() {
  std::lock_guard lock(shared_->mu);
  return shared_->cancellation;
}

}  // namespace app::signin
