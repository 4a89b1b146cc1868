// The DingTalk binding records: the bridge service's answers to the binding status and to the
// binding-session poll, which the commands hand on to the front end under the same keys. Status
// texts the core does not know read as unknown instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"

namespace matrix_core {

// Unknown is both the starting value and the landing place for unrecognised texts. The original
// text is not kept: "suspended" reads as Unknown and is written back as "unknown", so the front
// end can't tell what the service said.
enum class DingtalkBindingStatus { Active, Expired, Disabled, Unknown };
// This vocabulary is separate from the binding status and knows fewer texts: "expired" is a known
// binding status, but in a poll answer it reads as Unknown.
enum class DingtalkPollStatus { Pending, Active, Unknown };

// The binding itself. last_error is the one part that may be none, and it is independent of
// status: nothing here ties an error text to Expired or Disabled, so test each on its own.
struct DingtalkBindingDto {
  DingtalkBindingStatus status = DingtalkBindingStatus::Unknown;
  std::string display_name;
  std::string tenant_id;
  std::optional<std::string> last_error;
};

// The two counters are plain numbers, so zero is an ordinary value for them. last_synced_at is
// optional, which keeps "no time given" apart from a time of 0.
struct DingtalkSyncStatusDto {
  std::uint64_t conversations = 0;
  std::uint64_t messages = 0;
  std::optional<std::uint64_t> last_synced_at;
};

// future_groups stays free text instead of becoming an enum, so whatever string the service sends
// is handed on unchanged, with no check against known values.
struct DingtalkPolicyDto {
  std::uint64_t initial_active_conversations = 0;
  std::uint64_t history_hours = 0;
  bool encrypted = false;
  std::string future_groups;
};

struct DingtalkStatusResponseDto {
  // None when the user has no binding: the key left out or null. Written as null then.
  std::optional<DingtalkBindingDto> binding;
  // Unlike the binding, sync and policy are not optional, so the answer has to carry both objects
  // even for a user without a binding.
  DingtalkSyncStatusDto sync;
  DingtalkPolicyDto policy;
};

struct DingtalkAccountDto {
  std::string tenant_id;
  std::string user_id;
  std::string display_name;
};

struct DingtalkPollResponseDto {
  DingtalkPollStatus status = DingtalkPollStatus::Unknown;
  // None when the answer names no account. The codec does not link it to status, so an Active poll
  // may still arrive without one: test this member before using it.
  std::optional<DingtalkAccountDto> account;
};

}  // namespace matrix_core

namespace base::json {

// The texts below are the wire contract in both directions. The enumerators can be renamed freely,
// but changing a text alters what is understood from the service and what the front end receives.
template <>
struct Codec<matrix_core::DingtalkBindingStatus> : UnitEnum<matrix_core::DingtalkBindingStatus> {
  using E = matrix_core::DingtalkBindingStatus;
  static constexpr std::string_view name = "DingtalkBindingStatus";
  static constexpr std::array texts = {text(E::Active, "active"), text(E::Expired, "expired"),
                                       text(E::Disabled, "disabled"), text(E::Unknown, "unknown")};
  // Sends each text missing from the list above to Unknown. Without this line, a status newly
  // introduced by the service would fail the whole answer that contains it.
  static constexpr E catch_all = E::Unknown;
};
// Stops each including file from instantiating the base on its own. It relies on one matching
// explicit instantiation in a source file, so a new codec needs both halves or the link fails.
extern template struct UnitEnum<matrix_core::DingtalkBindingStatus>;

template <>
struct Codec<matrix_core::DingtalkPollStatus> : UnitEnum<matrix_core::DingtalkPollStatus> {
  using E = matrix_core::DingtalkPollStatus;
  static constexpr std::string_view name = "DingtalkPollStatus";
  static constexpr std::array texts = {text(E::Pending, "pending"), text(E::Active, "active"),
                                       text(E::Unknown, "unknown")};
  static constexpr E catch_all = E::Unknown;
};
extern template struct UnitEnum<matrix_core::DingtalkPollStatus>;

template <>
struct Codec<matrix_core::DingtalkBindingDto> : Record<matrix_core::DingtalkBindingDto> {
  using R = matrix_core::DingtalkBindingDto;
  static constexpr std::string_view name = "DingtalkBindingDto";
  // The keys are spelled out apart from the member names: display_name travels as "displayName".
  // Renaming a member is local, while renaming a key breaks the agreement with the service and the
  // front end at once.
  static constexpr auto fields = Fields{
      field("status", &R::status),
      field("displayName", &R::display_name),
      field("tenantId", &R::tenant_id),
      field("lastError", &R::last_error),
  };
};
extern template struct Record<matrix_core::DingtalkBindingDto>;

template <>
struct Codec<matrix_core::DingtalkSyncStatusDto> : Record<matrix_core::DingtalkSyncStatusDto> {
  using R = matrix_core::DingtalkSyncStatusDto;
  static constexpr std::string_view name = "DingtalkSyncStatusDto";
  static constexpr auto fields = Fields{
      field("conversations", &R::conversations),
      field("messages", &R::messages),
      field("lastSyncedAt", &R::last_synced_at),
  };
};
extern template struct Record<matrix_core::DingtalkSyncStatusDto>;

template <>
struct Codec<matrix_core::DingtalkPolicyDto> : Record<matrix_core::DingtalkPolicyDto> {
  using R = matrix_core::DingtalkPolicyDto;
  static constexpr std::string_view name = "DingtalkPolicyDto";
  static constexpr auto fields = Fields{
      field("initialActiveConversations", &R::initial_active_conversations),
      field("historyHours", &R::history_hours),
      field("encrypted", &R::encrypted),
      field("futureGroups", &R::future_groups),
  };
};
extern template struct Record<matrix_core::DingtalkPolicyDto>;

template <>
struct Codec<matrix_core::DingtalkStatusResponseDto>
    : Record<matrix_core::DingtalkStatusResponseDto> {
  using R = matrix_core::DingtalkStatusResponseDto;
  static constexpr std::string_view name = "DingtalkStatusResponseDto";
  static constexpr auto fields = Fields{
      field("binding", &R::binding),
      field("sync", &R::sync),
      field("policy", &R::policy),
  };
};
extern template struct Record<matrix_core::DingtalkStatusResponseDto>;

template <>
struct Codec<matrix_core::DingtalkAccountDto> : Record<matrix_core::DingtalkAccountDto> {
  using R = matrix_core::DingtalkAccountDto;
  static constexpr std::string_view name = "DingtalkAccountDto";
  static constexpr auto fields = Fields{
      field("tenantId", &R::tenant_id),
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
  };
};
extern template struct Record<matrix_core::DingtalkAccountDto>;

template <>
struct Codec<matrix_core::DingtalkPollResponseDto> : Record<matrix_core::DingtalkPollResponseDto> {
  using R = matrix_core::DingtalkPollResponseDto;
  static constexpr std::string_view name = "DingtalkPollResponseDto";
  // status uses the poll codec above, with its own catch-all, so an unfamiliar status text still
  // lets the account beside it be read.
  static constexpr auto fields = Fields{
      field("status", &R::status),
      field("account", &R::account),
  };
};
extern template struct Record<matrix_core::DingtalkPollResponseDto>;

}  // namespace base::json
