/*
 * Routes links handed to the application: OAuth callbacks go to the login or logout slot, and the
 * scheme's own links are sorted by host name into meeting joins, meeting callbacks and room
 * navigation. Links arrive either from the launch list or through `deliver`, and both paths end in
 * handle_deep_link. `deliver` finds the slots in managed state, so register_deep_link_handler has
 * to run before it. Malformed links are logged and dropped, and nothing is reported back to the
 * sender.
 */
#include "app/signin/deep_links.hpp"

#include "app/commands/meeting/meeting_window.hpp"
#include "app/ipc_codecs/shell_payloads.hpp"
#include "app/signin/startup_login.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "mxc/types/ids.hpp"

namespace app::deep_links {
namespace {

constexpr std::string_view kTarget = base::log::targets::kApp;

// The handler as managed state, so that the shell's callback can find it.
struct Handler {
  std::shared_ptr<commands::OAuthCallbackSlot> login;
  std::shared_ptr<commands::OAuthCallbackSlot> logout;
};

// Credentials, a port or a fragment have no meaning in these links, so their presence refuses the
// link instead of being ignored.
bool plain_shape(const base::url::Url& url) {
  return url.username().empty() && url.password().empty() && !url.port_number() && !url.fragment();
}

std::vector<base::url::FormPair> pairs_of(const base::url::Url& url) {
  if (!url.query()) return {};
  return base::url::form_urlencoded_parse(*url.query());
}

// "" when the link is a valid meeting join link; the refusal otherwise.
std::string check_meeting_link(const base::url::Url& url) {
  if (!plain_shape(url) || (url.pathname() != "/join" && url.pathname() != "/join/")) {
    return "unsupported Meeting deeplink URL shape";
  }
  bool seen = false;
  // Strict on purpose of the check: one foreign parameter or a second join_url refuses the whole
  // link. The value itself is not examined here.
  for (const auto& [name, value] : pairs_of(url)) {
    if (name != "join_url") return "unsupported Meeting deeplink parameter: " + name;
    if (seen) return "duplicate Meeting deeplink parameter: join_url";
    seen = true;
  }
  if (!seen) return "missing Meeting deeplink join_url";
  return {};
}

void open_room(shell::App& app, const base::url::Url& url) {
  // Returns nothing, so each check below can log its refusal and leave the function in one
  // statement.
  auto refuse = [](std::string error) {
    base::log::warn(kTarget, "ignored invalid deeplink navigation request", {{"error", error}});
  };
  if (!plain_shape(url) || (!url.pathname().empty() && url.pathname() != "/")) {
    return refuse("unsupported deeplink URL shape");
  }
  std::optional<std::string> room, thread;
  for (const auto& [name, value] : pairs_of(url)) {
    // Unlike the meeting check, unknown parameters are skipped. The two known ones may each appear
    // once; a repeat is refused, so no choice between two rooms is ever made.
    auto* slot = name == "room_id" ? &room : name == "thread_root_event_id" ? &thread : nullptr;
    if (!slot) continue;
    if (*slot) return refuse("duplicate deeplink parameter: " + name);
    *slot = value;
  }
  if (!room) return refuse("missing deeplink room_id");
  // Parsing serves only to validate; the page is sent the text as it came in the link.
  if (auto id = mxc::RoomId::parse(*room); !id) {
    return refuse("invalid deeplink room_id: " + std::string(mxc::text(id.error())));
  }
  if (thread) {
    if (auto id = mxc::EventId::parse(*thread); !id) {
      return refuse("invalid deeplink thread_root_event_id: " + std::string(mxc::text(id.error())));
    }
  }
  // Without a main window there is no page to navigate, so the request ends here without a log
  // entry.
  auto main = app.window(startup_login::kMainWindowLabel);
  if (!main) return;
  // The page learns of the link before the window takes the keyboard: what is typed once it is
  // raised is held for the linked conversation, not left to the one the page still shows.
  ipc::DeepLinkNavigationRequest request{.room_id = *room, .thread_root_event_id = thread};
  // A failed emit is only logged; the window is still raised below.
  if (auto r = app.emit(ipc::kDeepLinkNavigationEvent, base::json::to_json(request)); !r) {
    base::log::warn(kTarget, "failed to emit deeplink navigation request",
                    {{"error", r.error().message}});
  }
  (void)main->unminimize();
  (void)main->show();
  (void)main->focus();
}

}  // namespace

void handle_deep_link(shell::App& app, commands::OAuthCallbackSlot& login,
                      commands::OAuthCallbackSlot& logout, std::string_view text) {
  auto url = base::url::Url::parse(text);
  if (!url) {
    // Only the scheme's own links come here; one that does not even parse is said so.
    base::log::warn(kTarget, "ignored invalid deeplink", {{"error", url.error().message()}});
    return;
  }
  // Callbacks are recognised before the scheme test further down, so that test does not apply to
  // them.
  if (matrix_core::accounts::is_valid_oauth_callback_url(text)) {
    bool sign_out = false;
    // A single flow=logout pair is enough to pick the logout slot; a callback without it counts as
    // a sign-in.
    for (const auto& [name, value] : pairs_of(*url)) {
      if (name == "flow" && value == "logout") {
        sign_out = true;
        break;
      }
    }
    (sign_out ? logout : login).deliver(std::string(text));
    // The sign-in window has done its work once the callback is delivered. A logout callback
    // leaves it alone.
    if (!sign_out) {
      if (auto window = app.window(startup_login::kOAuthWindowLabel)) (void)window->close();
    }
    return;
  }
  // From here on the host part names the action. A foreign scheme, or a host that matches none of
  // the cases, is dropped without a warning.
  if (url->scheme() != kScheme) return;
  const std::string_view target = url->hostname();
  if (target == "meeting") {
    std::string error = check_meeting_link(*url);
    if (!error.empty()) {
      base::log::warn(kTarget, "ignored invalid Meeting deeplink", {{"error", error}});
      return;
    }
    // check_meeting_link has established exactly one join_url, so this loop dispatches once.
    for (const auto& [name, value] : pairs_of(*url)) {
      if (name == "join_url") commands::dispatch_meeting_deep_link(app, value);
    }
    return;
  }
  if (target == "meeting-created") {
    if (auto handled = commands::handle_meeting_callback(app, *url); !handled) {
      base::log::warn(kTarget, "ignored invalid meeting callback", {{"error", handled.error()}});
    }
    return;
  }
  if (target == "open") open_room(app, *url);
}

void register_deep_link_handler(shell::App& app, std::shared_ptr<commands::OAuthCallbackSlot> login,
                                std::shared_ptr<commands::OAuthCallbackSlot> logout) {
  // The shared pointers keep both slots alive for as long as the handler state exists.
  app.manage(std::make_shared<Handler>(Handler{std::move(login), std::move(logout)}));
}

void drain_current_deep_link(shell::App& app,
                             const std::shared_ptr<commands::OAuthCallbackSlot>& login,
                             const std::shared_ptr<commands::OAuthCallbackSlot>& logout) {
  // Takes the slots as arguments, so it does not depend on the handler having been registered.
  for (const auto& url : app.launch_urls()) handle_deep_link(app, *login, *logout, url);
}

void deliver(shell::App& app, const std::vector<std::string>& urls) {
  auto handler = app.state<Handler>();
  // Links that come before registration are dropped, not queued. The slots are dereferenced below,
  // so neither may have been registered as null.
  if (!handler) return;
  for (const auto& url : urls) handle_deep_link(app, *handler->login, *handler->logout, url);
}

}  // namespace app::deep_links
