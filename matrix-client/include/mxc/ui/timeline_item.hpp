// The items of a timeline: virtual ones (day dividers, the read marker, the timeline start) and
// event items, remote events and local echoes alike. Items are immutable and shared: a timeline
// hands out the same item until something about it changes, and then a new one under the same
// `unique_id` (which also survives the swap of a local echo for its remote event).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "mxc/send_queue/send_handle.hpp"
#include "mxc/types/error.hpp"
#include "mxc/ui/profile.hpp"
#include "mxc/ui/vector_diff.hpp"

namespace mxc::ui {

enum class VirtualItemKind { DayDivider, ReadMarker, TimelineStart };

struct VirtualItem {
  VirtualItemKind kind = VirtualItemKind::DayDivider;
  // Day dividers: the time stamp (ms) of the first event of the day.
  std::uint64_t timestamp = 0;
};

enum class ContentKind {
  Message,
  Sticker,
  Poll,
  Redacted,
  UnableToDecrypt,
  MembershipChange,
  ProfileChange,
  OtherState,
  FailedToParse,
};

// How an m.room.member event changed the target's membership.
enum class MembershipChange {
  None,
  Error,
  Joined,
  Left,
  Banned,
  Unbanned,
  Kicked,
  Invited,
  KickedAndBanned,
  InvitationAccepted,
  InvitationRejected,
  InvitationRevoked,
  Knocked,
  KnockAccepted,
  KnockRetracted,
  KnockDenied,
  NotImplemented,
};

// A member event that kept the membership at "join" and changed the name or the avatar.
struct ProfileChangeDetails {
  std::optional<std::string> old_display_name, new_display_name;
  std::optional<std::string> old_avatar_url, new_avatar_url;
  bool display_name_changed = false;
  bool avatar_url_changed = false;
};

struct SendState {
  enum class Kind { NotSentYet, Failed, Sent };
  Kind kind = Kind::NotSentYet;
  // Failed: why, and whether the queue will try again by itself.
  std::optional<Error> error;
  bool recoverable = false;
  // Sent: the event id the server gave.
  std::string event_id;

  static SendState not_sent_yet() { return {}; }
  static SendState failed(Error e, bool recoverable) {
    return {Kind::Failed, std::move(e), recoverable, {}};
  }
  static SendState sent(std::string event_id) {
    return {Kind::Sent, {}, false, std::move(event_id)};
  }
};

// One sender's reaction with a key: a remote event, or a local one still being sent.
struct ReactionSender {
  std::string sender;
  std::uint64_t timestamp = 0;
  std::optional<std::string> event_id;        // remote
  std::optional<std::string> transaction_id;  // local, while it is sent
  bool is_local() const { return !event_id; }
};

struct ReactionGroup {
  std::string key;
  // In the order they reacted, one entry per sender.
  std::vector<ReactionSender> senders;
};

struct Mentions {
  std::vector<std::string> user_ids;
  bool room = false;
};

struct ThreadLatestEvent {
  std::string event_id;
  std::string sender;
  std::optional<Profile> sender_profile;
  std::uint64_t timestamp = 0;
  std::shared_ptr<const base::json::Value> raw;
};

struct ThreadSummary {
  std::uint64_t reply_count = 0;
  std::optional<ThreadLatestEvent> latest_event;
};

struct EventItem {
  std::optional<std::string> event_id;
  // Local echoes, and remote events this device sent.
  std::optional<std::string> transaction_id;
  // Local echoes only.
  std::optional<SendState> send_state;
  // The send queue's handle: retry, abort, edit; its creation time stamp.
  std::optional<SendHandle> send_handle;

  std::string sender;
  // Unknown while the sender's member event has not been seen.
  std::optional<Profile> sender_profile;
  bool is_own = false;
  std::uint64_t timestamp = 0;
  std::string event_type;
  std::optional<std::string> state_key;

  ContentKind kind = ContentKind::Message;
  // Redacted: set with the kind Redacted, and on member events, which keep their membership
  // change through a redaction (and lose their content).
  bool redacted = false;
  // Messages: their msgtype.
  std::string msgtype;
  MembershipChange membership_change = MembershipChange::None;
  std::optional<ProfileChangeDetails> profile_change;
  // Failed to parse: why.
  std::string parse_error;

  // The event as the server sent it (for a local echo: type and content as queued), and the
  // newest edit applied to it.
  std::shared_ptr<const base::json::Value> raw;
  std::shared_ptr<const base::json::Value> latest_edit_raw;

  std::vector<ReactionGroup> reactions;
  Mentions mentions;
  std::optional<std::string> in_reply_to;
  // Set on thread replies: their root.
  std::optional<std::string> thread_root;
  // Set on thread roots in the live timeline.
  std::optional<ThreadSummary> thread_summary;

  bool is_local_echo() const { return send_state.has_value(); }
  bool is_edited() const { return latest_edit_raw != nullptr; }
  bool is_redacted() const { return redacted || kind == ContentKind::Redacted; }
  // The content shown: the newest edit's m.new_content, the original content, or an empty
  // object for redacted events.
  const base::json::Value& content() const;
  // The id operations on the item take: the event id, else the transaction id.
  const std::string& item_id() const { return event_id ? *event_id : *transaction_id; }
  // The event id once the server has one (remote events, sent local echoes).
  std::optional<std::string> known_event_id() const;
};

struct TimelineItem {
  std::string unique_id;
  std::variant<EventItem, VirtualItem> value;

  bool is_virtual() const { return std::holds_alternative<VirtualItem>(value); }
  const EventItem* as_event() const { return std::get_if<EventItem>(&value); }
  const VirtualItem* as_virtual() const { return std::get_if<VirtualItem>(&value); }
};

using TimelineItemPtr = std::shared_ptr<const TimelineItem>;
using TimelineDiff = VectorDiff<TimelineItemPtr>;

// Compact JSON of an item, for the layers above that hand items on as JSON.
void write_item_json(std::string& out, const TimelineItem& item);

}  // namespace mxc::ui
