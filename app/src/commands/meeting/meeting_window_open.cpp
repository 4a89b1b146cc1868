// Opening the meeting window: bring the open one to the front, refuse while a meeting runs in it,
// or build it afresh on the meeting service's page for the request. Each request that builds a
// window draws an operation id; a later request supersedes an earlier one, which then ends with
// false.

#include <mutex>
#include <set>

#include "app/commands/meeting/meeting_config_commands.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/meeting/meeting_contract.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/ipc/error_object.hpp"
#include "app/meeting/error_page.hpp"
#include "app/meeting/urls.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/tray/tray.hpp"
#include "base/crypto/uuid.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/meeting_service/meeting_service.hpp"
#include "mxc/types/ids.hpp"

namespace app::commands {
namespace {

using base::url::Url;
using matrix_core::CoreError;
using matrix_core::CoreResult;
namespace m = app::meeting;

// Decides whether a request needs a new meeting window and carries it through to the loaded page.
// Control runs from the command or a deep link into activate_or_open_meeting_window, which settles
// an open window on the main thread, starts an operation in the shared MeetingState and hands over
// to open_meeting_window_internal. That resolves the target URL, builds the window and, for a
// seamless sign-in, waits for the page's handshake before it navigates on. Because each wait lets
// another request in, the operation id is checked again after most of them. Deep links that arrive
// without a login are queued and replayed later.
constexpr std::string_view kLog = "app::meeting";
// How long the meeting page has to hand over its browser state for a seamless sign-in.
constexpr auto kHandshakeWait = std::chrono::seconds(8);

std::unexpected<CoreError> invalid(std::string text) {
  return std::unexpected(CoreError::invalid_argument(std::move(text)));
}

std::unexpected<CoreError> other(std::string text) {
  return std::unexpected(CoreError::other(std::move(text)));
}

CoreResult<std::string> new_operation_id() {
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) return other("generate meeting operation id");
  return uuid->to_simple();
}

// Gives a code only for a join request whose URL parses. A bad URL is not reported here: it yields
// no code, and if a window has to be built, target_url parses the URL again and returns the error.
std::optional<std::string> requested_code(const ipc::OpenMeetingWindowRequest& request) {
  const auto* join = std::get_if<ipc::OpenMeetingJoin>(&request);
  if (!join) return std::nullopt;
  auto url = m::parse_join_url(join->join_url);
  if (!url) return std::nullopt;
  return m::code_from_join_url(*url);
}

// Activated and Blocked end the request, with true and false. None and Replaced both lead to a new
// window; they differ only in whether an old one was closed for it.
enum class Existing { None, Activated, Blocked, Replaced };

// What to do with an open meeting window, on the main thread.
CoreResult<Existing> settle_existing(shell::App& app, MeetingState& state,
                                     const ipc::OpenMeetingWindowRequest& request,
                                     const std::optional<std::string>& code) {
  auto window = app.window(kMeetingWindowLabel);
  if (!window) return Existing::None;
  // The three general pages are content with whatever the open window shows. A join is content
  // only if its code is the current one: with abc running, a link for abc brings the window
  // forward and a link for xyz does not. A creation never is, because it carries no code.
  bool front = std::holds_alternative<ipc::OpenMeetingHome>(request) ||
               std::holds_alternative<ipc::OpenMeetingMyMeetings>(request) ||
               std::holds_alternative<ipc::OpenMeetingJoinHome>(request) ||
               (code && state.current_meeting_code() == *code);
  if (front) {
    if (auto r = tray::activate_window(*window); !r) return other("activate meeting window: " + r.error().message);
    return Existing::Activated;
  }
  // Outside a room the old window holds nothing worth keeping and makes way. Inside one it stays:
  // it is brought forward, its page is told that the request was blocked, and the caller gets
  // false.
  if (!state.is_in_room()) {
    (void)window->close();
    return Existing::Replaced;
  }
  if (auto r = tray::activate_window(*window); !r) return other("activate meeting window: " + r.error().message);
  if (auto r = window->evaluate_script(std::string(kMeetingOpenBlockedScript)); !r) {
    return other("notify active meeting window: " + r.error().message);
  }
  return Existing::Blocked;
}

// The invitees of a creation: the entries with their names first, then the other user ids with
// the id as the name; a user is kept once, where first seen.
CoreResult<PendingMeetingCreation> creation_record(const ipc::OpenMeetingCreate& create) {
  // For the ids a, b, a and the named entry b = Bea, the record gets the ids a, b and the invitees
  // b = Bea, a = a. Each id is parsed even if it is a duplicate, and one bad id fails the whole
  // creation. The sets hold views into the request, which outlives them.
  PendingMeetingCreation record;
  if (create.room_id) {
    if (auto room = mxc::RoomId::parse(*create.room_id); !room) {
      return invalid("meeting room id: " + std::string(mxc::text(room.error())));
    }
    record.room_id = create.room_id;
  }
  std::set<std::string_view> ids;
  for (const auto& id : create.invitee_user_ids) {
    if (auto user = mxc::UserId::parse(id); !user) {
      return invalid("meeting invitee user id: " + std::string(mxc::text(user.error())));
    }
    if (ids.insert(id).second) record.invitee_user_ids.push_back(id);
  }
  std::set<std::string_view> named;
  for (const auto& invitee : create.invitees) {
    if (auto user = mxc::UserId::parse(invitee.user_id); !user) {
      return invalid("meeting invitee user id: " + std::string(mxc::text(user.error())));
    }
    if (named.insert(invitee.user_id).second) record.invitees.push_back(invitee);
  }
  for (const auto& id : record.invitee_user_ids) {
    if (!named.contains(id)) record.invitees.push_back({id, id});
  }
  // A random value that ties the page's creation to this record: target_url puts it into the
  // creation URL, and the record keeps it for MeetingState.
  auto state = base::crypto::Uuid::generate();
  if (!state) return other("generate meeting creation state");
  record.state = state->to_simple();
  return record;
}

}  // namespace

// devices_json is pasted in as a JavaScript value, so it must be complete JSON. The flags and the
// device list are globals, there for page code to read without asking the messenger.
std::string meeting_init_script(std::string_view devices_json) {
  return "window.__MessengerMeetingInviteJoinedSupported__ = true; "
         "window.__MessengerMeetingContextSupported__ = true; "
         "window.__MessengerMeetingAlwaysOnTopSupported__ = true; "
         "window.__MessengerSystemAudioDevicesSupported__ = true; "
         "window.__messengerSystemAudioDevices = " +
         std::string(devices_json) + ";";
}

void push_meeting_audio_devices(shell::App& app, const base::url::Origin& meeting_origin,
                                const minutes::capture::SystemAudioSnapshot& snapshot) {
  auto window = app.window(kMeetingWindowLabel);
  if (!window) return;
  auto url = window->url();
  if (!url) return;
  auto page = Url::parse(*url);
  // The window may have moved to another page since the listener started, so the device list goes
  // out only while the page shown has the meeting's origin. Without a window or a readable URL the
  // update is dropped.
  if (!page || page->origin() != meeting_origin) return;
  const std::string devices = minutes::capture::snapshot_json(snapshot);
  (void)window->evaluate_script(
      "window.__messengerSystemAudioDevices=" + devices +
      ";window.dispatchEvent(new CustomEvent('messenger-system-audio-devices-changed',{detail:" +
      devices + "}));");
}

namespace {

// The listener of the system's default audio devices while the meeting window is open; dropped
// when the window closes.
struct MeetingAudioDevices {
  std::mutex mutex;
  std::unique_ptr<minutes::capture::SystemAudioListener> listener;
  void drop() {
    // The listener is moved out under the lock and destroyed after it is released, so its shutdown
    // never runs with the mutex held. A second drop finds a null pointer and does nothing, which
    // matters because both the close request and the window's destruction call this.
    std::unique_ptr<minutes::capture::SystemAudioListener> gone;
    {
      std::lock_guard lock(mutex);
      gone = std::move(listener);
    }
  }
};

// The devices at hand for the new window's first page, and a listener that tells its page of
// every later change (once at its start too, which a page not loaded yet does not hear). Talks to
// the sound server: not on the main thread.
std::pair<std::string, std::shared_ptr<MeetingAudioDevices>> observe_meeting_audio_devices(
    shell::App& app, base::url::Origin meeting_origin) {
  auto devices = std::make_shared<MeetingAudioDevices>();
  std::string now = minutes::capture::system_audio_snapshot_json();
  auto listener = minutes::capture::SystemAudioListener::start(
      [&app, meeting_origin](const minutes::capture::SystemAudioSnapshot& snapshot) {
        // The window may be touched only from the main thread, so the snapshot is copied into a
        // posted task. A failure to post is caught and logged here, so that it does not escape
        // into the listener that made the call.
        try {
          app.main_thread().post([&app, meeting_origin, snapshot] {
            push_meeting_audio_devices(app, meeting_origin, snapshot);
          });
        } catch (const std::exception& e) {
          base::log::warn(kLog, "could not schedule Meeting audio route notification",
                          {{"error", std::string(e.what())}});
        }
      });
  if (listener) {
    // A listener that does not start is no reason to refuse the window: the page then keeps the
    // first snapshot, and the empty holder is still returned so that drop works.
    devices->listener = std::move(*listener);
  } else {
    base::log::warn(kLog, "failed to observe macOS Meeting audio devices", {{"error", listener.error()}});
  }
  return {std::move(now), std::move(devices)};
}

struct Target {
  Url url;
  std::optional<PendingMeetingCreation> creation;
};

// Maps each kind of request to its page URL; only a creation also returns a record. A join URL
// comes from outside, so it must have the configured origin before the theme and language are
// added. URL errors, which are plain texts, become invalid-argument errors through lift.
CoreResult<Target> target_url(const ipc::OpenMeetingWindowRequest& request, const Url& origin,
                              const std::string& theme, const std::string& language, bool seamless) {
  auto lift = [](m::UrlResult url) -> CoreResult<Url> {
    if (!url) return invalid(url.error());
    return *url;
  };
  return std::visit(
      [&](const auto& r) -> CoreResult<Target> {
        using R = std::remove_cvref_t<decltype(r)>;
        if constexpr (std::is_same_v<R, ipc::OpenMeetingHome>) {
          auto url = lift(m::home_url(origin, theme, language));
          if (!url) return std::unexpected(url.error());
          return Target{*url, std::nullopt};
        } else if constexpr (std::is_same_v<R, ipc::OpenMeetingMyMeetings>) {
          auto url = lift(m::my_meetings_url(origin, theme, language));
          if (!url) return std::unexpected(url.error());
          return Target{*url, std::nullopt};
        } else if constexpr (std::is_same_v<R, ipc::OpenMeetingJoinHome>) {
          auto url = lift(m::join_home_url(origin, theme, language));
          if (!url) return std::unexpected(url.error());
          return Target{*url, std::nullopt};
        } else if constexpr (std::is_same_v<R, ipc::OpenMeetingJoin>) {
          auto join = lift(m::parse_join_url(r.join_url));
          if (!join) return std::unexpected(join.error());
          if (auto same = m::ensure_origin(*join, origin); !same) return invalid(same.error());
          auto url = lift(m::with_messenger_context(*join, theme, language));
          if (!url) return std::unexpected(url.error());
          return Target{*url, std::nullopt};
        } else {
          auto record = creation_record(r);
          if (!record) return std::unexpected(record.error());
          std::optional<std::string_view> workspace;
          if (r.workspace_id) workspace = *r.workspace_id;
          auto url = lift(m::create_meeting_url(origin, theme, language, record->state,
                                                r.source == ipc::MeetingCreationSource::Room, workspace));
          if (!url) return std::unexpected(url.error());
          // Only a seamless sign-in keeps the auto-start part of the URL. The record notes the
          // same choice, and both are changed together later if the handshake or the ticket fails.
          Url final_url = seamless ? *url : m::without_messenger_auto_start(*url);
          record->meeting_origin = origin.href();
          record->seamless = seamless;
          return Target{final_url, std::move(*record)};
        }
      },
      request);
}

// A close of the meeting window while its page shows the preview or a meeting is held back and
// the page asked first; a second request before it answers closes the window all the same.
void on_meeting_window_close(shell::App& app, std::shared_ptr<shell::Window> window,
                             MeetingState& meeting, const std::string& operation_id,
                             OAuthCallbackSlot& handshake, MeetingAudioDevices& devices,
                             const shell::WindowEvent& event) {
  // The close goes through, so everything tied to this window ends here. Cancelling the operation
  // makes a waiting opener return false at its next check, and the error sent to the handshake
  // wakes it without the full timeout.
  if (!meeting.should_intercept_close()) {
    if (window && window->is_devtools_open().value_or(false)) (void)window->close_devtools();
    close_meeting_invitee_picker(app);
    meeting.cancel_operation(operation_id);
    account_settings::send_oauth_callback(handshake,
                                          std::unexpected(CoreError::other("Meeting operation was cancelled")));
    devices.drop();
    return;
  }
  event.prevent_close();
  // The first request is held back and told to the page, which answers with a Close callback. If
  // the page cannot be told, or a second request comes before its answer, control falls through to
  // the forced close.
  if (meeting.take_close_request_notification()) {
    if (!window) return;
    auto told = window->evaluate_script("window.dispatchEvent(new CustomEvent('messenger-meeting-close-requested'));");
    if (told) return;
    base::log::warn(kLog, "failed to notify Meeting page about close request", {{"error", told.error().message}});
  } else {
    base::log::warn(kLog, "forcing Meeting window close after repeated close request");
  }
  // Interception must be off before the posted close runs; otherwise that close would be held back
  // again. It then takes the first branch above, which does the cleanup.
  meeting.clear_session();
  // The close runs after this event: interception is off by then.
  app.main_thread().post([window] {
    if (window) (void)window->close();
  });
}

// Builds, prepares, shows and focuses the window on `page`, on the main thread.
CoreResult<void> build_meeting_window(shell::App& app, std::shared_ptr<AppState> state,
                                      const std::string& operation_id, const Url& page,
                                      std::shared_ptr<OAuthCallbackSlot> handshake,
                                      const std::string& devices_json,
                                      std::shared_ptr<MeetingAudioDevices> devices,
                                      const std::string& theme, const std::string& language) {
  shell::WindowOptions options;
  options.label = std::string(kMeetingWindowLabel);
  options.url = shell::WindowUrl::external(page.href());
  options.title = settings::ui_text(settings::UiText::MeetingWindowTitle, language);
  options.inner_size = {static_cast<std::uint32_t>(kMeetingWindowWidth),
                        static_cast<std::uint32_t>(kMeetingWindowHeight)};
  options.min_inner_size = shell::Size{800, 600};
  // The window stays hidden until it has its size and place, and is shown only after both have
  // succeeded.
  options.visible = false;
  options.intercept_external_links = false;
  options.init_scripts.push_back(meeting_init_script(devices_json));
  // One context is shared by the navigation handler and the close handler, so the handshake slot
  // that the page answers is the same one that a close cancels. Its flow is the operation id,
  // which the sign-in start URL carries too.
  auto context = std::make_shared<MeetingBridgeContext>();
  context->app = &app;
  context->state = state;
  context->flow = operation_id;
  context->handshake = std::move(handshake);
  options.on_navigation = [context](const shell::NavigationRequest& request) {
    return meeting_navigation_handler(*context, request);
  };
  options.on_new_window = [&app](const shell::NavigationRequest& request) {
    return meeting_new_window_handler(app, request);
  };
  // A meeting service that cannot be reached gets the window's own page with a retry, not the
  // webview's error page; it says whether the service's certificate was refused.
  options.on_load_failed = [language, theme](
                               const shell::LoadFailure& failure) -> std::optional<std::string> {
    base::log::warn(kLog, "the meeting page could not be loaded",
                    {{"url", failure.url},
                     {"error", failure.error},
                     {"certificate_refused", failure.certificate_refused ? "true" : "false"}});
    return m::unreachable_page(language, theme,
                               failure.certificate_refused ? m::Unreachable::CertificateRefused
                                                           : m::Unreachable::NoAnswer);
  };
  options.on_permission = [meeting = state->meeting](const shell::PermissionRequest& request) {
    bool allowed = meeting_permission_allowed(*meeting, request);
    if (!allowed) base::log::warn(kLog, "refused a permission request of the meeting window", {{"url", request.url}});
    return allowed;
  };
  auto built = app.build_window(std::move(options));
  if (!built) return other("open meeting window: " + built.error().message);
  shell::Window& window = **built;
  // Each step runs only if the one before it succeeded, so the error reported is that of the first
  // failure.
  auto prepared = window.set_fullscreen(false);
  if (prepared) prepared = window.unmaximize();
  if (prepared) {
    prepared = window.set_inner_size({static_cast<std::uint32_t>(kMeetingWindowWidth),
                                      static_cast<std::uint32_t>(kMeetingWindowHeight)});
  }
  if (!prepared) return other("prepare Meeting preview window: " + prepared.error().message);
  if (auto placed = prepare_auxiliary_window(app, window, kMeetingWindowWidth, kMeetingWindowHeight); !placed) {
    return other("position Meeting preview window: " + placed.error().message);
  }
  if (auto shown = window.show(); !shown) return other("show meeting window: " + shown.error().message);
  // The event handler belongs to the window, so it holds only a weak pointer to it; a shared one
  // would keep the window alive through its own handler.
  std::weak_ptr<shell::Window> handle = *built;
  (void)window.on_event([&app, handle, meeting = state->meeting, operation_id, context,
                         devices](const shell::WindowEvent& event) {
    // This covers a window that is destroyed without a close request.
    if (event.kind == shell::WindowEventKind::Destroyed) return devices->drop();
    if (event.kind != shell::WindowEventKind::CloseRequested) return;
    on_meeting_window_close(app, handle.lock(), *meeting, operation_id, *context->handshake,
                            *devices, event);
  });
  if (auto focused = window.focus(); !focused) return other("focus meeting window: " + focused.error().message);
  return {};
}

// Returns true once the final page is under way, false when a later request or a close has ended
// this operation, and an error otherwise. Cleanup after an error is left to
// activate_or_open_meeting_window. Any new wait added here needs its own is_active check before it
// changes the meeting state, or an outdated request could overwrite the newer one.
base::Task<CoreResult<bool>> open_meeting_window_internal(shell::App& app, std::shared_ptr<AppState> state,
                                                          std::string operation_id, std::string theme,
                                                          std::string language,
                                                          ipc::OpenMeetingWindowRequest request) {
  MeetingState& meeting = *state->meeting;
  auto core = state->running_core();
  if (!core) co_return std::unexpected(core.error());
  auto read = matrix_core::accounts::effective_tamsi_config(**core);
  auto config = co_await std::move(read);
  if (!config) co_return std::unexpected(config.error());
  if (!meeting.is_active(operation_id)) co_return false;

  auto effective = app::meeting::effective_config(app, advertised_meeting_config(*config));
  if (!effective) co_return std::unexpected(effective.error());
  auto origin = Url::parse(effective->origin);
  if (!origin) co_return invalid("invalid Meeting origin");
  const bool seamless = effective->seamless_login;
  auto target = target_url(request, *origin, theme, language, seamless);
  if (!target) co_return std::unexpected(target.error());
  Url page = target->url;
  // A seamless sign-in opens a start page first, which carries the operation id and the target;
  // the target itself is loaded only after the handshake.
  if (seamless) {
    auto start = m::messenger_sso_start_url(*origin, operation_id, target->url);
    if (!start) co_return invalid(start.error());
    page = *start;
  }
  std::optional<PendingMeetingCreation> creation = std::move(target->creation);
  // With ordinary login the window loads the creation page at once, so the record must be in the
  // state before the window is built. A seamless creation waits until the final URL is known,
  // since its seamless flag may still change.
  if (!seamless && creation) {
    auto begun = meeting.begin(operation_id, std::move(*creation));
    creation.reset();
    if (!begun) co_return std::unexpected(begun.error());
    if (!*begun) co_return false;
  }
  // Both origins are set before the window exists, because the handlers consult the state from the
  // first navigation on. The meeting origin also decides permissions and is what a Ready callback
  // is checked against.
  meeting.set_meeting_origin(origin->origin());
  meeting.set_page_origin(page.origin());
  // The slot is armed before the window is built, so an answer that comes while the window is
  // still being shown is not lost.
  auto handshake = std::make_shared<OAuthCallbackSlot>();
  auto answer = handshake->arm();
  auto observe = base::blocking(
      [&app, meeting_origin = origin->origin()] { return observe_meeting_audio_devices(app, meeting_origin); });
  auto [devices_json, devices] = co_await std::move(observe);
  if (!meeting.is_active(operation_id)) co_return false;
  auto build = base::on_main(app.main_thread(), [&app, state, operation_id, page, handshake,
                                                 devices_json, devices, theme, language] {
    return build_meeting_window(app, state, operation_id, page, handshake, devices_json, devices,
                                theme, language);
  });
  auto built = co_await std::move(build);
  if (!built) co_return std::unexpected(built.error());
  if (!seamless) co_return true;

  // The page hands over its browser state once it is ready for the ticket.
  std::optional<std::string> browser_state;
  // The result has three layers: an empty outer one means the eight seconds ran out, an empty
  // middle one that the slot was given up, and an inner error that the handshake itself failed.
  // All three leave browser_state empty, which leads to ordinary login and not to an error.
  auto recv = answer.recv();
  auto wait = base::timeout(kHandshakeWait, std::move(recv));
  auto waited = co_await std::move(wait);
  if (!waited) {
    base::log::warn(kLog, "Meeting browser handshake timed out; using ordinary login");
  } else if (!*waited) {
    base::log::warn(kLog, "Meeting browser handshake was cancelled; using ordinary login");
  } else if (!**waited) {
    base::log::warn(kLog, "Meeting browser handshake failed; using ordinary login",
                    {{"error", (**waited).error().display()}});
  } else {
    browser_state = ***waited;
  }
  if (!meeting.is_active(operation_id)) co_return false;

  std::optional<Url> final_url;
  if (browser_state) {
    auto take = (**core).active_client();
    auto active = co_await std::move(take);
    CoreResult<std::string> ticket = active ? CoreResult<std::string>() : std::unexpected(active.error());
    if (active) {
      auto obtain = matrix_core::meeting_service::meeting_ticket(*active, *browser_state, *origin,
                                                                 "create Meeting SSO ticket: {}");
      ticket = co_await std::move(obtain);
    }
    // Failing to get a ticket is tolerated and falls back to ordinary login. Failing to add a
    // ticket to the target URL is not, and ends the request.
    if (ticket) {
      auto signed_in = m::with_sso_ticket(target->url, *ticket);
      if (!signed_in) co_return invalid(signed_in.error());
      final_url = *signed_in;
    } else {
      base::log::warn(kLog, "Meeting seamless login unavailable; using ordinary login",
                      {{"error", ticket.error().display()}});
    }
  }
  // The fallback loads the target without auto-start, and the creation record is corrected to
  // match, so that the state does not expect a seamless start.
  if (!final_url) {
    final_url = m::without_messenger_auto_start(target->url);
    if (creation) creation->seamless = false;
  }
  if (!meeting.is_active(operation_id)) co_return false;
  // The record goes into the state before the navigation, so it is there when the creation page
  // begins to call back.
  if (creation) {
    auto begun = meeting.begin(operation_id, std::move(*creation));
    if (!begun) co_return std::unexpected(begun.error());
    if (!*begun) co_return false;
  }
  auto go = base::on_main(app.main_thread(), [&app, url = final_url->href()]() -> CoreResult<void> {
    // The window is looked up afresh, since the user may have closed it during the waits.
    auto window = app.window(kMeetingWindowLabel);
    if (!window) return other("navigate meeting window: the window is gone");
    if (auto r = window->navigate(shell::WindowUrl::external(url)); !r) {
      return other("navigate meeting window: " + r.error().message);
    }
    return {};
  });
  auto went = co_await std::move(go);
  if (!went) co_return std::unexpected(went.error());
  co_return true;
}

base::Task<ipc::Reply<bool>> open_meeting_window(std::shared_ptr<ipc::Call> call,
                                                 meeting_contract::OpenMeetingRequest given) {
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto opened = co_await activate_or_open_meeting_window(call->app, *state, std::move(given.request));
  if (!opened) co_return std::unexpected(ipc::error_object_json(opened.error()));
  co_return *opened;
}

base::Task<ipc::Reply<void>> open_room_meeting_invitee_picker(std::shared_ptr<ipc::Call> call,
                                                             meeting_contract::RoomPickerRequest given) {
  if (auto checked = check_meeting_room_id(given.request.room_id); !checked) {
    co_return std::unexpected(ipc::error_object_json(checked.error()));
  }
  shell::App* app = &call->app;
  std::optional<std::string> opened_from;
  if (!call->request.window_label.empty()) opened_from = call->request.window_label;
  // The closure owns the request and the label as strings, and the views are made only inside it,
  // on the main thread. Views made out here would point into strings that are then moved from.
  auto open = base::on_main(app->main_thread(), [app, r = std::move(given.request), opened_from] {
    std::optional<std::string_view> workspace;
    if (r.workspace_id) workspace = *r.workspace_id;
    std::optional<std::string_view> from;
    if (opened_from) from = *opened_from;
    return open_room_meeting_invitee_picker_window(*app, r.room_id, workspace, from);
  });
  auto opened = co_await std::move(open);
  if (!opened) co_return std::unexpected(ipc::error_object_json(opened.error()));
  co_return ipc::Reply<void>{};
}

constexpr auto kPendingJoinLifetime = std::chrono::seconds(300);

base::Task<void> open_join_link(shell::App* app, std::shared_ptr<AppState> state, std::string join_url,
                                std::string_view failure) {
  auto open = activate_or_open_meeting_window(*app, state, ipc::OpenMeetingJoin{std::move(join_url), std::nullopt});
  auto opened = co_await std::move(open);
  if (!opened) base::log::warn(kLog, failure, {{"error", opened.error().display()}});
}

// A core that is not running and a login without a session are treated alike: the link is queued
// in the meeting state, and the error, if there is one, only adds to the log line. With a session
// the link is opened at once.
base::Task<void> deep_link_task(shell::App* app, std::shared_ptr<AppState> state, std::string join_url) {
  auto core = state->running_core();
  std::optional<std::string> error;
  bool signed_in = false;
  if (!core) {
    error = core.error().display();
  } else {
    auto read = matrix_core::accounts::login_state(**core);
    auto login = co_await std::move(read);
    if (!login) {
      error = login.error().display();
    } else {
      signed_in = login->has_session;
    }
  }
  if (!signed_in) {
    state->meeting->set_pending_join_url(std::move(join_url));
    if (error) {
      base::log::info(kLog, "queued Meeting deeplink until login is restored", {{"error", *error}});
    } else {
      base::log::info(kLog, "queued Meeting deeplink until login is restored");
    }
    co_return;
  }
  base::log::info(kLog, "dispatching Meeting deeplink");
  co_await open_join_link(app, std::move(state), std::move(join_url), "failed to open Meeting from deeplink");
}

base::Task<void> replay_task(shell::App* app, std::shared_ptr<AppState> state) {
  // Taking the link also removes it from the state, so it is replayed at most once, and one that
  // has grown too old is dropped here for good.
  auto pending = state->meeting->take_pending_join_url();
  if (!pending) co_return;
  // A link queued 300 seconds ago is still opened; anything older is dropped without a log line,
  // so that a late login does not open a meeting the user no longer expects.
  if (MeetingState::Clock::now() - pending->second > kPendingJoinLifetime) co_return;
  base::log::info(kLog, "replaying queued Meeting deeplink after login restore");
  co_await open_join_link(app, std::move(state), std::move(pending->first), "failed to replay queued Meeting deeplink");
}

// Without a runtime, the application state or its meeting part, the work is silently skipped. The
// task gets shared ownership of the state, because it is detached and may outlast the caller.
template <typename Make>
void spawn_with_state(shell::App& app, Make make) {
  auto runtime = app.state<base::Runtime>();
  auto state = app.state<AppState>();
  if (!runtime || !state || !state->meeting) return;
  base::spawn(*runtime, make(std::move(state))).detach();
}

}  // namespace

void dispatch_meeting_deep_link(shell::App& app, std::string join_url) {
  spawn_with_state(app, [&app, url = std::move(join_url)](std::shared_ptr<AppState> state) mutable {
    return deep_link_task(&app, std::move(state), std::move(url));
  });
}

void replay_pending_meeting_join(shell::App& app) {
  spawn_with_state(app, [&app](std::shared_ptr<AppState> state) { return replay_task(&app, std::move(state)); });
}

// True means the wanted window is in front or has been opened; false means that a meeting in the
// open window blocked the request or that the operation was ended meanwhile. The steps keep a
// fixed order: settle the open window, start the operation, note room and join URL, then build.
base::Task<CoreResult<bool>> activate_or_open_meeting_window(shell::App& app, std::shared_ptr<AppState> state,
                                                             ipc::OpenMeetingWindowRequest request) {
  if (!state->meeting) co_return other("meeting state is unavailable");
  MeetingState& meeting = *state->meeting;
  auto code = requested_code(request);
  // The closure may refer to locals and parameters because this coroutine stays suspended, with
  // its frame alive, until the main thread has run it.
  auto settle = base::on_main(app.main_thread(), [&app, &meeting, &request, &code] {
    return settle_existing(app, meeting, request, code);
  });
  auto existing = co_await std::move(settle);
  if (!existing) co_return std::unexpected(existing.error());
  if (*existing == Existing::Activated) co_return true;
  if (*existing == Existing::Blocked) co_return false;

  auto theme = settings::resolve_theme(app);
  if (!theme) co_return std::unexpected(theme.error());
  auto language = settings::resolve_language(app);
  if (!language) co_return std::unexpected(language.error());
  auto operation_id = new_operation_id();
  if (!operation_id) co_return std::unexpected(operation_id.error());
  if (auto started = meeting.start_operation(*operation_id, code); !started) {
    co_return std::unexpected(started.error());
  }
  // The room and join details must be noted before request is moved into the next call.
  if (const auto* create = std::get_if<ipc::OpenMeetingCreate>(&request); create && create->room_id) {
    meeting.set_room_id(*create->room_id);
  }
  if (const auto* join = std::get_if<ipc::OpenMeetingJoin>(&request)) {
    if (join->room_id) meeting.set_room_id(*join->room_id);
    meeting.set_meeting_join_url(join->join_url);
  }

  auto open = open_meeting_window_internal(app, state, *operation_id, *theme, *language, std::move(request));
  auto opened = co_await std::move(open);
  if (opened) {
    // An invitation for this code has served its purpose once the meeting is open. The invitation
    // window is refreshed only if something was dismissed, and the posted task keeps the
    // invitations alive by its own copy of the pointer.
    if (*opened && code && state->meeting_invitations && state->meeting_invitations->dismiss_code(*code)) {
      auto invitations = state->meeting_invitations;
      app.main_thread().post([&app, invitations] { refresh_meeting_invitation_window(app, *invitations); });
    }
    co_return opened;
  }
  // Read before the cancel, which would make the answer false in any case. Only a request that is
  // still current closes the window; after a newer one has taken over, the window under this label
  // may already be that request's.
  bool current = meeting.is_active(*operation_id);
  meeting.cancel_operation(*operation_id);
  if (current) {
    auto close = base::on_main(app.main_thread(), [&app] {
      if (auto window = app.window(kMeetingWindowLabel)) (void)window->close();
    });
    co_await std::move(close);
  }
  co_return opened;
}

void register_meeting_window_commands(ipc::CommandTable& table) {
  table.add(meeting_contract::kOpenMeetingWindow, open_meeting_window);
  table.add(meeting_contract::kOpenRoomInviteePicker, open_room_meeting_invitee_picker);
  register_meeting_invitation_send_commands(table);
  register_meeting_service_commands(table);
}

}  // namespace app::commands
