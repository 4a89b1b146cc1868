// Room schedule content in a timeline item: the schedule proposal a room event announces (in
// short form, without trigger and misfire policy) and how a message the schedule service relayed
// is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

struct TimelineScheduleProposalSnapshot {
  std::string message;
  std::vector<std::string> mention_user_ids;
  std::string normalized_rule_summary;
  std::optional<std::string> effective_timezone;
  std::optional<std::string> next_run_at;
};

struct TimelineScheduleProposal {
  std::uint8_t proposal_version = 1;
  std::string proposal_id;
  // Quoted back as "expectedProposalDigest" when the proposal is confirmed or dismissed.
  std::string proposal_digest;
  std::string operation;
  std::string assignee;
  std::string expires_at;
  TimelineScheduleProposalSnapshot snapshot;
};

// Who created the schedule that posted a message, and which account relayed it.
struct ScheduleRelayDisplay {
  std::string created_by;
  std::optional<std::string> created_by_display_name;
  std::optional<std::string> created_by_avatar_url;
  std::string relay_sender;
  std::optional<std::string> relay_sender_display_name;
  std::optional<std::string> relay_sender_avatar_url;

  friend bool operator==(const ScheduleRelayDisplay&, const ScheduleRelayDisplay&) = default;
};

// What a relayed message's own content claims about the schedule that posted it. Read while the
// message is mapped and kept in memory beside it, never written to JSON: it only counts once the
// schedule service has confirmed it.
struct ScheduleRelayClaim {
  std::string schedule_id;
  std::string occurrence_id;
  std::string created_by;
  std::string room_id;
  std::string message_digest;
  std::vector<std::string> mention_user_ids;
  std::string authorization_digest;
  std::uint64_t schedule_revision = 0;

  friend bool operator==(const ScheduleRelayClaim&, const ScheduleRelayClaim&) = default;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::TimelineScheduleProposalSnapshot>
    : Record<matrix_core::TimelineScheduleProposalSnapshot> {
  using R = matrix_core::TimelineScheduleProposalSnapshot;
  static constexpr std::string_view name = "TimelineScheduleProposalSnapshot";
  static constexpr auto fields = Fields{
      field("message", &R::message),
      field("mentionUserIds", &R::mention_user_ids),
      field("normalizedRuleSummary", &R::normalized_rule_summary),
      field("effectiveTimezone", &R::effective_timezone),
      field("nextRunAt", &R::next_run_at),
  };
};
extern template struct Record<matrix_core::TimelineScheduleProposalSnapshot>;

template <>
struct Codec<matrix_core::TimelineScheduleProposal>
    : Record<matrix_core::TimelineScheduleProposal> {
  using R = matrix_core::TimelineScheduleProposal;
  static constexpr std::string_view name = "TimelineScheduleProposal";
  static constexpr auto fields = Fields{
      field("proposalVersion", &R::proposal_version),
      field("proposalId", &R::proposal_id),
      field("proposalDigest", &R::proposal_digest),
      field("operation", &R::operation),
      field("assignee", &R::assignee),
      field("expiresAt", &R::expires_at),
      field("snapshot", &R::snapshot),
  };
};
extern template struct Record<matrix_core::TimelineScheduleProposal>;

template <>
struct Codec<matrix_core::ScheduleRelayDisplay> : Record<matrix_core::ScheduleRelayDisplay> {
  using R = matrix_core::ScheduleRelayDisplay;
  static constexpr std::string_view name = "ScheduleRelayDisplay";
  static constexpr auto fields = Fields{
      field("createdBy", &R::created_by),
      field("createdByDisplayName", &R::created_by_display_name),
      field("createdByAvatarUrl", &R::created_by_avatar_url),
      field("relaySender", &R::relay_sender),
      field("relaySenderDisplayName", &R::relay_sender_display_name),
      field("relaySenderAvatarUrl", &R::relay_sender_avatar_url),
  };
};
extern template struct Record<matrix_core::ScheduleRelayDisplay>;

}  // namespace base::json
