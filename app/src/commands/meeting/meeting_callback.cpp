// The meeting-created callback: the meeting page, after creating a meeting, sends the user agent
// to the callback address the creation page was given, with the new meeting's code and join URL.

#include "app/commands/meeting/meeting_window.hpp"
#include "app/meeting/callbacks.hpp"
#include "app/meeting/urls.hpp"
#include "app/settings/settings.hpp"

namespace app::commands {
namespace {

// Sends an open meeting window to the meeting's join page with automatic joining; nothing when
// the window is not open.
std::expected<void, std::string> move_meeting_window(shell::App& app, const base::url::Url& join_url,
                                                     bool seamless) {
  auto window = app.window(kMeetingWindowLabel);
  if (!window) return {};
  auto theme = settings::resolve_theme(app);
  if (!theme) return std::unexpected(theme.error().display());
  auto language = settings::resolve_language(app);
  if (!language) return std::unexpected(language.error().display());
  auto target = meeting::with_auto_join(join_url, *theme, *language, seamless);
  if (!target) return std::unexpected(target.error());
  if (auto r = window->navigate(shell::WindowUrl::external(target->href())); !r) {
    return std::unexpected("navigate meeting window: " + r.error().message);
  }
  return {};
}

}  // namespace

std::expected<bool, std::string> handle_meeting_callback(shell::App& app, const base::url::Url& url) {
  auto parsed = meeting::parse_meeting_created(url);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return false;
  const auto& callback = **parsed;
  auto state = app.state<AppState>();
  if (!state || !state->meeting) return std::unexpected(std::string("meeting state is unavailable"));
  MeetingState& meeting = *state->meeting;
  // The creation is taken at once: a second callback with the same state finds nothing.
  auto creation = meeting.take_pending_creation(callback.state);
  if (!creation) return std::unexpected(std::string("meeting callback state does not match a pending creation"));
  auto origin = base::url::Url::parse(creation->meeting_origin);
  if (!origin) {
    return std::unexpected("invalid pending Meeting origin: " + std::string(origin.error().message()));
  }
  if (auto same = meeting::ensure_origin(callback.join_url, *origin); !same) {
    return std::unexpected(same.error());
  }

  std::string join_url = callback.join_url.href();
  meeting.set_meeting_code(callback.code);
  meeting.set_meeting_join_url(join_url);
  if (creation->room_id) meeting.set_room_id(*creation->room_id);

  // The meeting exists now: its invitations go out whether or not an open meeting window could
  // be moved on to it, and a failed move is still reported.
  auto moved = move_meeting_window(app, callback.join_url, creation->seamless);
  start_meeting_invitation_delivery(app, callback.code, join_url, creation->invitee_user_ids, creation->room_id);
  if (!moved) return std::unexpected(moved.error());
  return true;
}

}  // namespace app::commands
