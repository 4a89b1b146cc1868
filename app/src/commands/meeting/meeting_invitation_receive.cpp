// Incoming meeting invitations: one from the configured meeting service whose meeting is not over
// joins the invitations list, and a poll of the service's status endpoint watches it until it
// expires, the meeting ends or it leaves the list otherwise.

#include <chrono>

#include "app/commands/meeting/meeting_config_commands.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/meeting/urls.hpp"
#include "base/http/client.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/accounts/discovery.hpp"

namespace app::commands {
namespace {

using base::url::Url;

constexpr std::string_view kLog = "app::meeting";
// The longest pause between two status queries; the last pause is cut short when the deadline is
// nearer.
constexpr auto kPollInterval = std::chrono::seconds(10);
constexpr auto kQueryTimeout = std::chrono::seconds(5);
// An invitation without an expiry waits as long as its meeting lasts.
constexpr auto kNoExpiry = std::chrono::hours(24 * 365 * 100);
// A cap of 65,536 bytes on the body, ample for an answer from which one string is read.
constexpr std::uint64_t kStatusAnswerLimit = 64 * 1024;

struct StatusResponse {
  std::string status;
};

}  // namespace
}  // namespace app::commands

// A specialisation must be declared in a namespace enclosing the template, so app::commands is
// closed above and reopened below.
template <>
struct base::json::Codec<app::commands::StatusResponse> : base::json::Record<app::commands::StatusResponse> {
  using R = app::commands::StatusResponse;
  static constexpr std::string_view name = "StatusResponse";
  static constexpr auto fields = Fields{field("status", &R::status)};
};

namespace app::commands {
namespace {

// Posts the refresh to the main thread, since callers may be running on the runtime. The shared
// pointer keeps the invitation state alive until the task runs; the app is captured by reference
// and must outlive it.
void refresh_later(shell::App& app, std::shared_ptr<MeetingInvitationState> invitations) {
  app.main_thread().post([&app, invitations] { refresh_meeting_invitation_window(app, *invitations); });
}

// Watches one listed invitation until it is dismissed, expires or is reported unavailable.
// Parameters are taken by value so that they live in the coroutine frame; only the app is a raw
// pointer and has to outlive the task.
base::Task<void> poll_status(shell::App* app, std::shared_ptr<MeetingInvitationState> invitations,
                             std::string event_id, std::string status_url, std::shared_ptr<base::http::Client> client,
                             base::watch::Receiver<bool> dismissed, std::optional<std::uint64_t> expires_in) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once on the steady clock, so changes to the wall clock do not move it.
  // With expires_in 25 and quick answers, the waits are 10, 10 and about 5 seconds, with a query
  // after the first two; the third ends at the deadline and removes the invitation.
  const auto deadline =
      Clock::now() + (expires_in ? std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(*expires_in))
                                 : std::chrono::duration_cast<Clock::duration>(kNoExpiry));
  auto leave = [&] {
    // dismiss_event tells whether the entry was still there, so an invitation already removed
    // elsewhere causes no second refresh.
    if (invitations->dismiss_event(event_id)) refresh_later(*app, invitations);
  };
  for (;;) {
    // A dismissal seen by a wait that lost its race is read here.
    if (dismissed.borrow()) co_return;
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) co_return leave();
    auto wait = std::min<Clock::duration>(kPollInterval, left);
    auto changed = dismissed.changed();
    auto watched = base::timeout(wait, std::move(changed));
    auto signal = co_await std::move(watched);
    // A value means the watch answered before the pause ran out. A false answer or a raised flag
    // ends the polling; any other change restarts the loop, which measures the time left again. No
    // value means the pause elapsed.
    if (signal) {
      if (!*signal || dismissed.borrow()) co_return;
      continue;
    }
    // Checked again after the pause, so an invitation that has just expired is removed without one
    // more query.
    if (Clock::now() >= deadline) co_return leave();
    auto query = query_invitation_availability(*client, status_url);
    auto again = dismissed.changed();
    // Racing the query against the watch lets a dismissal end the polling without waiting for the
    // server's answer. Index 0 is the query's result and index 1 the watch's.
    auto raced = base::race(std::move(query), std::move(again));
    auto first = co_await std::move(raced);
    if (first.index() == 1) {
      if (!std::get<1>(first) || dismissed.borrow()) co_return;
      continue;
    }
    // Unknown counts like Available here: a network failure or an odd answer keeps the invitation
    // listed until the next round.
    if (std::get<0>(first) == InvitationAvailability::Unavailable) co_return leave();
  }
}

// Takes an incoming invitation through a series of gates: running core, configuration, origin,
// join link, status URL and a first availability query. Failing any of them drops the invitation
// before it reaches the list.
base::Task<void> arrive(shell::App* app, std::shared_ptr<AppState> state, matrix_core::IncomingMeetingInvitation invitation) {
  auto core = state->running_core();
  if (!core) {
    base::log::warn(kLog, "ignored Meeting invitation without active configuration", {{"error", core.error().display()}});
    co_return;
  }
  auto read = matrix_core::accounts::effective_tamsi_config(**core);
  auto config = co_await std::move(read);
  if (!config) {
    base::log::warn(kLog, "ignored Meeting invitation without active configuration", {{"error", config.error().display()}});
    co_return;
  }
  auto effective = app::meeting::effective_config(*app, advertised_meeting_config(*config));
  if (!effective) {
    base::log::warn(kLog, "ignored Meeting invitation with invalid configured origin",
                    {{"error", effective.error().display()}});
    co_return;
  }
  auto origin = Url::parse(effective->origin);
  if (!origin) {
    base::log::warn(kLog, "ignored Meeting invitation with invalid configured origin",
                    {{"error", std::string(origin.error().message())}});
    co_return;
  }
  auto join = meeting::parse_join_url(invitation.join_url);
  if (!join) {
    base::log::warn(kLog, "ignored invalid Meeting invitation",
                    {{"error", join.error()}, {"event_id", invitation.event_id}});
    co_return;
  }
  // This has to come before the status query, because the status URL is built from the same join
  // link and would otherwise lead to a request to an unconfigured origin.
  if (auto same = meeting::ensure_origin(*join, *origin); !same) {
    base::log::warn(kLog, "ignored Meeting invitation from unconfigured origin",
                    {{"error", same.error()}, {"event_id", invitation.event_id}});
    co_return;
  }
  auto status_url = meeting_invitation_status_url(invitation.join_url, invitation.code);
  if (!status_url) {
    base::log::warn(kLog, "ignored Meeting invitation with invalid status URL",
                    {{"error", status_url.error()}, {"event_id", invitation.event_id}});
    co_return;
  }
  auto runtime = app->state<base::Runtime>();
  if (!runtime || !state->meeting_invitations) co_return;
  auto client = std::make_shared<base::http::Client>(runtime->executor());
  auto first = query_invitation_availability(*client, *status_url);
  // Only a definite Unavailable drops the invitation. When the service cannot be reached the
  // answer is Unknown, and the invitation is still listed and polled.
  if (co_await std::move(first) == InvitationAvailability::Unavailable) co_return;
  auto invitations = state->meeting_invitations;
  auto expires = invitation.expires_in_seconds;
  std::string event_id = invitation.event_id;
  auto receiver = invitations->add(MeetingInvitation{invitation.room_id, invitation.event_id, invitation.sender_id,
                                                            invitation.sender_display_name, invitation.code,
                                                            invitation.join_url, invitation.expires_in_seconds});
  // Without a receiver there is nothing to watch, so neither a refresh nor a poll is started.
  if (!receiver) co_return;
  refresh_later(*app, invitations);
  base::spawn(*runtime, poll_status(app, invitations, std::move(event_id), std::move(*status_url), std::move(client),
                                    std::move(*receiver), expires))
      .detach();
}

}  // namespace

// Keeps the origin of the join link and replaces everything after it: code abc gives the path
// /v1/meetings/abc, with the link's own query and fragment removed.
std::expected<std::string, std::string> meeting_invitation_status_url(std::string_view join_url, std::string_view code) {
  auto url = Url::parse(join_url);
  if (!url) return std::unexpected(std::string(url.error().message()));
  if (auto set = url->set_pathname("/v1/meetings/" + std::string(code)); !set) {
    return std::unexpected(std::string(set.error().message()));
  }
  url->set_query(std::nullopt);
  url->set_hash("");
  return url->href();
}

// Sorts every outcome into three: Available, Unavailable when the meeting is surely over, and
// Unknown for whatever may pass. The client is held by reference, so the caller must keep it alive
// until the task finishes.
base::Task<InvitationAvailability> query_invitation_availability(base::http::Client& client, std::string status_url) {
  auto request = base::http::Request::get(status_url);
  request.timeout = kQueryTimeout;
  request.max_body_size = kStatusAnswerLimit;
  auto send = client.send(std::move(request));
  auto answer = co_await std::move(send);
  if (!answer) {
    base::log::warn(kLog, "Meeting invitation status query failed; will retry",
                    {{"error", answer.error().message()}, {"url", status_url}});
    co_return InvitationAvailability::Unknown;
  }
  // Not Found and Gone are final, so they are tested before the general status check; a 503, for
  // example, falls through to it and becomes Unknown.
  if (answer->status == 404 || answer->status == 410) co_return InvitationAvailability::Unavailable;
  if (answer->status < 200 || answer->status > 299) {
    base::log::warn(kLog, "Meeting invitation status query returned a retryable error",
                    {{"status", std::to_string(answer->status)}, {"url", status_url}});
    co_return InvitationAvailability::Unknown;
  }
  auto body = base::json::read<StatusResponse>(answer->body);
  if (!body) {
    base::log::warn(kLog, "Meeting invitation status response was invalid; will retry",
                    {{"error", body.error().message}, {"url", status_url}});
    co_return InvitationAvailability::Unknown;
  }
  if (body->status == "created" || body->status == "active") co_return InvitationAvailability::Available;
  if (body->status == "ended" || body->status == "expired") co_return InvitationAvailability::Unavailable;
  base::log::warn(kLog, "Meeting invitation status query returned an unknown status",
                  {{"status", body->status}, {"url", status_url}});
  co_return InvitationAvailability::Unknown;
}

// Returns at once and leaves the work to a detached task, so the caller learns nothing of the
// outcome. Without a runtime or state the invitation is dropped silently.
void receive_meeting_invitation(shell::App& app, matrix_core::IncomingMeetingInvitation invitation) {
  auto runtime = app.state<base::Runtime>();
  auto state = app.state<AppState>();
  if (!runtime || !state) return;
  base::spawn(*runtime, arrive(&app, std::move(state), std::move(invitation))).detach();
}

// The call id is matched against the event ids in the list; one that is not found changes nothing.
void withdraw_meeting_invitation(shell::App& app, const std::string& call_id) {
  auto state = app.state<AppState>();
  if (!state || !state->meeting_invitations) return;
  if (state->meeting_invitations->dismiss_event(call_id)) refresh_later(app, state->meeting_invitations);
}

}  // namespace app::commands

namespace app::commands {

void clear_meeting_invitations(shell::App& app) {
  auto state = app.state<AppState>();
  if (!state || !state->meeting_invitations) return;
  state->meeting_invitations->clear();
  refresh_later(app, state->meeting_invitations);
}

// Runs the continuation on the main thread after the window has been refreshed against the cleared
// list. Without invitation state there is nothing to wait for, so it runs immediately on the
// calling thread. An empty function is accepted.
void clear_meeting_invitations(shell::App& app, std::function<void()> then) {
  auto state = app.state<AppState>();
  if (!state || !state->meeting_invitations) {
    if (then) then();
    return;
  }
  state->meeting_invitations->clear();
  app.main_thread().post([&app, invitations = state->meeting_invitations, then = std::move(then)] {
    refresh_meeting_invitation_window(app, *invitations);
    if (then) then();
  });
}

}  // namespace app::commands
