// The timeline records by name, for headers that only pass them around or hold them in lists
// (matrix_core/dto/timeline.hpp defines them, and the headers it includes the records nested in a
// message), and the two small ones such headers hold by value: a timeline's pagination state and
// a local echo's display order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/json/codec.hpp"

namespace matrix_core {

struct TimelineMessage;
struct TimelineStateEvent;
struct TimelineSnapshotDto;
struct FocusedTimelineSnapshotDto;
struct TimelineReaction;
struct TimelineReplySummary;

// Nested in a message: agent_run.hpp,
struct TimelineReasoning;
struct TimelineTokenUsage;
struct TimelineAgentActivity;
struct TimelineAgentError;
struct TimelineProcessRef;
struct TimelineProcessSse;
struct TimelineStageConclusion;
// tool_call.hpp,
struct TimelineToolApproval;
struct TimelineToolCall;
struct TimelineDiff;
struct TimelineDiffFile;
// references.hpp,
struct TimelineTasks;
struct TaskReferenceDto;
struct FileReferenceDto;
struct TimelineWorkspaceBindingPrompt;
struct TimelineWorkspaceAssistantInvitePrompt;
// timeline_content.hpp,
struct TimelineMedia;
struct MeetingInviteDto;
struct ServiceNotificationDto;
namespace content {
struct Image;
}  // namespace content
// timeline_schedule.hpp,
struct TimelineScheduleProposal;
// bot_card.hpp and ask_user.hpp.
struct TimelineSuggestions;
struct TimelineCard;
struct TimelineContentBlock;
struct TimelineContentField;
struct TimelineCardAction;
struct TimelineCardReceipt;
struct TimelineAskUser;
struct TimelineAskUserAnswer;

namespace timeline_item {
struct Message;
struct StateEvent;
}  // namespace timeline_item

using TimelineItemDto = std::variant<timeline_item::Message, timeline_item::StateEvent>;

// Where a local echo stands in its timeline: the display time it was given and the timeline's
// local sequence number. Kept in memory only (never written to JSON), carried over to the items
// that later stand for the same message.
struct LocalDisplayOrder {
  std::int64_t display_ts = 0;
  std::uint64_t sequence = 0;

  friend bool operator==(const LocalDisplayOrder&, const LocalDisplayOrder&) = default;
};

struct TimelinePaginationState {
  bool is_back_paginating = false;
  bool has_reached_start = false;
  std::optional<std::string> back_pagination_error;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::TimelinePaginationState> : Record<matrix_core::TimelinePaginationState> {
  using R = matrix_core::TimelinePaginationState;
  static constexpr std::string_view name = "TimelinePaginationState";
  static constexpr auto fields = Fields{
      field("isBackPaginating", &R::is_back_paginating),
      field("hasReachedStart", &R::has_reached_start),
      field("backPaginationError", &R::back_pagination_error),
  };
};
extern template struct Record<matrix_core::TimelinePaginationState>;

}  // namespace base::json
