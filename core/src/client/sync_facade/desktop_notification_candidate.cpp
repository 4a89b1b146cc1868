// Whether an event notifies the desktop, and with what, and the handler that tells the front end.
// The thread participation and member lookups it asks for are in desktop_notifications.cpp.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "client/sync_facade/room_lookup.hpp"
#include "client/sync_facade/thread_relation.hpp"
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "matrix_core/dto/timeline_content.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "matrix_core/mapping/notice_readers.hpp"

namespace matrix_core {
namespace {

// Decides in two stages whether a synced event reaches the user. A pure stage turns the event's
// JSON into a candidate, or into nothing when the event can never notify. The handler then weighs
// the candidate against the room, the thread and the front end's settings, and calls the event
// sink. A candidate without a preview stands for an invitation; message candidates always carry
// one, and the handler relies on that difference. JSON fields are read leniently throughout: a
// missing field and one of the wrong type both count as absent.
const base::json::String* text_of(const base::json::Value& object, std::string_view key) {
  const auto* v = object.find(key);
  return v ? v->as_string() : nullptr;
}

// A membership invitation of the own user by someone else.
std::optional<DesktopNotificationCandidate> invitation_candidate(
    const base::json::Value& event, const std::optional<std::string>& own_user_id) {
  if (!own_user_id) return std::nullopt;
  const auto* sender = text_of(event, "sender");
  const auto* type = text_of(event, "type");
  const auto* state_key = text_of(event, "state_key");
  const auto* content = event.find("content");
  // All of these are checked before any is dereferenced below; an event lacking one is no
  // invitation.
  if (!sender || !type || !state_key || !content || !content->is_object()) return std::nullopt;
  const auto* membership = text_of(*content, "membership");
  if (*type != "m.room.member" || *state_key != *own_user_id || *sender == *own_user_id ||
      !membership || *membership != "invite") {
    return std::nullopt;
  }
  // Only the sender is filled in. The unset preview is what makes the handler treat the candidate
  // as an invitation, and without an event id it cannot announce a meeting.
  DesktopNotificationCandidate candidate;
  candidate.sender = *sender;
  return candidate;
}

// True for a content whose "m.relates_to" object has the rel_type "m.replace"; other relations,
// such as a thread, are not edits.
bool is_edit(const base::json::Value& content) {
  const auto* relates = content.find("m.relates_to");
  if (!relates || !relates->is_object()) return false;
  const auto* rel_type = text_of(*relates, "rel_type");
  return rel_type && *rel_type == "m.replace";
}

// The notification's preview of a message's preview kind; a text keeps the message's own body.
NotificationPreview notification_preview_of(mapping::PreviewText preview) {
  namespace np = notification_preview;
  // The preview is held by value, so its parts can be moved out. The parameter does not hide the
  // namespace of the same name, because a name before "::" is looked up among namespaces and types
  // only.
  return std::visit(
      [&](auto& kind) -> NotificationPreview {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, preview::Text>) {
          return np::Text{std::move(preview.body)};
        } else if constexpr (std::is_same_v<K, preview::MeetingMinutesReady>) {
          return np::MeetingNoteReady{};
        } else if constexpr (std::is_same_v<K, preview::MeetingMinutesFailed>) {
          return np::MeetingNoteFailed{};
        } else if constexpr (std::is_same_v<K, preview::MeetingMinutesNoTranscript>) {
          return np::MeetingWithoutTranscript{};
        } else if constexpr (std::is_same_v<K, preview::Process>) {
          return np::Processing{};
        } else if constexpr (std::is_same_v<K, preview::Media>) {
          return np::Media{std::move(kind.msgtype), std::move(kind.filename)};
        } else if constexpr (std::is_same_v<K, preview::Redacted>) {
          return np::MessageRemoved{};
        } else if constexpr (std::is_same_v<K, preview::Encrypted>) {
          return np::Encrypted{};
        } else {
          // Any kind without a branch of its own lands here, so a newly added kind compiles and
          // shows as unsupported until it gets one.
          return np::Unsupported{};
        }
      },
      preview.preview);
}

// Nothing means the event does not notify: edits, messages without a preview and all event types
// not named here. An encrypted event still notifies, only without its text.
std::optional<NotificationPreview> preview_of(std::string_view type,
                                              const base::json::Value& content) {
  if (type == "m.room.message") {
    if (is_edit(content)) return std::nullopt;
    auto preview = mapping::preview_text_from_content(content);
    if (!preview) return std::nullopt;
    return notification_preview_of(std::move(*preview));
  }
  if (type == "m.sticker") return notification_preview::Media{"m.sticker", std::nullopt};
  if (type == "m.room.encrypted") return notification_preview::Encrypted{};
  return std::nullopt;
}

// Whether the room counts as a one-to-one chat for thread replies.
bool is_two_person_direct(const std::optional<mxc::RoomInfo>& room) {
  return room && room->is_direct() && room->active_members() == 2;
}

}  // namespace

// Stripped state can only be an invitation. A timeline event must come from someone else and yield
// a preview. The levels may be null, which narrows the room mention test.
std::optional<DesktopNotificationCandidate> desktop_notification_candidate(
    const base::json::Value& event, NotificationEventForm form,
    const std::optional<std::string>& own_user_id, const trust::SenderTrustPolicy& policy,
    const mxc::PowerLevels* levels) {
  if (!event.is_object()) return std::nullopt;
  if (form == NotificationEventForm::StrippedState) return invitation_candidate(event, own_user_id);

  const auto* sender = text_of(event, "sender");
  if (!sender) return std::nullopt;
  if (own_user_id && *sender == *own_user_id) return std::nullopt;
  const auto* type = text_of(event, "type");
  const auto* content = event.find("content");
  if (!type || !content || !content->is_object()) return std::nullopt;
  // Membership changes end here: an invitation of the own user passes, while joins, leaves and
  // invitations of others give nothing.
  if (*type == "m.room.member") return invitation_candidate(event, own_user_id);

  DesktopNotificationCandidate candidate;
  candidate.sender = *sender;
  if (const auto* id = text_of(event, "event_id")) candidate.event_id = *id;
  if (policy.classify(*sender) == trust::SenderTrustClass::TrustedAgent) {
    // An agent notifies only with the final message of its turn.
    if (!content->find("tamsi.agent_final")) return std::nullopt;
    candidate.agent_final = true;
  }
  if (auto meeting = mapping::meeting_from_content(content)) {
    candidate.meeting = CandidateMeeting{.code = meeting->code, .join_url = meeting->join_url};
  }
  candidate.preview = preview_of(*type, *content);
  // Keeps the rule that a candidate for a message has a preview; without this the handler would
  // announce the event as an invitation.
  if (!candidate.preview) return std::nullopt;
  candidate.thread_root_event_id = sync_detail::thread_root_of_event(event);
  if (own_user_id) {
    candidate.mentions_user = event_mentions_user(event, *own_user_id);
    // Without power levels only a mention of the user counts, since whether the sender may notify
    // the whole room cannot be judged.
    candidate.mentions_user_or_room =
        levels ? event_mentions_user_with_levels(event, *own_user_id, *levels)
               : candidate.mentions_user;
  }
  return candidate;
}

// The first non-empty of the room's name, its display name and its id, so the title is never left
// without a room part.
std::string notification_room_title(const std::optional<mxc::RoomInfo>& room,
                                    const std::string& room_id) {
  if (!room) return room_id;
  if (room->name && !room->name->empty()) return *room->name;
  if (!room->display_name.text.empty()) return room->display_name.text;
  return room_id;
}

base::Task<void> desktop_notification_handler(mxc::Notification notification,
                                              SyncResponseContext ctx) {
  // The first response of a loop brings history, never news.
  if (!ctx.loop->synced_once.load()) co_return;
  const std::string room_id = notification.room_id;
  auto room = sync_detail::known_room(*ctx.client, room_id);
  auto policy = ctx.loop->trust_policy->get();
  std::optional<mxc::PowerLevels> levels;
  if (room) levels = room->power_levels_view();
  // A room the client does not know is read as a timeline event, not as an invitation.
  auto form = room && room->state == mxc::RoomState::Invited ? NotificationEventForm::StrippedState
                                                             : NotificationEventForm::Timeline;
  auto candidate = desktop_notification_candidate(notification.event.json(), form, ctx.own_user_id,
                                                  policy, levels ? &*levels : nullptr);
  if (!candidate) co_return;
  const auto& sink = ctx.core.event_sink();

  // Looked up before the mute check because the meeting invitation, which a muted room still
  // delivers, shows the name too.
  auto lookup = room_member_display_name(ctx.client, room_id, candidate->sender);
  std::string sender_name = co_await std::move(lookup);

  // Needs a mention of the user personally; a mention of the whole room is not enough. The event
  // goes on to the ordinary notification checks afterwards.
  if (ctx.meeting_invitations_enabled && candidate->mentions_user && candidate->event_id &&
      candidate->meeting) {
    sink->meeting_invitation(IncomingMeetingInvitation{.room_id = room_id,
                                                       .event_id = *candidate->event_id,
                                                       .sender_id = candidate->sender,
                                                       .sender_display_name = sender_name,
                                                       .code = candidate->meeting->code,
                                                       .join_url = candidate->meeting->join_url,
                                                       .expires_in_seconds = std::nullopt});
  }
  // From here on a muted room is silent, even for mentions.
  if (room && room->notification_mode == mxc::RoomNotificationMode::Mute) co_return;

  if (candidate->thread_root_event_id) {
    // A thread reply notifies in a two-person direct chat or on a mention. Otherwise the user must
    // have taken part in the thread, which is looked up last because it may suspend.
    bool notify = is_two_person_direct(room) || candidate->mentions_user_or_room;
    if (!notify) {
      auto resolve = resolve_desktop_notification_thread_participation(
          ctx.client, room_id, *candidate->thread_root_event_id, ctx);
      auto took_part = co_await std::move(resolve);
      // Participation that could not be determined counts as none.
      notify = took_part.value_or(false);
    }
    if (!notify) co_return;
  }

  // Called before the setting is read, so it runs even with desktop notifications turned off, but
  // not for events dropped above.
  sink->desktop_notification_hook();
  if (!sink->desktop_notifications_enabled()) co_return;
  NotificationPreview preview;
  if (candidate->preview) {
    if (candidate->agent_final && !sink->agent_desktop_notifications_enabled()) co_return;
    preview = std::move(*candidate->preview);
  } else {
    // An invitation is notified once while it stays pending.
    bool fresh = ctx.loop->notified_invite_rooms.with(
        [&](std::set<std::string>& rooms) { return rooms.insert(room_id).second; });
    if (!fresh) co_return;
    preview = notification_preview::Invitation{sender_name};
  }
  // A direct room shows the sender alone, as in "Ana"; others add the room, as in "Ana -
  // Planning".
  std::string title =
      room && room->is_direct()
          ? sender_name
          : fmt::format("{} - {}", sender_name, notification_room_title(room, room_id));
  sink->desktop_notification(
      DesktopNotification{.room_id = room_id,
                          .title = std::move(title),
                          .thread_root_event_id = candidate->thread_root_event_id,
                          .preview = std::move(preview),
                          .agent_final = candidate->agent_final});
}

}  // namespace matrix_core
