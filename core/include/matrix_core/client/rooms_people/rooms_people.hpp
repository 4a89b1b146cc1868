// Rooms and the people in them: leaving a room and answering invitations, the member list with
// its roles and removals, inviting, and starting direct chats and group rooms. Every operation
// works on the signed-in account's client and changes the account's live state only through its
// typed operations, after checking that the account did not change meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/contact_directory.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/group_room_request.hpp"
#include "matrix_core/dto/people_pages.hpp"
#include "matrix_core/dto/room_member.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::rooms_people {

using matrix_core::GroupRoomRequest;
using matrix_core::WorkspaceAliasPolicy;

// --- leaving and invitations ---

// Leaves a joined room, unless the user is its last administrator while others remain; then the
// room, its timelines and members, its pagination state and its cached events are forgotten.
base::Task<CoreResult<void>> leave_room(MatrixCore core, std::string room_id);
// Declines an invitation; an unknown room only tidies the room list.
base::Task<CoreResult<void>> ignore_room_invitation(MatrixCore core, std::string room_id);
// Declines an invitation of a room the client knows.
base::Task<CoreResult<void>> reject_room_invitation(MatrixCore core, std::string room_id);
// Joins an invited room; an invitation that can no longer be used is marked unavailable and
// fails with RoomInvitationUnavailable. A joined direct chat of three or more becomes a group.
base::Task<CoreResult<void>> accept_room_invitation(MatrixCore core, std::string room_id);

// --- dissolving a group room ---

// Who a dissolution would remove, who blocks it and the room's bridge workspaces; nothing
// changes.
base::Task<CoreResult<RoomDissolvePreview>> preview_room_dissolve(MatrixCore core,
                                                                  std::string room_id);
// Removes every other member, unbinds the workspaces and leaves, announcing its progress; the
// outcome carries the error when it stopped early.
base::Task<CoreResult<RoomDissolveOutcome>> dissolve_room(MatrixCore core, std::string room_id);

// --- members ---

// Brings the room's member list up to date with the homeserver (asking again when it shows
// pending invitations), stores it in the account state and answers it. With `notify` the members
// and the room are announced, also on failure.
base::Task<CoreResult<std::vector<RoomMember>>> load_room_members(MatrixCore core,
                                                                  ActiveClient active,
                                                                  std::string room_id, bool notify);
// Loads the room's members afresh into the account state, unannounced, and returns them in the
// order the client holds them.
base::Task<CoreResult<std::vector<RoomMember>>> refresh_room_members(MatrixCore core,
                                                                     std::string room_id);

struct RoomCapabilities {
  bool can_invite = false;
  bool can_mention_room = false;
  bool can_set_room_name = false;
  bool can_set_room_avatar = false;
  bool can_manage_member_roles = false;
  bool can_kick_members = false;
};
base::Task<CoreResult<RoomCapabilities>> get_room_capabilities(MatrixCore core, ActiveClient active,
                                                               std::string room_id);
// Sets a joined member's level to 0, 50 or 100.
base::Task<CoreResult<void>> update_room_member_role(MatrixCore core, ActiveClient active,
                                                     std::string room_id, std::string user_id,
                                                     std::int64_t power_level);
// Kicks a joined member ("join") or withdraws a pending invitation ("invite"), only when the
// homeserver still reports that membership.
base::Task<CoreResult<void>> remove_room_member(MatrixCore core, ActiveClient active,
                                                std::string room_id, std::string user_id,
                                                std::string expected_membership);
// Invites every user (a direct chat that would grow past two becomes a group first, only with
// `allow_direct_room_conversion`), then reloads and announces the member list.
base::Task<CoreResult<void>> invite_room_users(MatrixCore core, ActiveClient active,
                                               std::string room_id,
                                               std::vector<std::string> user_ids,
                                               bool allow_direct_room_conversion);
// The same for the signed-in account: the user ids are checked before the account is taken.
base::Task<CoreResult<void>> invite_room_users(MatrixCore core, std::string room_id,
                                               std::vector<std::string> user_ids,
                                               bool allow_direct_room_conversion);

// The users of the list that share a joined room with the account, in the list's order, once
// each; the lookup is remembered for 15 seconds.
base::Task<CoreResult<std::vector<std::string>>> list_shared_room_users(
    MatrixCore core, std::vector<std::string> user_ids);
// Forgets which users share a joined room with the account: members changed (a sync brought
// member events, or the account left a room).
void clear_shared_room_users(const MatrixCore& core);

// --- contacts ---

using ContactsSnapshot = ContactsDirectoryResponse;
// The contacts directory and the direct-chat counterparts, one sorted entry per person without
// the user; an unreachable directory leaves its entries out. The list is kept in the core's
// contact cache.
base::Task<CoreResult<ContactsSnapshot>> list_contact_candidates_snapshot(MatrixCore core);
// Waits up to `timeout_ms`, kept within 1 to 60 seconds, for the directory to change from
// `since`; none when it did not.
base::Task<CoreResult<std::optional<ContactsSnapshot>>> wait_for_contact_candidates(
    MatrixCore core, std::optional<std::string> since, std::uint64_t timeout_ms);
// The user's profile avatar as a local file, asked of the homeserver anew; none without one.
base::Task<CoreResult<std::optional<std::string>>> refresh_user_avatar(MatrixCore core,
                                                                       std::string user_id);
// The cached contacts (listed first when nothing is cached) with the avatars they lack (only of
// `user_ids` when given) resolved from the joined rooms' members, then from the users' profiles;
// what was found goes into the cache, and a changed cache is told to the event sink.
base::Task<CoreResult<ContactsSnapshot>> refresh_contact_avatars(
    MatrixCore core, std::optional<std::vector<std::string>> user_ids);

// --- direct chats and group rooms ---

// Reuses the direct chat with the user where one can serve, accepts the user's pending direct
// invitation, or creates a new direct chat.
base::Task<CoreResult<std::string>> start_direct_chat(MatrixCore core, std::string user_id);
base::Task<CoreResult<std::string>> start_direct_chat_with_user(MatrixCore core,
                                                                ActiveClient active,
                                                                std::string user_id);
// The same for a user of the signed-in user's own server, named by localpart.
base::Task<CoreResult<std::string>> start_direct_chat_by_localpart(MatrixCore core,
                                                                   std::string localpart);
// Always a new direct chat.
base::Task<CoreResult<std::string>> create_direct_chat_by_localpart(MatrixCore core,
                                                                    std::string localpart);

// The new group room's id (or the workspace's existing room).
base::Task<CoreResult<std::string>> create_group_room(MatrixCore core, GroupRoomRequest request);

// --- bridge workspaces of a room ---

struct WorkspaceChange {
  std::optional<std::string> workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> bridge_provider;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  // Unbinds the workspaces matching the fields; without it the workspace is bound (replacing
  // the binding of the same bridge), or every binding goes when no workspace is named.
  bool remove = false;
};
// The new bindings are authorised at their bridge before the room's state is written; the
// dropped ones are withdrawn after.
base::Task<CoreResult<void>> set_room_bridge_workspace(MatrixCore core, std::string room_id,
                                                       WorkspaceChange change);

}  // namespace matrix_core::rooms_people
