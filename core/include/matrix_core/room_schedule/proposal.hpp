// A proposed change to a room schedule (a new schedule or an update), as the schedule service
// answers it and as the front end receives it unchanged, with the proposed schedule content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/room_schedule/paging.hpp"
#include "matrix_core/room_schedule/trigger.hpp"

namespace matrix_core {

// Carries one proposed schedule change from the service's JSON to the front end. The proposal
// record holds who asked for what, its state and a nested snapshot of the content, which reuses
// the trigger and misfire variants of trigger.hpp. Each struct has a codec pairing JSON keys with
// members; the snapshot's comes first, since a specialization must be declared before anything
// instantiates it. Lists of proposals travel in the generic page of paging.hpp.
struct ScheduleProposalSnapshotDto {
  ScheduleTriggerDto trigger;
  std::string message;
  std::vector<std::string> mention_user_ids;
  MisfirePolicyDto misfire_policy;
  std::string normalized_rule_summary;
  // Separate from the trigger's own timezone: Cron and Rrule each carry one, Once has none.
  std::optional<std::string> effective_timezone;
  std::optional<std::string> next_run_at;
};

struct ScheduleProposalDto {
  // Holds 0 to 255; an answer with 256 does not read.
  std::uint8_t proposal_version = 0;
  std::string id;
  std::string room_id;
  std::string created_by;
  std::string operation;
  std::string schedule_id;
  // None is not revision 0: code that compares revisions must test for a value first.
  std::optional<std::uint64_t> expected_revision;
  std::string source_event_id;
  std::optional<std::string> thread_root_event_id;
  // Quoted back as "expectedProposalDigest" when the proposal is confirmed or dismissed.
  std::string proposal_digest;
  ScheduleProposalSnapshotDto snapshot;
  std::string status;
  std::optional<std::string> result_schedule_id;
  std::optional<std::uint64_t> result_revision;
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> activated_at;
  std::optional<std::string> dismissed_at;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::ScheduleProposalSnapshotDto>
    : Record<matrix_core::ScheduleProposalSnapshotDto> {
  using R = matrix_core::ScheduleProposalSnapshotDto;
  static constexpr std::string_view name = "ScheduleProposalSnapshotDto";
  static constexpr auto fields = Fields{
      field("trigger", &R::trigger),
      field("message", &R::message),
      field("mentionUserIds", &R::mention_user_ids),
      field("misfirePolicy", &R::misfire_policy),
      field("normalizedRuleSummary", &R::normalized_rule_summary),
      field("effectiveTimezone", &R::effective_timezone),
      field("nextRunAt", &R::next_run_at),
  };
};
extern template struct Record<matrix_core::ScheduleProposalSnapshotDto>;

template <>
struct Codec<matrix_core::ScheduleProposalDto> : Record<matrix_core::ScheduleProposalDto> {
  using R = matrix_core::ScheduleProposalDto;
  static constexpr std::string_view name = "ScheduleProposalDto";
  // Only these pairs tie a key to its member. Swapping two members of the same type, say
  // created_at and expires_at, still compiles, and reading then writing still gives the right JSON
  // because the two swaps cancel; only code using the struct sees the wrong values.
  static constexpr auto fields = Fields{
      field("proposalVersion", &R::proposal_version),
      field("id", &R::id),
      field("roomId", &R::room_id),
      field("createdBy", &R::created_by),
      field("operation", &R::operation),
      field("scheduleId", &R::schedule_id),
      field("expectedRevision", &R::expected_revision),
      field("sourceEventId", &R::source_event_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("proposalDigest", &R::proposal_digest),
      field("snapshot", &R::snapshot),
      field("status", &R::status),
      field("resultScheduleId", &R::result_schedule_id),
      field("resultRevision", &R::result_revision),
      field("createdAt", &R::created_at),
      field("expiresAt", &R::expires_at),
      field("activatedAt", &R::activated_at),
      field("dismissedAt", &R::dismissed_at),
  };
};
// Includers rely on one shared instantiation, so the matching definition must stay in a source
// file or linking can fail.
extern template struct Record<matrix_core::ScheduleProposalDto>;
// The proposal list's page, generated in proposal.cpp.
extern template struct Record<matrix_core::Page<matrix_core::ScheduleProposalDto>>;

}  // namespace base::json
