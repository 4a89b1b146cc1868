// The meeting webview's navigation and new-window handlers. The meeting page talks to the
// messenger by navigating to URLs of the application's scheme; those are answered here and never
// loaded. https pages pass by the meeting state's rules.

#include <set>

#include "app/commands/meeting/meeting_auxiliary_windows.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/meeting/callbacks.hpp"
#include "app/meeting/urls.hpp"
#include "app/tray/tray.hpp"
#include "app/window_entry/window_entry.hpp"
#include "base/crypto/uuid.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/client/meeting_invitation_facade/meeting_calls.hpp"
#include "matrix_core/client/meeting_invitation_facade/personal_invitations.hpp"

namespace app::commands {
namespace {

using base::url::Url;
using matrix_core::CoreError;
namespace meeting_invitation = matrix_core::meeting_invitation;
namespace m = app::meeting;

// Answers what the meeting webview tries to navigate to or open. The navigation handler parses
// each URL, judges pages of other schemes by the meeting state, and reads an application URL as a
// control message, a sign-in answer or a general callback, in that order. Control messages go
// through std::visit to a ControlEffects overload, which updates the shared MeetingState, touches
// windows or starts detached work on the runtime. An invitation spans several messages: Invite
// prepares an operation id in the state, and InviteCommitted or InviteFailed must bring an id back
// that the state accepts.
constexpr std::string_view kLog = "app::commands::auxiliary_windows";

// Splits the raw list and appends each item as a JSON string, so the items a and b give ["a","b"]
// and a list without items gives [].
std::string json_list(std::string_view raw) {
  std::string out = "[";
  bool first = true;
  for (auto item : m::split_list(raw)) {
    if (!first) out += ',';
    first = false;
    base::json::write_string(out, item);
  }
  return out + "]";
}

// Fullscreen and maximized are left before the size is set, since the size is meant for a window
// in its normal state. Failures of the window calls are dropped, so the preview goes on with
// whatever the window system granted.
void prepare_preview(shell::App& app, MeetingState& state, shell::Window& window) {
  (void)window.set_fullscreen(false);
  (void)window.unmaximize();
  (void)window.set_inner_size({static_cast<std::uint32_t>(kMeetingWindowWidth),
                               static_cast<std::uint32_t>(kMeetingWindowHeight)});
  (void)prepare_auxiliary_window(app, window, kMeetingWindowWidth, kMeetingWindowHeight);
  apply_meeting_always_on_top(app, state, false, std::nullopt, false);
}

// The result is pasted into the script as a JavaScript expression, so it must be complete JSON
// text. The && test makes the call do nothing in a page that has not defined the function. After a
// script failure the window still comes to the front.
void show_invitation_result(shell::App& app, const std::string& result, std::string_view failure) {
  auto window = app.window(kMeetingMemberInviteLabel);
  if (!window) return;
  if (auto r = window->evaluate_script("window.__MessengerMeetingMemberInvite_result__ && "
                                       "window.__MessengerMeetingMemberInvite_result__(" + result + ");");
      !r) {
    base::log::warn(kLog, failure, {{"error", r.error().message}});
  }
  tray::activate_window_lossy(*window);
}

// Shared by Clear and by a Close that is not cancelled. The session is cleared before any window
// is closed, because a running session makes the meeting window's close handler hold the close
// back.
void end_session(shell::App& app, MeetingState& state) {
  state.clear_session();
  close_meeting_auxiliary_windows(app);
  apply_meeting_always_on_top(app, state, false, std::nullopt, false);
}

// The failure text is a view held across the wait, so it must outlive the task; the callers here
// pass string literals.
base::Task<void> report(base::Task<matrix_core::CoreResult<void>> task, std::string_view failure) {
  auto done = co_await std::move(task);
  if (!done) base::log::warn(kLog, failure, {{"error", done.error().display()}});
}

// Starts work against the core without waiting for it; without a core nothing starts and the
// work's own failure line says why.
template <typename Make>
void spawn_core_task(shell::App& app, std::string_view failure, Make make) {
  auto runtime = app.state<base::Runtime>();
  auto state = app.state<AppState>();
  if (!runtime || !state) return;
  auto core = state->running_core();
  if (!core) {
    base::log::warn(kLog, failure, {{"error", core.error().display()}});
    return;
  }
  // make runs at once and only builds the task. Its closure is gone when the caller's statement
  // ends, while the detached task runs on, so it must hand over what it captured and not be a
  // coroutine that reads its own captures.
  base::spawn(*runtime, make(**core, failure)).detach();
}

// Starts a task of the page's callbacks on the runtime without waiting for it.
void spawn_app_task(shell::App& app, base::Task<void> task) {
  if (auto runtime = app.state<base::Runtime>()) base::spawn(*runtime, std::move(task)).detach();
}

// Opens the meeting's invitee picker from the GTK loop; a failure is logged.
base::Task<void> open_invitee_picker_task(shell::App& app) {
  auto opening = base::on_main(app.main_thread(), [&app] { return open_meeting_invitee_picker(app); });
  if (auto opened = co_await std::move(opening); !opened) {
    base::log::warn(kLog, "failed to open meeting invitee picker", {{"error", opened.error().display()}});
  }
}

// Opens the member invite window with the invite payload from the GTK loop; a failure is logged.
base::Task<void> open_member_invite_task(shell::App& app, std::string payload) {
  auto opening = base::on_main(app.main_thread(), [&app, payload = std::move(payload)] {
    return open_meeting_member_invite_window(app, payload);
  });
  if (auto opened = co_await std::move(opening); !opened) {
    base::log::warn(kLog, "failed to open Meeting member invite window", {{"error", opened.error().display()}});
  }
}

// The call pairs of a `calls` parameter the parser has checked: call id, bar, user id.
std::vector<meeting_invitation::MeetingCall> call_pairs(std::string_view calls) {
  std::vector<meeting_invitation::MeetingCall> pairs;
  for (auto item : m::split_list(calls)) {
    // The first bar divides the item: c1|@ann:host gives call id c1 and user @ann:host. An item
    // without a bar must not get here, since find would return npos, npos + 1 wraps to 0, and both
    // fields would hold the whole item.
    auto bar = item.find('|');
    pairs.push_back({std::string(item.substr(0, bar)), std::string(item.substr(bar + 1))});
  }
  return pairs;
}

// One overload per control message, so a message type added to the variant does not compile until
// it is answered here. The object lives for a single visit; work that outlasts it must capture
// values of its own.
struct ControlEffects {
  shell::App& app;
  MeetingState& state;

  void operator()(const m::PreviewReady&) {
    state.set_preview();
    auto window = app.window(kMeetingWindowLabel);
    if (!window) return;
    if (state.current_room_id()) {
      // Invitees are handed over only when the meeting has a room id. One script sends the list
      // twice: as a global for page code that reads it later, and as an event for listeners
      // already in place.
      std::string list = base::json::to_json(state.pending_invitees());
      (void)window->evaluate_script("window.__messengerMeetingInitialInvitees = " + list +
                                    "; window.dispatchEvent(new CustomEvent('messenger-meeting-initial-"
                                    "invitees', { detail: " + list + " }));");
    }
    prepare_preview(app, state, *window);
  }
  void operator()(const m::PreviewClosed&) {
    close_meeting_invitee_picker(app);
    if (!state.complete_preview_close()) {
      base::log::warn(kLog, "ignored unexpected Meeting preview close callback");
      return;
    }
    if (auto window = app.window(kMeetingWindowLabel)) (void)window->close();
  }
  void operator()(const m::SelectInvitees&) {
    base::log::info(kLog, "received meeting invitee picker request");
    spawn_app_task(app, open_invitee_picker_task(app));
  }
  void operator()(const m::Ready& ready) {
    close_meeting_invitee_picker(app);
    if (ready.code && ready.join_url) {
      auto join = m::parse_join_url(*ready.join_url);
      std::expected<void, std::string> valid =
          join ? validate_meeting_ready_context(*ready.code, state, *join) : std::unexpected(join.error());
      if (!valid) {
        base::log::warn(kLog, "ignored invalid Meeting ready context", {{"error", valid.error()}});
      } else if (!state.set_meeting_context_if_missing(*ready.code, join->href())) {
        if (state.current_meeting_code() != *ready.code ||
            state.current_meeting_join_url() != join->href()) {
          base::log::warn(kLog, "ignored conflicting Meeting ready context", {{"code", *ready.code}});
        }
      }
    }
    // Reached whatever became of the code and URL above: their checks decide only what is stored.
    // The pin choice kept in the state is applied, and with none kept the window is unpinned.
    state.set_session();
    apply_meeting_always_on_top(app, state, state.meeting_always_on_top().value_or(false), std::nullopt,
                                true);
  }
  void operator()(const m::Clear&) { end_session(app, state); }
  void operator()(const m::Invite& invite) {
    // An invitation is bound to the meeting as it stands now: its code and join URL are stored
    // under a fresh operation id and sent to the invite window with the people already joined. If
    // the context, the random id or the state's consent is lacking, the request ends with a log
    // line.
    auto code = state.current_meeting_code();
    auto join_url = state.current_meeting_join_url();
    if (!code || !join_url) {
      base::log::warn(kLog, "ignored Meeting invite request without active meeting context");
      return;
    }
    auto uuid = base::crypto::Uuid::generate();
    if (!uuid) {
      base::log::warn(kLog, "ignored Meeting invite request without active invitation state",
                      {{"error", "no random operation id"}});
      return;
    }
    std::string operation_id = uuid->to_simple();
    if (auto prepared = state.prepare_active_invitation(operation_id, *code, *join_url); !prepared) {
      base::log::warn(kLog, "ignored Meeting invite request without active invitation state",
                      {{"error", prepared.error().display()}});
      return;
    }
    std::string payload = R"({"operationId":)";
    base::json::write_string(payload, operation_id);
    payload += R"(,"code":)";
    base::json::write_string(payload, *code);
    payload += R"(,"joinUrl":)";
    base::json::write_string(payload, *join_url);
    payload += R"(,"joined":[)";
    for (std::size_t i = 0; i < invite.joined.size(); ++i) {
      if (i) payload += ',';
      base::json::write_string(payload, invite.joined[i]);
    }
    payload += "]}";
    spawn_app_task(app, open_member_invite_task(app, std::move(payload)));
  }
  void operator()(const m::InviteCommitted& committed) {
    auto users = m::split_list(committed.users);
    std::vector<std::string> added(users.begin(), users.end());
    // The state must accept the operation id before anything is sent, so a result it refuses rings
    // nobody and shows nothing. The code and join URL used below come from its answer, not from
    // the meeting that is current by now.
    auto taken = state.complete_active_invitation(committed.operation_id, added);
    if (!taken) {
      base::log::warn(kLog, "ignored invalid active invitation result", {{"error", taken.error().display()}});
      return;
    }
    // The people the page admitted are rung, each with the call id the page gave them, and get
    // the invitation message in their direct chat.
    if (!added.empty()) {
      spawn_core_task(app, "failed to deliver active Meeting invitations",
                      [pairs = call_pairs(committed.calls), code = taken->meeting_code,
                       url = taken->join_url](matrix_core::MatrixCore core, std::string_view failure) mutable {
                        return report(meeting_invitation::send_meeting_invitation_to_users_with_call_ids(
                                          std::move(core), meeting_invitation::kCallExpirySeconds,
                                          std::move(pairs), std::move(code), std::move(url)),
                                      failure);
                      });
    }
    if (!committed.existing.empty() || !committed.rejected.empty()) {
      base::log::info(kLog, "active Meeting invitation result",
                      {{"operation_id", committed.operation_id},
                       {"existing", committed.existing},
                       {"rejected", committed.rejected}});
    }
    std::string result = R"({"operationId":)";
    base::json::write_string(result, committed.operation_id);
    result += R"(,"status":"committed","added":)" + json_list(committed.users) + R"(,"existing":)" +
              json_list(committed.existing) + R"(,"rejected":)" + json_list(committed.rejected) + "}";
    show_invitation_result(app, result, "failed to show active Meeting invitation result");
  }
  void operator()(const m::InviteFailed& failed) {
    // The failure is recorded in the state before the window is looked up, so a closed invite
    // window does not leave the operation pending.
    if (!state.fail_active_invitation(failed.operation_id)) {
      base::log::warn(kLog, "ignored active invitation failure for unknown operation");
      return;
    }
    if (!app.window(kMeetingMemberInviteLabel)) return;
    base::log::warn(kLog, "Meeting active invitation did not add invitees",
                    {{"operation_id", failed.operation_id},
                     {"reason", failed.reason},
                     {"existing", failed.existing},
                     {"rejected", failed.rejected}});
    std::string result = R"({"operationId":)";
    base::json::write_string(result, failed.operation_id);
    result += R"(,"status":"failed","added":[],"existing":)" + json_list(failed.existing) +
              R"(,"rejected":)" + json_list(failed.rejected) + R"(,"reason":)";
    base::json::write_string(result, failed.reason);
    result += '}';
    show_invitation_result(app, result, "failed to show active Meeting invitation failure");
  }
  void operator()(const m::CallInvitees& calls) {
    auto code = state.current_meeting_code();
    auto join_url = state.current_meeting_join_url();
    if (!code || !join_url) return;
    spawn_core_task(app, "failed to deliver Meeting calls",
                    [pairs = call_pairs(calls.calls), code = *code,
                     url = *join_url](matrix_core::MatrixCore core, std::string_view failure) mutable {
                      return report(meeting_invitation::send_meeting_calls(std::move(core), std::move(pairs),
                                                                           std::move(code), std::move(url)),
                                    failure);
                    });
  }
  void operator()(const m::CancelInviteeCall& cancel) {
    spawn_core_task(app, "failed to cancel Meeting call notification",
                    [call = cancel.call_id, user = cancel.user_id](matrix_core::MatrixCore core,
                                                                   std::string_view failure) mutable {
                      return report(meeting_invitation::cancel_meeting_call(std::move(core), std::move(call),
                                                                            std::move(user)),
                                    failure);
                    });
  }
  void operator()(const m::AlwaysOnTop& pin) {
    if (!state.is_in_room()) {
      base::log::warn(kLog, "ignored Meeting always-on-top request outside an active meeting");
      return;
    }
    // The page's choice also fills the fourth argument here; Ready and the resets pass nullopt
    // there.
    apply_meeting_always_on_top(app, state, pin.enabled, pin.enabled, true);
  }
  void operator()(const m::Close& close) {
    // Cancel means the page turned down the close: the request is withdrawn and the meeting goes
    // on. Any other decision ends the session first, so that the window's close handler lets the
    // close below through.
    if (close.decision == m::MeetingCloseDecision::Cancel) {
      state.cancel_close_request();
      return;
    }
    end_session(app, state);
    if (auto window = app.window(kMeetingWindowLabel)) (void)window->close();
  }
};

}  // namespace

std::expected<void, std::string> validate_meeting_ready_context(std::string_view code, const MeetingState& state,
                                                                const Url& join_url) {
  // A join URL without a code fails here as well, since an empty optional never equals a code.
  if (m::code_from_join_url(join_url) != code) return std::unexpected(std::string("Meeting ready code does not match join URL"));
  auto origin = state.meeting_origin();
  if (!origin) return std::unexpected(std::string("Meeting origin is unavailable"));
  auto join_origin = join_url.origin();
  if (join_origin.is_opaque() || join_origin != *origin) {
    return std::unexpected(std::string("Meeting ready join URL origin does not match configuration"));
  }
  return {};
}

// Each application URL ends in Deny, handled or not, because Allow would make the webview load it.
// The two parsers return three kinds of answer: an error stops the chain, a value is acted on, and
// an empty optional means the URL is not theirs. What neither claims goes to
// handle_meeting_callback.
shell::NavigationDecision meeting_navigation_handler(MeetingBridgeContext& context,
                                                     const shell::NavigationRequest& request) {
  using shell::NavigationDecision;
  auto url = Url::parse(request.url);
  if (!url) return NavigationDecision::Deny;
  MeetingState& state = *context.state->meeting;
  if (url->scheme() != m::kMessengerScheme) {
    if (!state.allows_https_navigation(*url)) return NavigationDecision::Deny;
    auto code = m::code_from_join_url(*url);
    // The leading test of code matters: without it a page with no code would equal a state with no
    // code and count as the same meeting. With abc stored, a page for abc gives keep = true, and
    // one for xyz gives false unless the window is still loading.
    bool keep = state.is_loading() || (code && code == state.current_meeting_code());
    state.reset_navigation_state(keep);
    return NavigationDecision::Allow;
  }
  // This comes before parsing, so a control callback from a page the state does not trust has no
  // effect on the meeting, whatever its parameters.
  if (m::is_control_callback(*url) && !state.control_callbacks_trusted()) {
    base::log::warn(kLog, "ignored Meeting control callback from an untrusted page",
                    {{"url", url->href_for_log()}});
    return NavigationDecision::Deny;
  }
  auto control = m::parse_control_callback(*url);
  if (!control) {
    base::log::warn(kLog, "ignored invalid Meeting control callback", {{"error", control.error()}});
    return NavigationDecision::Deny;
  }
  if (*control) {
    std::visit(ControlEffects{*context.app, state}, **control);
    return NavigationDecision::Deny;
  }
  auto ready = m::parse_messenger_sso_ready(*url, context.flow);
  if (!ready) {
    base::log::warn(kLog, "ignored invalid Meeting SSO callback", {{"error", ready.error()}});
    // A malformed answer is passed on as an error, so that open_meeting_window_internal can fall
    // back to ordinary login at once and need not sit out its timeout.
    if (context.handshake) {
      account_settings::send_oauth_callback(*context.handshake,
                                            std::unexpected(CoreError::invalid_argument(ready.error())));
    }
    return NavigationDecision::Deny;
  }
  if (*ready) {
    if (context.handshake) account_settings::send_oauth_callback(*context.handshake, **ready);
    return NavigationDecision::Deny;
  }
  if (auto handled = handle_meeting_callback(*context.app, *url); !handled) {
    base::log::warn(kLog, "ignored invalid meeting callback", {{"error", handled.error()}});
  }
  return NavigationDecision::Deny;
}

// Grants a request only for a kind other than Other, from an https page whose origin is the
// configured meeting origin. An unset meeting origin, an unparsable URL or an opaque origin means
// refusal.
bool meeting_permission_allowed(const MeetingState& state, const shell::PermissionRequest& request) {
  if (request.kind == shell::PermissionRequest::Kind::Other) return false;
  auto url = Url::parse(request.url);
  auto origin = state.meeting_origin();
  if (!url || !origin || url->scheme() != "https") return false;
  auto page = url->origin();
  return !page.is_opaque() && page == *origin;
}

// The webview gets no second window: both branches end in Deny, and an allowed link is opened
// through external_links instead. A URL that cannot be parsed has no href to log, so a fixed text
// stands in its place.
shell::NewWindowDecision meeting_new_window_handler(shell::App& app, const shell::NavigationRequest& request) {
  auto url = Url::parse(request.url);
  if (url && external_links::allows_external_open(*url)) {
    external_links::open_external_url(app, url->href());
  } else {
    base::log::warn(kLog, "blocked unsafe external link from Meeting window",
                    {{"url", url ? url->href_for_log() : std::string("(unparsable)")}});
  }
  return shell::NewWindowDecision::Deny;
}

}  // namespace app::commands
