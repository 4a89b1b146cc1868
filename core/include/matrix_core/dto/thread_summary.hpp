// The record the front end shows for one thread of a room: topic, root, first and latest reply,
// counts, the current user's participation, agent turn state and stage conclusion. Written in the
// thread lists and under "threadSummary" of a thread root's timeline item; no key is ever left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/dto/agent_run.hpp"
#include "matrix_core/dto/room_summary.hpp"

namespace matrix_core {

// Copy, move and destruction are defined once in summary_members.cpp (they reach into the
// preview variants), not generated in every file that handles a summary.
struct RoomThreadSummary {
  RoomThreadSummary();
  RoomThreadSummary(const RoomThreadSummary&);
  RoomThreadSummary(RoomThreadSummary&&) noexcept;
  RoomThreadSummary& operator=(const RoomThreadSummary&);
  RoomThreadSummary& operator=(RoomThreadSummary&&) noexcept;
  ~RoomThreadSummary();

  std::string room_id;
  std::string thread_root_event_id;
  std::optional<std::string> topic;
  std::optional<std::string> root_body;
  std::optional<RoomLatestPreview> root_preview;
  std::optional<std::string> root_sender;
  std::optional<std::string> root_sender_display_name;
  std::optional<std::string> root_sender_avatar_url;
  std::optional<std::string> root_dingtalk_relay_owner_id;
  std::optional<std::int64_t> root_ts;
  std::optional<std::string> first_reply_sender;
  std::optional<std::string> first_reply_sender_display_name;
  std::optional<std::string> first_reply_sender_avatar_url;
  std::optional<std::string> first_reply_dingtalk_relay_owner_id;
  bool first_reply_is_own = false;
  std::optional<std::string> latest_event_id;
  std::optional<std::string> latest_body;
  std::optional<RoomLatestPreview> latest_preview;
  std::optional<std::string> latest_sender;
  std::optional<std::string> latest_sender_display_name;
  std::optional<std::string> latest_sender_avatar_url;
  std::optional<std::string> latest_dingtalk_relay_owner_id;
  bool latest_is_own = false;
  bool latest_mentions_room = false;
  MessageSendState latest_send_state = MessageSendState::Sent;
  bool latest_send_state_retryable = false;
  std::optional<std::int64_t> latest_ts;
  std::uint32_t reply_count = 0;
  // Absent when the count is unavailable.
  std::optional<std::uint64_t> unread_count;
  std::uint64_t unread_mention_count = 0;
  std::optional<UnreadMentionKind> unread_mention_kind;
  // Absent when it cannot be determined.
  std::optional<bool> current_user_participated;
  std::optional<AgentTurnStatus> unread_agent_turn_status;
  std::optional<AgentTurnStatus> agent_turn_status;
  std::optional<TimelineStageConclusion> stage_conclusion;
};

// The newest latest-reply preview of a thread as a live timeline shows it; not written to JSON.
struct ThreadLatestPreviewUpdate {
  std::string room_id;
  std::string thread_root_event_id;
  std::optional<std::string> latest_event_id;
  std::optional<std::string> latest_body;
  std::optional<RoomLatestPreview> latest_preview;
  std::uint32_t reply_count = 0;
  bool latest_mentions_room = false;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::RoomThreadSummary> : Record<matrix_core::RoomThreadSummary> {
  using R = matrix_core::RoomThreadSummary;
  static constexpr std::string_view name = "RoomThreadSummary";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("topic", &R::topic),
      field("rootBody", &R::root_body),
      field("rootPreview", &R::root_preview),
      field("rootSender", &R::root_sender),
      field("rootSenderDisplayName", &R::root_sender_display_name),
      field("rootSenderAvatarUrl", &R::root_sender_avatar_url),
      field("rootDingtalkRelayOwnerId", &R::root_dingtalk_relay_owner_id),
      field("rootTs", &R::root_ts),
      field("firstReplySender", &R::first_reply_sender),
      field("firstReplySenderDisplayName", &R::first_reply_sender_display_name),
      field("firstReplySenderAvatarUrl", &R::first_reply_sender_avatar_url),
      field("firstReplyDingtalkRelayOwnerId", &R::first_reply_dingtalk_relay_owner_id),
      field("firstReplyIsOwn", &R::first_reply_is_own),
      field("latestEventId", &R::latest_event_id),
      field("latestBody", &R::latest_body),
      field("latestPreview", &R::latest_preview),
      field("latestSender", &R::latest_sender),
      field("latestSenderDisplayName", &R::latest_sender_display_name),
      field("latestSenderAvatarUrl", &R::latest_sender_avatar_url),
      field("latestDingtalkRelayOwnerId", &R::latest_dingtalk_relay_owner_id),
      field("latestIsOwn", &R::latest_is_own),
      field("latestMentionsRoom", &R::latest_mentions_room),
      field("latestSendState", &R::latest_send_state),
      field("latestSendStateRetryable", &R::latest_send_state_retryable),
      field("latestTs", &R::latest_ts),
      field("replyCount", &R::reply_count),
      field("unreadCount", &R::unread_count),
      field("unreadMentionCount", &R::unread_mention_count),
      field("unreadMentionKind", &R::unread_mention_kind),
      field("currentUserParticipated", &R::current_user_participated),
      field("unreadAgentTurnStatus", &R::unread_agent_turn_status),
      field("agentTurnStatus", &R::agent_turn_status),
      field("stageConclusion", &R::stage_conclusion),
  };
};
extern template struct Record<matrix_core::RoomThreadSummary>;

}  // namespace base::json
