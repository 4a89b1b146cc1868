// What the schedule service allows in a room, and its answer to a relay verification: one
// projection per timeline event it knows of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/room_schedule/relay_projection.hpp"

namespace matrix_core {

// What the service allows in a room.
struct ScheduleCapabilitiesDto {
  bool enabled = false;
  // Version numbers 0 to 255; an answer with another number does not read.
  std::vector<std::uint8_t> contract_versions;
  std::vector<std::uint8_t> proposal_versions;
  // The Matrix user that posts the scheduled messages.
  std::optional<std::string> schedule_bot_user_id;
  bool can_read = false;
  bool can_propose = false;
  bool can_confirm = false;
  bool can_dismiss_proposal = false;
  bool can_invite = false;
  std::uint64_t proposal_ttl_seconds = 0;
  std::uint16_t list_limit = 0;
  std::optional<std::string> unavailable_reason;
  friend bool operator==(const ScheduleCapabilitiesDto&, const ScheduleCapabilitiesDto&) = default;
};

// The answer of "verify schedule relay events".
struct ScheduleRelayProjectionResponseDto {
  std::vector<ScheduleRelayProjectionDto> items;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::ScheduleCapabilitiesDto>
    : base::json::Record<matrix_core::ScheduleCapabilitiesDto> {
  using R = matrix_core::ScheduleCapabilitiesDto;
  static constexpr std::string_view name = "ScheduleCapabilitiesDto";
  static constexpr auto fields = Fields{
      field("enabled", &R::enabled),
      field("contractVersions", &R::contract_versions),
      field("proposalVersions", &R::proposal_versions),
      field("scheduleBotUserId", &R::schedule_bot_user_id),
      field("canRead", &R::can_read),
      field("canPropose", &R::can_propose),
      field("canConfirm", &R::can_confirm),
      field("canDismissProposal", &R::can_dismiss_proposal, defaulted),
      field("canInvite", &R::can_invite),
      field("proposalTtlSeconds", &R::proposal_ttl_seconds),
      field("listLimit", &R::list_limit),
      field("unavailableReason", &R::unavailable_reason),
  };
};
extern template struct base::json::Record<matrix_core::ScheduleCapabilitiesDto>;

template <>
struct base::json::Codec<matrix_core::ScheduleRelayProjectionResponseDto>
    : base::json::Record<matrix_core::ScheduleRelayProjectionResponseDto> {
  using R = matrix_core::ScheduleRelayProjectionResponseDto;
  static constexpr std::string_view name = "ScheduleRelayProjectionResponseDto";
  static constexpr auto fields = Fields{
      field("items", &R::items),
  };
};
extern template struct base::json::Record<matrix_core::ScheduleRelayProjectionResponseDto>;
