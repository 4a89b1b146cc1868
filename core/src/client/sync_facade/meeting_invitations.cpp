/*
 * Turns meeting invitations and their cancellations into calls on the event sink. To-device events
 * pass a chain of checks (type, decryption, repeated keys, content) before anything is announced,
 * and the sender of each accepted invitation is remembered so that a cancellation counts only when
 * it comes from the same user. Invitations in joined rooms' timelines take another path: they are
 * recognised through the desktop notification candidate and must mention the user. Both paths look
 * up a display name just before the sink is called.
 */
#include "matrix_core/client/sync_facade/meeting_invitations.hpp"

#include <algorithm>
#include <span>

#include "base/crypto/uuid.hpp"
#include "base/json/codec.hpp"
#include "base/url/url.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kInvitationType = "tamsi.meeting.invitation";
constexpr std::string_view kCancelledType = "tamsi.meeting.invitation.cancelled";

// Null both when the key is absent and when its value is not a string, so callers need a single
// test.
const base::json::String* text_of(const base::json::Value& object, std::string_view key) {
  const auto* v = object.find(key);
  return v ? v->as_string() : nullptr;
}

bool is_version_one(const base::json::Value& content) {
  const auto* v = content.find("version");
  return v && v->as_u64() && *v->as_u64() == 1;
}

// Strips known spaces from the front until nothing is left or another character appears. Empty
// text counts as blank.
bool is_blank(std::string_view text) {
  // ASCII and the common Unicode spaces (no-break, ideographic, en/em and the like).
  std::string_view rest = text;
  while (!rest.empty()) {
    unsigned char c = static_cast<unsigned char>(rest.front());
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      rest.remove_prefix(1);
    } else if (rest.starts_with("\xC2\xA0") || rest.starts_with("\xC2\x85")) {
      // A multi-byte space must go as a whole. Were only its first byte removed, the next round
      // would meet the remaining byte, match nothing, and call the text non-blank.
      rest.remove_prefix(2);
    } else if (rest.starts_with("\xE3\x80\x80") || rest.starts_with("\xE2\x80\xA8") ||
               rest.starts_with("\xE2\x80\xA9") || rest.starts_with("\xE2\x80\xAF") ||
               rest.starts_with("\xE2\x81\x9F") || rest.starts_with("\xE1\x9A\x80") ||
               (rest.size() >= 3 && rest.starts_with("\xE2\x80") &&
                static_cast<unsigned char>(rest[2]) >= 0x80 &&
                static_cast<unsigned char>(rest[2]) <= 0x8A)) {
      rest.remove_prefix(3);
    } else {
      return false;
    }
  }
  return true;
}

// Accepts a join address only in one exact shape, tied to the invitation's own code. With code
// "abc" the path must be "/j/abc"; "/j/abc/" or "/j/abd" fails, as does a query, a fragment, a
// user name, a password or a scheme other than https.
bool is_join_address(std::string_view join_url, std::string_view code) {
  auto url = base::url::Url::parse(join_url);
  if (!url) return false;
  return url->scheme() == "https" && url->has_host() && !url->hostname().empty() &&
         url->username().empty() && url->password().empty() && !url->query() && !url->fragment() &&
         url->pathname() == "/j/" + std::string(code);
}

// The inviter's name from their profile; their user id when the profile has none.
base::Task<std::string> profile_name(const std::shared_ptr<mxc::Client>& client,
                                     const std::string& user_id) {
  auto id = mxc::UserId::parse(user_id);
  if (!id) co_return user_id;
  auto request = client->get_profile(std::move(*id));
  auto profile = co_await std::move(request);
  // A failed request, an absent name and an empty name all end in the user id, so the result is
  // never empty for a non-empty id.
  if (profile && profile->displayname && !profile->displayname->empty()) {
    co_return *profile->displayname;
  }
  co_return user_id;
}

constexpr std::string_view kInvitationKeys[] = {"version", "invitation_id", "sender_display_name",
                                                "code",    "join_url",      "expires_in_seconds"};
constexpr std::string_view kCancellationKeys[] = {"version", "call_id"};

// Whether the content, as its text gave it, names one of `keys` twice (the parsed content keeps
// only the last). Repeats of other keys are ignored, as the keys themselves are.
bool repeats_a_known_key(const mxc::Event& event, std::span<const std::string_view> keys) {
  // Counting needs the member list as it was read, repeats included. Without that text, or when
  // "content" is no object, there is nothing to count and the answer is false; the content readers
  // judge such events later.
  const base::json::Content* read = event.as_read();
  const base::json::Content* content = read ? mxc::last_member(*read, "content") : nullptr;
  const auto* members = content ? content->as_object() : nullptr;
  if (!members) return false;
  for (std::string_view key : keys) {
    auto named = std::ranges::count_if(*members, [&](const auto& m) { return m.key == key; });
    if (named > 1) return true;
  }
  return false;
}

}  // namespace

// A wrong version, a blank id or a join address that does not fit the code rejects the whole
// invitation, whereas an unusable lifetime costs only that field.
std::optional<MeetingInvitationToDeviceContent> read_meeting_invitation(
    const base::json::Value& content) {
  if (!content.is_object()) return std::nullopt;
  auto read = base::json::from_value<MeetingInvitationToDeviceContent>(content);
  if (!read || read->version != 1) return std::nullopt;
  if (is_blank(read->invitation_id) || !is_join_address(read->join_url, read->code)) {
    return std::nullopt;
  }
  // The permitted lifetime is 1 to 300 seconds, both ends included. Given 300 the value stays;
  // given 0 or 301 it becomes absent and the invitation is still returned.
  if (read->expires_in_seconds &&
      (*read->expires_in_seconds < 1 || *read->expires_in_seconds > 300)) {
    read->expires_in_seconds.reset();
  }
  return std::move(*read);
}

// The id must parse as a UUID, but the text is returned as received, because it is then looked up
// among the remembered invitation ids by that text.
std::optional<std::string> read_meeting_cancellation(const base::json::Value& content) {
  if (!content.is_object() || !is_version_one(content)) return std::nullopt;
  const auto* call_id = text_of(content, "call_id");
  if (!call_id || !base::crypto::Uuid::parse(*call_id)) return std::nullopt;
  return *call_id;
}

// `order` lists the ids oldest first and `sender_of` maps the same ids to their senders; both must
// change together. An id seen again replaces its sender but is not appended, so `order` holds no
// duplicates and the id keeps its old place.
void MeetingInvitationSenders::remember(const std::string& invitation_id,
                                        const std::string& sender) {
  if (sender_of.insert_or_assign(invitation_id, sender).second) order.push_back(invitation_id);
  // When one new id exceeds kRememberedInvitations, the oldest leaves both containers. A later
  // cancellation of that invitation finds no sender and is ignored.
  while (order.size() > kRememberedInvitations) {
    sender_of.erase(order.front());
    order.erase(order.begin());
  }
}

// Events are handled strictly in turn, so an invitation and its cancellation in the same batch
// meet in that order. `events` is a reference read again after each suspension: the caller must
// keep the vector alive until the task has finished.
base::Task<void> handle_to_device_meeting_events(
    const std::vector<mxc::crypto::ToDeviceEvent>& events, std::shared_ptr<mxc::Client> client,
    std::shared_ptr<Locked<MeetingInvitationSenders>> senders, std::shared_ptr<EventSink> sink) {
  for (const auto& to_device : events) {
    const auto& event = to_device.event;
    auto type = event.type();
    if (type != kInvitationType && type != kCancelledType) continue;
    // Only what decryption proved comes from a device the client knows.
    auto sender = event.sender();
    if (to_device.kind != mxc::crypto::ToDeviceKind::Decrypted || !to_device.sender_device ||
        !sender || !mxc::UserId::parse(*sender)) {
      continue;
    }
    std::string from(*sender);
    // Of a key given twice the parsed content keeps one: such an invitation or cancellation is
    // none.
    if (repeats_a_known_key(event, type == kInvitationType
                                       ? std::span<const std::string_view>(kInvitationKeys)
                                       : std::span<const std::string_view>(kCancellationKeys))) {
      continue;
    }
    if (type == kInvitationType) {
      auto content = read_meeting_invitation(event.content());
      if (!content) continue;
      // The sender is recorded before the profile request suspends this coroutine, so another call
      // sharing `senders` can already find it. The lock covers only the callback and is not held
      // across the wait.
      senders->with([&](MeetingInvitationSenders& s) { s.remember(content->invitation_id, from); });
      auto lookup = profile_name(client, from);
      std::string name = co_await std::move(lookup);
      sink->meeting_invitation(
          IncomingMeetingInvitation{.room_id = std::nullopt,
                                    .event_id = content->invitation_id,
                                    .sender_id = from,
                                    .sender_display_name = std::move(name),
                                    .code = content->code,
                                    .join_url = content->join_url,
                                    .expires_in_seconds = content->expires_in_seconds});
    } else {
      auto call_id = read_meeting_cancellation(event.content());
      if (!call_id) continue;
      // An id that was never remembered, or has been pushed out since, counts like one from a
      // different sender: the cancellation is dropped.
      bool from_inviter = senders->with([&](MeetingInvitationSenders& s) {
        auto it = s.sender_of.find(*call_id);
        return it != s.sender_of.end() && it->second == from;
      });
      if (!from_inviter) continue;
      sink->meeting_invitation_cancelled(*call_id);
    }
  }
}

// Does no lookup itself: the sender's id stands in as display name until
// handle_timeline_meeting_invitations replaces it. Timeline invitations carry no lifetime.
std::optional<IncomingMeetingInvitation> meeting_invitation_from_timeline_event(
    const std::string& room_id, const mxc::Event& event, const std::string& own_user_id,
    const trust::SenderTrustPolicy& policy) {
  auto candidate = desktop_notification_candidate(event.json(), NotificationEventForm::Timeline,
                                                  own_user_id, policy, nullptr);
  if (!candidate || !candidate->mentions_user || !candidate->event_id || !candidate->meeting) {
    return std::nullopt;
  }
  return IncomingMeetingInvitation{.room_id = room_id,
                                   .event_id = *candidate->event_id,
                                   .sender_id = candidate->sender,
                                   .sender_display_name = candidate->sender,
                                   .code = candidate->meeting->code,
                                   .join_url = candidate->meeting->join_url,
                                   .expires_in_seconds = std::nullopt};
}

base::Task<void> handle_timeline_meeting_invitations(const mxc::SyncResponse& response,
                                                     std::shared_ptr<mxc::Client> client,
                                                     std::optional<std::string> own_user_id,
                                                     trust::SenderTrustPolicy policy,
                                                     std::shared_ptr<EventSink> sink) {
  // Without the user's own id the events cannot be judged, so none is announced.
  if (!own_user_id) co_return;
  for (const auto& [room_id, update] : response.rooms.join) {
    for (const auto& event : update.timeline.events) {
      auto invitation =
          meeting_invitation_from_timeline_event(room_id, event, *own_user_id, policy);
      if (!invitation) continue;
      // The name comes from the member's state in this room, not from the global profile used for
      // to-device invitations.
      auto lookup = room_member_display_name(client, room_id, invitation->sender_id);
      invitation->sender_display_name = co_await std::move(lookup);
      sink->meeting_invitation(std::move(*invitation));
    }
  }
}

}  // namespace matrix_core
