#pragma once
// The typed contract of the contact candidates' commands: the list, the directory snapshot and
// the long poll for its next version, and refreshing the contacts' and one user's avatars.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/people_pages.hpp"

namespace app::commands::contact_candidates_contract {

struct WaitForContactCandidatesRequest {
  // The version the page holds; none waits for any.
  std::optional<std::string> since;
  // Absent: 25 seconds.
  std::optional<std::uint64_t> timeout_ms;
};
struct RefreshContactAvatarsRequest {
  // Absent: every contact lacking an avatar.
  std::optional<std::vector<std::string>> user_ids;
};
struct RefreshUserAvatarRequest {
  std::string user_id;
};

inline constexpr ipc::TypedCommand<ipc::NoArgs, std::vector<matrix_core::ContactCandidatePage>>
    kListContactCandidates{"matrix_list_contact_candidates"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::ContactsSnapshotPage>
    kListContactCandidatesSnapshot{"matrix_list_contact_candidates_snapshot"};
// Null when the directory did not change within the time.
inline constexpr ipc::TypedCommand<WaitForContactCandidatesRequest,
                                   std::optional<matrix_core::ContactsSnapshotPage>>
    kWaitForContactCandidates{"matrix_wait_for_contact_candidates"};
inline constexpr ipc::TypedCommand<RefreshContactAvatarsRequest, matrix_core::ContactsSnapshotPage>
    kRefreshContactAvatars{"matrix_refresh_contact_avatars"};
// The avatar's local file, null when the user has none.
inline constexpr ipc::TypedCommand<RefreshUserAvatarRequest, std::optional<std::string>>
    kRefreshUserAvatar{"matrix_refresh_user_avatar"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kListContactCandidates);
  visit(kListContactCandidatesSnapshot);
  visit(kWaitForContactCandidates);
  visit(kRefreshContactAvatars);
  visit(kRefreshUserAvatar);
}

}  // namespace app::commands::contact_candidates_contract

namespace base::json {

template <>
struct Codec<app::commands::contact_candidates_contract::WaitForContactCandidatesRequest>
    : Record<app::commands::contact_candidates_contract::WaitForContactCandidatesRequest> {
  using R = app::commands::contact_candidates_contract::WaitForContactCandidatesRequest;
  static constexpr std::string_view name = "WaitForContactCandidatesRequest";
  static constexpr auto fields = Fields{field("since", &R::since),
                                        field("timeoutMs", &R::timeout_ms)};
};
extern template struct Record<app::commands::contact_candidates_contract::WaitForContactCandidatesRequest>;

template <>
struct Codec<app::commands::contact_candidates_contract::RefreshContactAvatarsRequest>
    : Record<app::commands::contact_candidates_contract::RefreshContactAvatarsRequest> {
  using R = app::commands::contact_candidates_contract::RefreshContactAvatarsRequest;
  static constexpr std::string_view name = "RefreshContactAvatarsRequest";
  static constexpr auto fields = Fields{field("userIds", &R::user_ids)};
};
extern template struct Record<app::commands::contact_candidates_contract::RefreshContactAvatarsRequest>;

template <>
struct Codec<app::commands::contact_candidates_contract::RefreshUserAvatarRequest>
    : Record<app::commands::contact_candidates_contract::RefreshUserAvatarRequest> {
  using R = app::commands::contact_candidates_contract::RefreshUserAvatarRequest;
  static constexpr std::string_view name = "RefreshUserAvatarRequest";
  static constexpr auto fields = Fields{field("userId", &R::user_id)};
};
extern template struct Record<app::commands::contact_candidates_contract::RefreshUserAvatarRequest>;

}  // namespace base::json
