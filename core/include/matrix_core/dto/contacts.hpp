// What the front end receives about people: contact candidates (as a list, in the directory
// snapshot and in the "matrix:contacts-updated" event), the members of a room in the preview
// before the room is dissolved, and the record that the user has read a feature hint.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/room_summary.hpp"

namespace matrix_core {

// Any kind this system does not know reads as Unknown and is written back as "unknown".
enum class ContactKind { Human, Agent, Unknown };

// One record for both sides: read from the contacts directory (camelCase or snake_case keys, an
// absent kind being a person), whose own codec writes every key with null for an absent value;
// the front end receives it through write_contact_candidates, which leaves the organization and
// agent keys out instead.
struct ContactCandidate {
  std::string user_id;
  std::string display_name;
  std::optional<std::string> avatar_url;
  ContactKind kind = ContactKind::Human;
  std::optional<std::string> organization_id;
  std::optional<std::string> organization_name;
  // "static", "wexel_assistant", "wexel_workspace", "tovra_assistant", "tovra_workspace" or any
  // other text of the service.
  std::optional<std::string> agent_source;
  std::optional<std::string> assistant_scope;
};

// A candidate as the front end receives it: "userId", "displayName", "avatarUrl" (null when
// absent) and "kind", then the organization and agent keys only when they have a value.
struct ContactCandidatePage {
  std::string user_id;
  std::string display_name;
  std::optional<std::string> avatar_url;
  ContactKind kind = ContactKind::Human;
  std::optional<std::string> organization_id;
  std::optional<std::string> organization_name;
  std::optional<std::string> agent_source;
  std::optional<std::string> assistant_scope;
};
ContactCandidatePage contact_page(const ContactCandidate& candidate);

// The payload of "matrix:contacts-updated".
struct ContactsUpdatedPayload {
  std::vector<ContactCandidatePage> contacts;
};

// Appends the candidates in their page form as a JSON array.
void write_contact_candidates(std::string& out, std::span<const ContactCandidate> candidates);
// The directory snapshot: {"version":...,"contacts":[...]}.
void write_contacts_snapshot(std::string& out, const std::optional<std::string>& version,
                             std::span<const ContactCandidate> candidates);
// The payload of "matrix:contacts-updated", from its record.
void write_contacts_updated(std::string& out, std::span<const ContactCandidate> candidates);

enum class RoomMembership { Ban, Invite, Join, Knock, Leave, Unknown };

// The membership of a Matrix member event's "membership" text; other texts are unknown.
RoomMembership room_membership_from(std::string_view text);

struct RoomDissolveMember {
  std::string user_id;
  std::optional<std::string> display_name;
  RoomMembership membership = RoomMembership::Unknown;
  // A creator with unlimited power is written as the largest i64.
  std::int64_t power_level = 0;
};

inline constexpr std::int64_t kUnlimitedPowerLevel = INT64_MAX;

// Appends `key` and the members as a JSON array to an object being written (a comma first unless
// `first`).
void write_dissolve_members(std::string& out, bool& first, std::string_view key,
                            std::span<const RoomDissolveMember> members);

struct RoomDissolvePreview {
  std::vector<RoomDissolveMember> removable;
  std::vector<RoomDissolveMember> blocked;
  std::vector<RoomWorkspace> bound_workspaces;
};

inline constexpr std::uint8_t kFeatureHintReadStateVersion = 1;

struct FeatureHintReadState {
  std::uint8_t version = kFeatureHintReadStateVersion;
  std::string feature_id;
  std::uint64_t read_at = 0;
};

// The account-data event type of a feature hint: "tamsi.feature_hint." and the id with every '-'
// made '_'. Fails unless the id is non-empty lowercase letters, digits and '-'.
std::expected<std::string, std::string> feature_hint_event_type(std::string_view feature_id);

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::ContactKind>
    : base::json::UnitEnum<matrix_core::ContactKind> {
  using E = matrix_core::ContactKind;
  static constexpr std::string_view name = "ContactKind";
  static constexpr std::array texts = {text(E::Human, "human"), text(E::Agent, "agent"),
                                       text(E::Unknown, "unknown")};
  static constexpr E catch_all = E::Unknown;
};
extern template struct base::json::UnitEnum<matrix_core::ContactKind>;

template <>
struct base::json::Codec<matrix_core::ContactCandidate>
    : base::json::Record<matrix_core::ContactCandidate> {
  using R = matrix_core::ContactCandidate;
  static constexpr std::string_view name = "ContactCandidate";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id, alias("user_id")),
      field("displayName", &R::display_name, alias("display_name")),
      field("avatarUrl", &R::avatar_url, alias("avatar_url")),
      field("kind", &R::kind, defaulted),
      field("organizationId", &R::organization_id, alias("organization_id") | defaulted),
      field("organizationName", &R::organization_name, alias("organization_name") | defaulted),
      field("agentSource", &R::agent_source, alias("agent_source") | defaulted),
      field("assistantScope", &R::assistant_scope, alias("assistant_scope") | defaulted),
  };
};
extern template struct base::json::Record<matrix_core::ContactCandidate>;

template <>
struct base::json::Codec<matrix_core::ContactCandidatePage>
    : base::json::Record<matrix_core::ContactCandidatePage> {
  using R = matrix_core::ContactCandidatePage;
  static constexpr std::string_view name = "ContactCandidatePage";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
      field("avatarUrl", &R::avatar_url),
      field("kind", &R::kind),
      field("organizationId", &R::organization_id, omit_when_absent),
      field("organizationName", &R::organization_name, omit_when_absent),
      field("agentSource", &R::agent_source, omit_when_absent),
      field("assistantScope", &R::assistant_scope, omit_when_absent),
  };
};
extern template struct base::json::Record<matrix_core::ContactCandidatePage>;

template <>
struct base::json::Codec<matrix_core::ContactsUpdatedPayload>
    : base::json::Record<matrix_core::ContactsUpdatedPayload> {
  using R = matrix_core::ContactsUpdatedPayload;
  static constexpr std::string_view name = "ContactsUpdatedPayload";
  static constexpr auto fields = Fields{field("contacts", &R::contacts)};
};
extern template struct base::json::Record<matrix_core::ContactsUpdatedPayload>;

namespace base::json {

template <>
struct Codec<matrix_core::RoomMembership> : UnitEnum<matrix_core::RoomMembership> {
  using E = matrix_core::RoomMembership;
  static constexpr std::string_view name = "RoomMembership";
  static constexpr std::array texts = {text(E::Ban, "ban"),     text(E::Invite, "invite"),
                                       text(E::Join, "join"),   text(E::Knock, "knock"),
                                       text(E::Leave, "leave"), text(E::Unknown, "unknown")};
  static constexpr E catch_all = E::Unknown;
};
extern template struct UnitEnum<matrix_core::RoomMembership>;

template <>
struct Codec<matrix_core::RoomDissolveMember> : Record<matrix_core::RoomDissolveMember> {
  using R = matrix_core::RoomDissolveMember;
  static constexpr std::string_view name = "RoomDissolveMember";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
      field("membership", &R::membership),
      field("powerLevel", &R::power_level),
  };
};
extern template struct Record<matrix_core::RoomDissolveMember>;

template <>
struct Codec<matrix_core::RoomDissolvePreview> : Record<matrix_core::RoomDissolvePreview> {
  using R = matrix_core::RoomDissolvePreview;
  static constexpr std::string_view name = "RoomDissolvePreview";
  static constexpr auto fields = Fields{
      field("removable", &R::removable),
      field("blocked", &R::blocked),
      field("boundWorkspaces", &R::bound_workspaces),
  };
};
extern template struct Record<matrix_core::RoomDissolvePreview>;

template <>
struct Codec<matrix_core::FeatureHintReadState> : Record<matrix_core::FeatureHintReadState> {
  using R = matrix_core::FeatureHintReadState;
  static constexpr std::string_view name = "FeatureHintReadState";
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("featureId", &R::feature_id),
      field("readAt", &R::read_at),
  };
};
extern template struct Record<matrix_core::FeatureHintReadState>;

}  // namespace base::json
