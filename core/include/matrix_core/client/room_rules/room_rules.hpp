// The rules the rooms facade and the room commands share: the bridge workspaces bound to a room
// (its "tamsi.workspaces" state), the pieces of a room creation request, the plan of dissolving
// a group room, and the lookups and checks of room commands. Plain functions: they send nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/error/core_error.hpp"
#include "mxc/base/power_levels.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/types/event.hpp"

namespace mxc {
class Client;
}

namespace matrix_core {

inline constexpr std::string_view kWorkspacesStateType = "tamsi.workspaces";

// Workspace bindings.

// The binding of one "workspaces" entry; none for a malformed one.
std::optional<RoomWorkspace> read_room_workspace(const base::json::Value& entry);
// "source_type", else "tunnel" with a tunnel, else "hosted".
std::string workspace_kind(const RoomWorkspace& workspace);
// The source id, else the tunnel id, else the provider without a trailing "-bridge".
std::optional<std::string> workspace_identity_key(const RoomWorkspace& workspace);
// InvalidArgument "invalid bridge provider" unless the provider, trimmed of blanks and "/" and
// of one trailing "-bridge", is ASCII letters, digits, "-" and "_".
CoreResult<void> validate_bridge_provider(std::string_view provider);
// The provider as a request's first path segment: trimmed of blanks, then of every leading and
// trailing "/" (a "-bridge" suffix stays).
std::string bridge_provider_segment(std::string_view provider);
// None when the id, the name or the provider is not given.
CoreResult<std::optional<RoomWorkspace>> room_workspace_from_args(
    const std::optional<std::string>& workspace_id, const std::optional<std::string>& name,
    const std::optional<std::string>& bridge_provider, const std::optional<std::string>& tunnel_id,
    const std::optional<std::string>& source_type, const std::optional<std::string>& source_id);
bool same_bridge_workspace_identity(const RoomWorkspace& a, const RoomWorkspace& b);
struct WorkspaceRemoval {
  std::optional<std::string> bridge_provider{};
  std::optional<std::string> source_type{};
  std::optional<std::string> source_id{};
  std::optional<std::string> tunnel_id{};
  std::optional<std::string> workspace_id{};
};
bool workspace_matches_removal(const RoomWorkspace& workspace, const WorkspaceRemoval& removal);
// Copies of the bindings the removal does not match, in their order.
std::vector<RoomWorkspace> workspaces_after_removal(const std::vector<RoomWorkspace>& workspaces,
                                                    const WorkspaceRemoval& removal);
// At most one binding per provider (an absent provider counting as one of its own).
std::vector<RoomWorkspace> upsert_bridge_workspace(std::vector<RoomWorkspace> workspaces,
                                                   RoomWorkspace workspace);
// The content of a stored "tamsi.workspaces" event; none when the event is not an object with a
// "content" member, which counts as no event at all.
const base::json::Value* stored_workspaces_content(const base::json::Value& event);
// The new state content, keeping what other clients stored beside the bindings.
base::json::Value room_bridge_workspace_state_content_with_existing(
    const base::json::Value* current, const std::vector<RoomWorkspace>& workspaces);
bool workspace_binding_matches(const RoomWorkspace& existing, const RoomWorkspace& requested);

// Room creation.

CoreResult<std::string> parse_user_id(std::string_view text);
// Trimmed, blank and repeated texts dropped, each a valid user id.
CoreResult<std::vector<std::string>> normalize_invitees(const std::vector<std::string>& texts);
CoreResult<std::string> user_id_for_localpart(std::string_view localpart,
                                              std::string_view server_name);
// Megolm, rotated after seven days or 100 messages.
std::vector<base::json::Value> encryption_initial_state(bool encrypted);
// Guests kept out: the private presets of the protocol let guests join by default.
base::json::Value guests_forbidden_initial_state();
std::optional<std::string> normalize_group_room_name(std::string_view name);
CoreResult<base::json::Value> custom_initial_state_event(std::string_view type,
                                                         std::string_view state_key,
                                                         const base::json::Value& content);
// The prefix of the workspace's kind and 32 hex digits of its provider and id.
std::string workspace_group_alias_localpart(const RoomWorkspace& workspace);
CoreResult<std::string> workspace_group_alias(const mxc::Client& client,
                                              const RoomWorkspace& workspace);

// Dissolving a group room.

struct RoomDissolveCandidate {
  // None for a privileged creator, who outranks every level.
  std::optional<std::int64_t> power_level;
  std::string membership;
  std::optional<std::string> display_name;
  std::string user_id;
};
// From a member event; `profile` is the member's current stored m.room.member state when the
// client keeps one.
RoomDissolveCandidate candidate_from_member(const mxc::Event& member,
                                            const mxc::PowerLevels& levels,
                                            const mxc::Event* profile = nullptr);
RoomDissolveMember dissolve_member(const RoomDissolveCandidate& candidate);
base::json::Value dissolve_member_json(const RoomDissolveMember& member);
// Joined and invited members other than the user: those the user may remove, and the others.
std::pair<std::vector<RoomDissolveMember>, std::vector<RoomDissolveMember>>
partition_dissolve_candidates(std::string_view own_user_id, const mxc::PowerLevels& levels,
                              std::vector<RoomDissolveCandidate> candidates);
std::string blocked_message(const std::vector<RoomDissolveMember>& blocking);
std::vector<RoomDissolveMember> unexpected_dissolve_members(
    const std::vector<RoomDissolveMember>& members, const std::set<std::string>& expected);

// Lookups and checks.

// The form a room id must have before it is looked up: "!" first and no NUL character, else
// InvalidArgument "room id: {}". A text of that form that is no room id ("!" alone, "!a b") names
// no room the client knows.
CoreResult<void> check_room_id_form(std::string_view room_id);
// The joined room; InvalidArgument for a malformed id, RoomNotFound for another membership.
CoreResult<mxc::RoomInfo> joined_room(const mxc::Client& client, std::string_view room_id);
inline constexpr std::size_t kMaxAvatarBytes = 10u << 20;
// The MIME type in lower case ("image/png"); the bytes must be 1 to 10 MiB of an image type.
CoreResult<std::string> validate_avatar_upload(std::size_t size, std::string_view mime_type);
// Whether the raw event replaces (edits) the event `event_id`.
bool is_direct_replacement_source(const base::json::Value& event, std::string_view event_id);

}  // namespace matrix_core
