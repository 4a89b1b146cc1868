/*
 * Opens and closes the one window in which the user reauthorizes with an upstream, and confines
 * that window to an agreed set of addresses. A request is first turned into an
 * UpstreamReauthNavigation, which holds the start page, the callback path and the extra origins.
 * The window's hooks then ask that policy about each navigation and each finished page load.
 * Progress reaches the rest of the app as two events, one when the callback page has loaded and
 * one when the window is destroyed. The command coroutines move this work onto the main thread and
 * pass its result back.
 */
#include "app/commands/account_keys/upstream_reauth_window.hpp"

#include <algorithm>
#include <memory>

#include "app/commands/account_keys/upstream_contract.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/events/events.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/on_main.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using Done = ipc::Reply<void>;
namespace contract = upstream_contract;
using matrix_core::CoreError;

// Has no leading slash, so whatever precedes it in the path, slash included, is kept as the prefix
// of the callback path.
constexpr std::string_view kReauthSuffix = "upstream/tamsione/reauth";
constexpr std::size_t kMaxOrigins = 8;
constexpr shell::Size kInnerSize{480, 720};
constexpr shell::Size kMinInnerSize{400, 560};

// Serializes the error to a JSON error object, because the error side of Done is a string.
std::unexpected<std::string> failure(CoreError error) {
  return std::unexpected(ipc::error_object_json(error));
}

// Prefixes the shell's message with the step that failed, giving for example "show reauthorization
// window: " followed by that message.
std::unexpected<std::string> shell_failure(std::string_view step, const shell::Error& error) {
  return failure(CoreError::other(std::string(step) + ": " + error.message));
}


// Shows it, leaves the minimised state and focuses it; each failure is ignored.
void bring_forward(shell::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.focus();
}

// Must run on the main thread; open_window sees to that. Nothing is created until both the url and
// the origins have been accepted.
Done matrix_open_upstream_reauthorization_window(
    Call& call, const contract::UpstreamReauthWindowRequest& request) {
  auto url = base::url::Url::parse(request.authorize_url);
  if (!url) {
    return failure(
        CoreError::invalid_argument("reauthorization url: " + std::string(url.error().message())));
  }
  // Checked before looking for an open window, so a bad request is answered with an error even
  // when a window could have been focused.
  auto policy = UpstreamReauthNavigation::create(*url, request.allowed_origins);
  if (!policy) return failure(policy.error());

  shell::App& app = call.app;
  // The label identifies the window, so there is at most one. An open window keeps its page and
  // the policy it was built with; the new request's url is not loaded into it.
  if (auto existing = app.window(kUpstreamReauthLabel)) {
    (void)existing->unminimize();
    bring_forward(*existing);
    return {};
  }
  // The navigation and page load hooks run long after this function has returned, so they share
  // ownership of the policy, which is const and cannot change under them.
  auto shared = std::make_shared<const UpstreamReauthNavigation>(std::move(*policy));
  shell::WindowOptions options;
  options.label = std::string(kUpstreamReauthLabel);
  options.url = shell::WindowUrl::external(url->href());
  options.title = "Tovra";
  options.inner_size = kInnerSize;
  options.min_inner_size = kMinInnerSize;
  // Stays hidden until it has been positioned below, so that the user does not see it jump.
  options.visible = false;
  options.ephemeral = false;
  // A url that does not parse is denied, just like one the policy refuses.
  options.on_navigation = [shared](const shell::NavigationRequest& request) {
    auto target = base::url::Url::parse(request.url);
    return target && shared->allows(*target) ? shell::NavigationDecision::Allow
                                             : shell::NavigationDecision::Deny;
  };
  // The policy is attached to this window alone, so a page may not open another one that would
  // escape it.
  options.on_new_window = [](const shell::NavigationRequest&) {
    return shell::NewWindowDecision::Deny;
  };
  options.on_download = [](const shell::DownloadRequest&) { return std::optional<std::string>(); };
  // Holds app by reference, as the event handler below does, so the app must outlive the window.
  // Loads that have only started are skipped: the event means that the callback page has finished
  // loading.
  options.on_page_load = [&app, shared](const shell::PageLoad& load) {
    if (!load.finished) return;
    auto loaded = base::url::Url::parse(load.url);
    if (loaded && shared->is_callback(*loaded)) {
      (void)app.emit(events::kUpstreamReauthCallbackLoaded, "null");
    }
  };
  auto built = app.build_window(std::move(options));
  if (!built) return shell_failure("open upstream reauthorization window", built.error());
  shell::Window& window = **built;
  // Attached before the window is shown. It reacts to destruction whatever led to it, so listeners
  // need not tell a user's close from the close command.
  window.on_event([&app](const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::Destroyed) {
      (void)app.emit(events::kUpstreamReauthWindowClosed, "null");
    }
  });
  if (auto r = commands::position_at_main_window_center(app, window); !r) {
    return shell_failure("position reauthorization window", r.error());
  }
  if (auto r = window.show(); !r) return shell_failure("show reauthorization window", r.error());
  if (auto r = window.focus(); !r) return shell_failure("focus reauthorization window", r.error());
  return {};
}

// Succeeds when no window is open, so it can be called repeatedly.
Done matrix_close_upstream_reauthorization_window(Call& call) {
  if (auto window = call.app.window(kUpstreamReauthLabel)) {
    if (auto r = window->destroy(); !r) {
      return shell_failure("close reauthorization window", r.error());
    }
  }
  return {};
}

// Window work runs on the main thread, where the shell's windows live.
base::Task<Done> open_window(std::shared_ptr<Call> call,
                             contract::UpstreamReauthWindowRequest request) {
  // The lambda owns the request and a share of the call, so both stay alive until the main thread
  // has run it.
  auto run = base::on_main(call->app.main_thread(), [call, request = std::move(request)] {
    return matrix_open_upstream_reauthorization_window(*call, request);
  });
  co_return co_await std::move(run);
}

// Takes no arguments from the caller; the fixed label is enough to find the window.
base::Task<Done> close_window(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto run = base::on_main(call->app.main_thread(),
                           [call] { return matrix_close_upstream_reauthorization_window(*call); });
  co_return co_await std::move(run);
}

}  // namespace

// The base test for start page, origins and visited urls alike. Credentials are refused since a
// user name before the host can make an address look like another one.
bool is_https_without_credentials(const base::url::Url& url) {
  return url.scheme() == "https" && url.has_host() && !url.hostname().empty() &&
         !url.has_credentials();
}

// The only checks on the request's addresses are here; allows and is_callback rely on
// authorize_url_ and origins_ having passed them.
matrix_core::CoreResult<UpstreamReauthNavigation> UpstreamReauthNavigation::create(
    base::url::Url authorize_url, const std::vector<std::string>& allowed_origins) {
  if (!is_https_without_credentials(authorize_url)) {
    return std::unexpected(CoreError::invalid_argument(
        "reauthorization url must be an https address without credentials"));
  }
  std::string_view path = authorize_url.pathname();
  if (!path.ends_with(kReauthSuffix)) {
    return std::unexpected(
        CoreError::invalid_argument("reauthorization url is not a reauthorization page"));
  }
  // Counts entries before duplicates are dropped, so nine copies of one origin are refused
  // although they would reduce to one. An empty list is refused too.
  if (allowed_origins.empty() || allowed_origins.size() > kMaxOrigins) {
    return std::unexpected(CoreError::invalid_argument("invalid reauthorization origins"));
  }
  std::vector<base::url::Origin> origins;
  for (const auto& text : allowed_origins) {
    auto origin = base::url::Url::parse(text);
    if (!origin) {
      return std::unexpected(CoreError::invalid_argument("reauthorization origin: " +
                                                         std::string(origin.error().message())));
    }
    // An entry must be a bare origin: an empty path or "/" passes, while "/login", a query or a
    // fragment is refused instead of being silently cut off.
    if (!is_https_without_credentials(*origin) || origin->query() || origin->fragment() ||
        (!origin->pathname().empty() && origin->pathname() != "/")) {
      return std::unexpected(CoreError::invalid_argument("invalid reauthorization origin"));
    }
    // Compares parsed origins, not text, so entries that differ only by a trailing slash collapse
    // into one. A linear search is enough for at most eight.
    auto tuple = origin->origin();
    if (std::ranges::find(origins, tuple) == origins.end()) origins.push_back(std::move(tuple));
  }
  // Swaps the suffix for the callback tail and keeps the prefix: a 29-character path made of
  // "/api/" and the 24-character suffix keeps its first 5 characters. This must come before
  // authorize_url is moved, as path still views it.
  std::string callback = std::string(path.substr(0, path.size() - kReauthSuffix.size())) +
                         "upstream/tamsione/callback";
  return UpstreamReauthNavigation(std::move(authorize_url), std::move(callback),
                                  std::move(origins));
}

// On the start page's own origin just two paths pass, the start page and the callback, even if
// that origin is also listed. On the other listed origins every path passes. Queries are not
// compared, but a fragment is refused.
bool UpstreamReauthNavigation::allows(const base::url::Url& url) const {
  if (!is_https_without_credentials(url) || url.fragment()) return false;
  if (url.origin() == authorize_url_.origin()) {
    return url.pathname() == authorize_url_.pathname() || url.pathname() == callback_path_;
  }
  return std::ranges::find(origins_, url.origin()) != origins_.end();
}

// Stricter than allows: a matching path on one of the other allowed origins does not count as the
// callback.
bool UpstreamReauthNavigation::is_callback(const base::url::Url& url) const {
  if (!is_https_without_credentials(url) || url.fragment()) return false;
  return url.origin() == authorize_url_.origin() && url.pathname() == callback_path_;
}

void register_upstream_reauth_window_commands(ipc::CommandTable& table) {
  table.add(contract::kOpenUpstreamReauthorizationWindow, open_window);
  table.add(contract::kCloseUpstreamReauthorizationWindow, close_window);
}

}  // namespace app::commands
