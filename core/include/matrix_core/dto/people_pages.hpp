// What the front end receives about people beyond single candidates: the contact directory's
// snapshot in its page form, and the outcome of a room's dissolution.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace matrix_core {

// The directory snapshot as the front end receives it: the directory's version (null when it
// has none) and the candidates in their page form.
struct ContactsSnapshotPage {
  std::optional<std::string> version;
  std::vector<ContactCandidatePage> contacts;
};
std::vector<ContactCandidatePage> contact_pages(std::span<const ContactCandidate> candidates);
ContactsSnapshotPage contacts_snapshot_page(const std::optional<std::string>& version,
                                            std::span<const ContactCandidate> candidates);

// A member a dissolution could not remove, with the text of the failure.
struct RoomDissolveFailure {
  std::string user_id;
  std::string error;
};

// What a dissolution did: the members removed and those that failed, the workspaces unbound,
// whether the user left, and, when it stopped early, why.
struct RoomDissolveOutcome {
  std::vector<std::string> removed;
  std::vector<RoomDissolveFailure> failed;
  std::vector<std::string> unbound_workspace_ids;
  bool left = false;
  std::optional<std::string> error;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::ContactsSnapshotPage> : Record<matrix_core::ContactsSnapshotPage> {
  using R = matrix_core::ContactsSnapshotPage;
  static constexpr std::string_view name = "ContactsSnapshotPage";
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("contacts", &R::contacts),
  };
};
extern template struct Record<matrix_core::ContactsSnapshotPage>;

template <>
struct Codec<matrix_core::RoomDissolveFailure> : Record<matrix_core::RoomDissolveFailure> {
  using R = matrix_core::RoomDissolveFailure;
  static constexpr std::string_view name = "RoomDissolveFailure";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("error", &R::error),
  };
};
extern template struct Record<matrix_core::RoomDissolveFailure>;

template <>
struct Codec<matrix_core::RoomDissolveOutcome> : Record<matrix_core::RoomDissolveOutcome> {
  using R = matrix_core::RoomDissolveOutcome;
  static constexpr std::string_view name = "RoomDissolveOutcome";
  static constexpr auto fields = Fields{
      field("removed", &R::removed),
      field("failed", &R::failed),
      field("unboundWorkspaceIds", &R::unbound_workspace_ids),
      field("left", &R::left),
      field("error", &R::error, omit_when_absent),
  };
};
extern template struct Record<matrix_core::RoomDissolveOutcome>;

}  // namespace base::json
