// The room list item the front end shows for one room (name, avatar, bound workspaces, invitation,
// latest message, unread state), and the small types it shares with the thread summary and the
// timeline: send state, agent turn status, unread mention kind, latest-message preview and the
// workspace bound to a room.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/turn_and_mention.hpp"

namespace matrix_core {

// Sent comes first and is also the initial state in RoomSummary, so a summary without a latest
// message reports "sent" as well.
enum class MessageSendState { Sent, Sending, Failed };
// A workspace bound to a room; also read from the "workspace" argument of group room creation.
struct RoomWorkspace {
  // The id and name have no absent state; the six members after them do, and so a workspace can be
  // described by these two alone.
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> source_path;
  std::optional<std::string> bridge_provider;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
};

// A member drawn in a room's composite avatar.
struct RoomAvatarMember {
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
};

// The invitation that brought the current user into the room.
struct RoomInvitationDetails {
  // Every detail may be absent on its own. An invitation with nothing known about it is still an
  // object whose four values are null, which differs from a null "invitation" in the summary.
  std::optional<std::string> inviter_user_id;
  std::optional<std::string> inviter_display_name;
  std::optional<std::string> inviter_avatar_url;
  std::optional<std::string> reason;
};

// The variants of the classified latest-message preview.
namespace preview {
// First alternative of RoomLatestPreview, so a default-constructed preview is a Text with an empty
// body.
struct Text {
  std::string body;
};
// The three meeting minutes types have the same shape as Text but stay separate types, because the
// variant tells its alternatives apart by type and the codec turns that into different "kind"
// texts.
struct MeetingMinutesReady {
  std::string body;
};
struct MeetingMinutesFailed {
  std::string body;
};
struct MeetingMinutesNoTranscript {
  std::string body;
};
// Carries no data: that this alternative is the active one is the whole message. Redacted and
// Encrypted work the same way.
struct Process {};
// The filename may be absent and is then written as null, while the msgtype is a plain string that
// the builder must fill in.
struct Media {
  std::string msgtype;
  std::optional<std::string> filename;
};
struct Redacted {};
struct Encrypted {};
// Keeps the msgtype of a message that none of the other alternatives describes, so the reader can
// still tell what it was.
struct Unsupported {
  std::string msgtype;
};
}  // namespace preview

using RoomLatestPreview =
    std::variant<preview::Text, preview::MeetingMinutesReady, preview::MeetingMinutesFailed,
                 preview::MeetingMinutesNoTranscript, preview::Process, preview::Media,
                 preview::Redacted, preview::Encrypted, preview::Unsupported>;

// Copy, move and destruction are defined once in summary_members.cpp (they reach into the
// preview variants), not generated in every file that handles a summary.
struct RoomSummary {
  // Declaring the constructors means the struct is not an aggregate: it cannot be
  // brace-initialised member by member, so code creates an empty summary and then assigns the
  // members it knows.
  RoomSummary();
  RoomSummary(const RoomSummary&);
  // Moving is noexcept so that a std::vector of summaries moves its elements when it grows;
  // without it the vector would copy them, strings and lists included.
  RoomSummary(RoomSummary&&) noexcept;
  RoomSummary& operator=(const RoomSummary&);
  RoomSummary& operator=(RoomSummary&&) noexcept;
  ~RoomSummary();

  std::string room_id;
  std::optional<std::string> name;
  std::optional<std::string> avatar_url;
  std::vector<RoomAvatarMember> avatar_members;
  std::optional<std::string> topic;
  std::optional<std::string> canonical_alias;
  // The single workspace and the list below are independent members, and nothing in this struct
  // keeps them in step. Code that changes one must see to the other.
  std::optional<RoomWorkspace> workspace;
  std::vector<RoomWorkspace> workspaces;
  std::optional<RoomInvitationDetails> invitation;
  std::string membership;
  bool invitation_unavailable = false;
  std::optional<std::string> latest_event_id;
  std::optional<std::string> latest_body;
  // Absent means there is no classified preview. This is separate from a Text preview with an
  // empty body, and from latest_body, which is held and written on its own.
  std::optional<RoomLatestPreview> latest_preview;
  std::optional<std::string> latest_sender;
  std::optional<std::string> latest_sender_display_name;
  bool latest_is_own = false;
  bool latest_mentions_room = false;
  // Has no absent state, unlike the event id and timestamp of the latest message. Check those
  // before reading "sent" as a statement about a real message.
  MessageSendState latest_send_state = MessageSendState::Sent;
  bool latest_send_state_retryable = false;
  std::optional<std::int64_t> latest_ts;
  // The counts are unsigned, so subtracting past zero wraps to a huge number: 0 - 1 gives
  // 18446744073709551615. Check before decrementing.
  std::uint64_t active_member_count = 0;
  std::uint64_t unread_count = 0;
  std::uint64_t unread_mention_count = 0;
  // Separate from the mention count above; nothing here ties the two together, so code that resets
  // the count to 0 must also clear the kind.
  std::optional<UnreadMentionKind> unread_mention_kind;
  bool has_unread_thread = false;
  std::optional<AgentTurnStatus> unread_agent_turn_status;
  bool is_direct = false;
  bool is_service_notification = false;
  std::optional<std::string> direct_user_id;
  bool is_encrypted = false;
  bool is_muted = false;
};

}  // namespace matrix_core

// Specialised from the global namespace under its qualified name, which is allowed because that
// namespace encloses base::json. It must still come before any use that would instantiate this
// codec.
template <>
struct base::json::Codec<matrix_core::MessageSendState>
    : base::json::UnitEnum<matrix_core::MessageSendState> {
  using E = matrix_core::MessageSendState;
  static constexpr std::string_view name = "MessageSendState";
  static constexpr std::array texts = {text(E::Sent, "sent"), text(E::Sending, "sending"),
                                       text(E::Failed, "failed")};
};
extern template struct base::json::UnitEnum<matrix_core::MessageSendState>;

template <>
struct base::json::Codec<matrix_core::RoomWorkspace>
    : base::json::Record<matrix_core::RoomWorkspace> {
  using R = matrix_core::RoomWorkspace;
  static constexpr std::string_view name = "RoomWorkspace";
  // None of the optional members has an omit mark, so a workspace with only an id and a name still
  // writes all eight keys, six of them as null.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("description", &R::description),
      field("sourcePath", &R::source_path),
      field("bridgeProvider", &R::bridge_provider),
      field("tunnelId", &R::tunnel_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
  };
};
extern template struct base::json::Record<matrix_core::RoomWorkspace>;

template <>
struct base::json::Codec<matrix_core::RoomAvatarMember>
    : base::json::Record<matrix_core::RoomAvatarMember> {
  using R = matrix_core::RoomAvatarMember;
  static constexpr std::string_view name = "RoomAvatarMember";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
      field("avatarUrl", &R::avatar_url),
  };
};
extern template struct base::json::Record<matrix_core::RoomAvatarMember>;

template <>
struct base::json::Codec<matrix_core::RoomInvitationDetails>
    : base::json::Record<matrix_core::RoomInvitationDetails> {
  using R = matrix_core::RoomInvitationDetails;
  static constexpr std::string_view name = "RoomInvitationDetails";
  static constexpr auto fields = Fields{
      field("inviterUserId", &R::inviter_user_id),
      field("inviterDisplayName", &R::inviter_display_name),
      field("inviterAvatarUrl", &R::inviter_avatar_url),
      field("reason", &R::reason),
  };
};
extern template struct base::json::Record<matrix_core::RoomInvitationDetails>;

// --- the preview's variants ---

template <>
struct base::json::Codec<matrix_core::preview::Text>
    : base::json::Record<matrix_core::preview::Text> {
  static constexpr std::string_view name = "Text";
  // The record covers the variant's own data only. The "kind" text is not a field here; it comes
  // from the codec of RoomLatestPreview.
  static constexpr auto fields = Fields{field("body", &matrix_core::preview::Text::body)};
};
extern template struct base::json::Record<matrix_core::preview::Text>;
template <>
struct base::json::Codec<matrix_core::preview::MeetingMinutesReady>
    : base::json::Record<matrix_core::preview::MeetingMinutesReady> {
  static constexpr std::string_view name = "MeetingMinutesReady";
  static constexpr auto fields =
      Fields{field("body", &matrix_core::preview::MeetingMinutesReady::body)};
};
extern template struct base::json::Record<matrix_core::preview::MeetingMinutesReady>;
template <>
struct base::json::Codec<matrix_core::preview::MeetingMinutesFailed>
    : base::json::Record<matrix_core::preview::MeetingMinutesFailed> {
  static constexpr std::string_view name = "MeetingMinutesFailed";
  static constexpr auto fields =
      Fields{field("body", &matrix_core::preview::MeetingMinutesFailed::body)};
};
extern template struct base::json::Record<matrix_core::preview::MeetingMinutesFailed>;
template <>
struct base::json::Codec<matrix_core::preview::MeetingMinutesNoTranscript>
    : base::json::Record<matrix_core::preview::MeetingMinutesNoTranscript> {
  static constexpr std::string_view name = "MeetingMinutesNoTranscript";
  static constexpr auto fields =
      Fields{field("body", &matrix_core::preview::MeetingMinutesNoTranscript::body)};
};
extern template struct base::json::Record<matrix_core::preview::MeetingMinutesNoTranscript>;
template <>
struct base::json::Codec<matrix_core::preview::Process>
    : base::json::Record<matrix_core::preview::Process> {
  static constexpr std::string_view name = "Process";
  // An empty table is still needed: the alternative has no data, but it must have a codec like the
  // others for the tagged form to handle it.
  static constexpr auto fields = Fields{};
};
extern template struct base::json::Record<matrix_core::preview::Process>;
template <>
struct base::json::Codec<matrix_core::preview::Media>
    : base::json::Record<matrix_core::preview::Media> {
  using R = matrix_core::preview::Media;
  static constexpr std::string_view name = "Media";
  // Neither field has an omit mark, so media without a filename gives a null "filename" and not a
  // missing key.
  static constexpr auto fields =
      Fields{field("msgtype", &R::msgtype), field("filename", &R::filename)};
};
extern template struct base::json::Record<matrix_core::preview::Media>;
template <>
struct base::json::Codec<matrix_core::preview::Redacted>
    : base::json::Record<matrix_core::preview::Redacted> {
  static constexpr std::string_view name = "Redacted";
  static constexpr auto fields = Fields{};
};
extern template struct base::json::Record<matrix_core::preview::Redacted>;
template <>
struct base::json::Codec<matrix_core::preview::Encrypted>
    : base::json::Record<matrix_core::preview::Encrypted> {
  static constexpr std::string_view name = "Encrypted";
  static constexpr auto fields = Fields{};
};
extern template struct base::json::Record<matrix_core::preview::Encrypted>;
template <>
struct base::json::Codec<matrix_core::preview::Unsupported>
    : base::json::Record<matrix_core::preview::Unsupported> {
  static constexpr std::string_view name = "Unsupported";
  static constexpr auto fields =
      Fields{field("msgtype", &matrix_core::preview::Unsupported::msgtype)};
};
extern template struct base::json::Record<matrix_core::preview::Unsupported>;

template <>
struct base::json::Codec<matrix_core::RoomLatestPreview>
    : base::json::TaggedEnum<matrix_core::RoomLatestPreview> {
  static constexpr std::string_view name = "RoomLatestPreview";
  // Key that holds the alternative's text. No alternative may use "kind" as a field key of its
  // own, or the two would clash.
  static constexpr std::string_view tag = "kind";
  // Matched to the variant by position, since the entries do not name their alternatives: index 0
  // is Text and "text", index 5 is Media and "media". Reorder or insert in both places together.
  // Two swapped texts still compile, and with the length fixed at 9, a dropped entry leaves an
  // empty text at the end without an error from the array itself.
  static constexpr std::array<std::string_view, 9> texts = {"text",
                                                            "meetingMinutesReady",
                                                            "meetingMinutesFailed",
                                                            "meetingMinutesNoTranscript",
                                                            "process",
                                                            "media",
                                                            "redacted",
                                                            "encrypted",
                                                            "unsupported"};
};
extern template struct base::json::TaggedEnum<matrix_core::RoomLatestPreview>;

template <>
struct base::json::Codec<matrix_core::RoomSummary> : base::json::Record<matrix_core::RoomSummary> {
  using R = matrix_core::RoomSummary;
  static constexpr std::string_view name = "RoomSummary";
  // Absent values take two forms. Most optionals, such as "name" or "latestPreview", are written
  // as null, but "unreadMentionKind" loses its key. The lists differ too: an empty "avatarMembers"
  // is left out and may be missing on reading, while an empty "workspaces" is written as [].
  // Changing a mark changes what the front end receives.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("name", &R::name),
      field("avatarUrl", &R::avatar_url),
      field("avatarMembers", &R::avatar_members, omit_when_empty | defaulted),
      field("topic", &R::topic),
      field("canonicalAlias", &R::canonical_alias),
      field("workspace", &R::workspace),
      field("workspaces", &R::workspaces),
      field("invitation", &R::invitation),
      field("membership", &R::membership),
      field("invitationUnavailable", &R::invitation_unavailable),
      field("latestEventId", &R::latest_event_id),
      field("latestBody", &R::latest_body),
      field("latestPreview", &R::latest_preview),
      field("latestSender", &R::latest_sender),
      field("latestSenderDisplayName", &R::latest_sender_display_name),
      field("latestIsOwn", &R::latest_is_own),
      field("latestMentionsRoom", &R::latest_mentions_room),
      field("latestSendState", &R::latest_send_state),
      field("latestSendStateRetryable", &R::latest_send_state_retryable),
      field("latestTs", &R::latest_ts),
      field("activeMemberCount", &R::active_member_count),
      field("unreadCount", &R::unread_count),
      field("unreadMentionCount", &R::unread_mention_count),
      field("unreadMentionKind", &R::unread_mention_kind, omit_when_absent),
      field("hasUnreadThread", &R::has_unread_thread),
      field("unreadAgentTurnStatus", &R::unread_agent_turn_status),
      field("isDirect", &R::is_direct),
      field("isServiceNotification", &R::is_service_notification),
      field("directUserId", &R::direct_user_id),
      field("isEncrypted", &R::is_encrypted),
      field("isMuted", &R::is_muted),
  };
};
// The table above uses the codecs of the workspace, avatar member, invitation, preview and send
// state types, so their specialisations stay ahead of this one.
extern template struct base::json::Record<matrix_core::RoomSummary>;
