/*
 * Serves the commands on room membership, direct and group chats, contacts and the bridge
 * workspace of a room. Handlers take either the core alone, through core_of, or the core together
 * with the active state, through active_call, then move the request's fields into a rooms_people
 * operation and await it. core_reply passes a result or error on as it stands, while handlers that
 * reshape a result check for errors themselves and use core_failure. The bridge workspace request
 * is the one cleaned and validated here before it reaches the core.
 */
#include "app/commands/people/room_people_commands.hpp"

#include <utility>

#include "app/commands/core/core_call.hpp"
#include "app/commands/people/contact_candidates_contract.hpp"
#include "app/commands/people/room_membership_contract.hpp"
#include "app/commands/people/room_people_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/room_people_requests.hpp"
#include "base/json/codec.hpp"
#include "base/text/text.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/people_pages.hpp"

namespace app::commands {
namespace {

using namespace room_people_contract;
template <class T>
using Reply = ipc::Reply<T>;
namespace people = matrix_core::rooms_people;

// The commands that take only `roomId` and answer the core operation's result.
template <class Result, auto Operation>
base::Task<Reply<Result>> room_command(std::shared_ptr<ipc::Call> call,
                                       room_membership_contract::RoomIdRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Operation is a template argument, so each instantiation is a separate plain function that the
  // command table can register, for example room_command<void, people::leave_room>. An operation
  // used here must accept a core and a room id, in that order.
  auto run = Operation(std::move(*core), std::move(request.room_id));
  co_return core_reply(co_await std::move(run));
}

// The same scheme as room_command for operations that take a localpart and answer with a string.
template <auto Operation>
base::Task<Reply<std::string>> localpart_command(std::shared_ptr<ipc::Call> call,
                                                 LocalpartRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto run = Operation(std::move(*core), std::move(request.localpart));
  co_return core_reply(co_await std::move(run));
}

base::Task<Reply<std::string>> matrix_start_direct_chat(std::shared_ptr<ipc::Call> call,
                                                       StartDirectChatCall call_request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Only the user id goes on to the core; the group command below hands over its whole request
  // instead.
  auto run = people::start_direct_chat(std::move(*core), std::move(call_request.request.user_id));
  co_return core_reply(co_await std::move(run));
}

base::Task<Reply<std::string>> matrix_create_group_room(std::shared_ptr<ipc::Call> call,
                                                       CreateGroupRoomCall call_request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto run = people::create_group_room(std::move(*core), std::move(call_request.request));
  co_return core_reply(co_await std::move(run));
}

base::Task<Reply<std::vector<matrix_core::RoomMember>>> matrix_get_room_members(
    std::shared_ptr<ipc::Call> call, RoomRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Core and room id are passed without a move. Both live in this coroutine's frame, so they
  // remain valid until the refresh has been awaited.
  auto refresh = people::refresh_room_members(*core, request.room_id);
  co_return core_reply(co_await std::move(refresh));
}

base::Task<Reply<people::RoomCapabilities>> matrix_get_room_capabilities(
    std::shared_ptr<ipc::Call> call, RoomRequest request) {
  // Unlike core_of, active_call has to be awaited. It yields the core and the active state as one
  // value, so both parts come from the same step.
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto read = people::get_room_capabilities(active->core, active->active, std::move(request.room_id));
  auto caps = co_await std::move(read);
  co_return core_reply(std::move(caps));
}

base::Task<Reply<void>> matrix_update_room_member_role(std::shared_ptr<ipc::Call> call,
                                                       UpdateRoomMemberRoleRequest call_request) {
  // Refers into the by-value parameter, which lives in the coroutine frame, so the reference holds
  // across the awaits. The ids are moved out of it below and must not be read afterwards.
  auto& request = call_request.request;
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto run = people::update_room_member_role(active->core, active->active, std::move(request.room_id),
                                             std::move(request.user_id), request.power_level);
  auto done = co_await std::move(run);
  co_return core_reply(std::move(done));
}

base::Task<Reply<void>> matrix_remove_room_member(std::shared_ptr<ipc::Call> call,
                                                  RemoveRoomMemberRequest call_request) {
  auto& request = call_request.request;
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // Invite becomes "invite" and any other value becomes "join", so a new enum value would be
  // treated as "join" until it is given its own case. The text tells the core which membership the
  // caller believed the user had.
  std::string expected =
      request.expected_membership == ipc::ExpectedMembership::Invite ? "invite" : "join";
  auto run = people::remove_room_member(active->core, active->active, std::move(request.room_id),
                                        std::move(request.user_id), std::move(expected));
  auto done = co_await std::move(run);
  co_return core_reply(std::move(done));
}

base::Task<Reply<void>> matrix_invite_room_users(std::shared_ptr<ipc::Call> call,
                                                 InviteRoomUsersRequest call_request) {
  auto& request = call_request.request;
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto run =
      people::invite_room_users(std::move(*core), std::move(request.room_id),
                                std::move(request.user_ids), request.allow_direct_room_conversion);
  auto done = co_await std::move(run);
  co_return core_reply(std::move(done));
}

base::Task<Reply<std::vector<std::string>>> matrix_list_shared_room_users(
    std::shared_ptr<ipc::Call> call, ListSharedRoomUsersRequest request) {
  // An empty list is answered before the core is looked up, so this case succeeds even when no
  // core is available.
  if (request.user_ids.empty()) co_return std::vector<std::string>{};
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto read = people::list_shared_room_users(std::move(*core), std::move(request.user_ids));
  auto shared = co_await std::move(read);
  co_return core_reply(std::move(shared));
}

// Shared by the list, wait and avatar refresh commands, so they all return the version and the
// contacts in the same shape.
matrix_core::ContactsSnapshotPage snapshot_page(const people::ContactsSnapshot& snapshot) {
  return matrix_core::contacts_snapshot_page(snapshot.version, snapshot.contacts);
}

base::Task<Reply<matrix_core::ContactsSnapshotPage>> matrix_list_contact_candidates_snapshot(
    std::shared_ptr<ipc::Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto list = people::list_contact_candidates_snapshot(std::move(*core));
  auto snapshot = co_await std::move(list);
  if (!snapshot) co_return core_failure(snapshot.error());
  co_return snapshot_page(*snapshot);
}

base::Task<Reply<std::vector<matrix_core::ContactCandidatePage>>> matrix_list_contact_candidates(
    std::shared_ptr<ipc::Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto list = people::list_contact_candidates_snapshot(std::move(*core));
  auto snapshot = co_await std::move(list);
  if (!snapshot) co_return core_failure(snapshot.error());
  // Starts from the same snapshot as the command above but returns the contacts alone, without the
  // version. A caller that wants to wait for later changes needs the snapshot command.
  co_return matrix_core::contact_pages(snapshot->contacts);
}

base::Task<Reply<std::optional<matrix_core::ContactsSnapshotPage>>>
matrix_wait_for_contact_candidates(
    std::shared_ptr<ipc::Call> call,
    contact_candidates_contract::WaitForContactCandidatesRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The fallback applies only when the caller sent no timeout: absent gives 25000, while an
  // explicit 0 is passed on as 0.
  auto wait = people::wait_for_contact_candidates(std::move(*core), std::move(request.since),
                                                  request.timeout_ms.value_or(25000));
  auto changed = co_await std::move(wait);
  if (!changed) co_return core_failure(changed.error());
  // Three outcomes are kept apart: a failed wait is an error, a wait that brought no snapshot is a
  // successful empty reply, and a new snapshot becomes a page.
  if (!*changed) co_return std::nullopt;
  co_return snapshot_page(**changed);
}

base::Task<Reply<std::optional<std::string>>> matrix_refresh_user_avatar(
    std::shared_ptr<ipc::Call> call,
    contact_candidates_contract::RefreshUserAvatarRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto refresh = people::refresh_user_avatar(std::move(*core), std::move(request.user_id));
  co_return core_reply(co_await std::move(refresh));
}

base::Task<Reply<matrix_core::ContactsSnapshotPage>> matrix_refresh_contact_avatars(
    std::shared_ptr<ipc::Call> call,
    contact_candidates_contract::RefreshContactAvatarsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto refresh = people::refresh_contact_avatars(std::move(*core), std::move(request.user_ids));
  // The operation gives back a contacts snapshot, so the caller receives a versioned page and not
  // just the users it asked about by id.
  auto snapshot = co_await std::move(refresh);
  if (!snapshot) co_return core_failure(snapshot.error());
  co_return snapshot_page(*snapshot);
}

// Trimmed; a blank value counts as absent.
void normalize(std::optional<std::string>& value) {
  if (!value) return;
  // Copied into a string of its own before value changes, because a trim result that points into
  // value would not survive the assignment.
  std::string trimmed(base::text::trim(*value));
  if (trimmed.empty()) {
    value.reset();
  } else {
    *value = std::move(trimmed);
  }
}

// A provider that makes one or more clean path segments.
matrix_core::CoreResult<void> check_bridge_provider_path(std::string_view provider) {
  auto trimmed = base::text::trim(provider);
  auto invalid =
      std::unexpected(matrix_core::CoreError::invalid_argument("invalid bridge provider"));
  // The empty test comes first because front() on an empty view is undefined. A backslash, a "://"
  // or a leading slash rules out Windows paths, URLs and absolute paths.
  if (trimmed.empty() || trimmed.find('\\') != std::string_view::npos ||
      trimmed.find("://") != std::string_view::npos || trimmed.front() == '/') {
    return invalid;
  }
  std::size_t start = 0;
  // Checks one segment per pass. For "a/b", start 0 finds the slash at 1 and checks "a"; start 2
  // finds none, checks "b" and stops. The bound includes size() so that a trailing slash is
  // caught: for "a/", start becomes 2, the last segment is empty and the value is refused.
  while (start <= trimmed.size()) {
    auto end = trimmed.find('/', start);
    // A count of npos takes everything up to the end, which covers the last segment.
    auto segment = trimmed.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty() || segment == "." || segment == "..") return invalid;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// Returns the request in cleaned form, or an invalid-argument error. A request that passes has a
// room id and either no workspace details at all or at least the id, name and provider. Callers
// must use the returned request, since the argument has been moved from.
matrix_core::CoreResult<ipc::SetRoomBridgeWorkspaceRequest>
validate_set_room_bridge_workspace_request(ipc::SetRoomBridgeWorkspaceRequest request) {
  using matrix_core::CoreError;
  request.room_id = std::string(base::text::trim(request.room_id));
  if (request.room_id.empty()) {
    return std::unexpected(CoreError::invalid_argument("room id is required"));
  }
  // Runs before the presence checks below, so a name of only spaces counts as missing and not as
  // given.
  for (auto* field : {&request.workspace_id, &request.workspace_name, &request.bridge_provider,
                      &request.tunnel_id, &request.source_type, &request.source_id}) {
    normalize(*field);
  }
  // Outer slashes are dropped, so "/a/b/" becomes "a/b". A provider of just "/" becomes an empty
  // string that still counts as present; it passes the presence test and is then refused by the
  // path check.
  if (auto& provider = request.bridge_provider) {
    while (!provider->empty() && provider->front() == '/') provider->erase(0, 1);
    while (!provider->empty() && provider->back() == '/') provider->pop_back();
  }
  // Built once because both half-filled cases return it: details without a workspace id, and an id
  // without its name or provider.
  auto together = std::unexpected(
      CoreError::invalid_argument("workspace id, name, and bridge provider are required together"));
  // Without a workspace id no other detail may be set, nor the remove flag, so only a request with
  // a bare room id gets through this branch.
  if (!request.workspace_id) {
    if (request.workspace_name || request.bridge_provider || request.tunnel_id ||
        request.source_type || request.source_id || request.remove) {
      return together;
    }
    return request;
  }
  // Tunnel id, source type and source id stay optional. The rule holds for a removal as well: with
  // remove set, the name and provider must still be sent.
  if (!request.workspace_name || !request.bridge_provider) return together;
  if (auto valid = check_bridge_provider_path(*request.bridge_provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return request;
}

base::Task<Reply<void>> matrix_set_room_bridge_workspace(
    std::shared_ptr<ipc::Call> call,
    room_membership_contract::SetRoomBridgeWorkspaceCall call_request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto valid = validate_set_room_bridge_workspace_request(std::move(call_request.request));
  if (!valid) co_return core_failure(valid.error());
  // Filled by position, so the order must follow the members of WorkspaceChange. The six text
  // fields share one type, and swapping two of them would still compile.
  people::WorkspaceChange change{valid->workspace_id, valid->workspace_name, valid->bridge_provider,
                                 valid->tunnel_id,    valid->source_type,    valid->source_id,
                                 valid->remove};
  // Uses the room id from the validated request, which is trimmed; the one in call_request has
  // been moved away.
  auto run = people::set_room_bridge_workspace(std::move(*core), valid->room_id, std::move(change));
  co_return core_reply(co_await std::move(run));
}

}  // namespace

// Ties each contract constant to its handler. The three contract namespaces are opened here
// because the constants are spread over them. Where several commands share a template, the
// operation named in its argument is all that tells them apart, so a wrong one with the same
// signature would compile.
void register_room_people_commands(ipc::CommandTable& table) {
  using namespace room_people_contract;
  using namespace room_membership_contract;
  using namespace contact_candidates_contract;
  table.add(kLeaveRoom, room_command<void, people::leave_room>);
  table.add(kAcceptRoomInvitation, room_command<void, people::accept_room_invitation>);
  table.add(kRejectRoomInvitation, room_command<void, people::reject_room_invitation>);
  table.add(kIgnoreRoomInvitation, room_command<void, people::ignore_room_invitation>);
  table.add(kPreviewRoomDissolve,
            room_command<matrix_core::RoomDissolvePreview, people::preview_room_dissolve>);
  table.add(kDissolveRoom, room_command<matrix_core::RoomDissolveOutcome, people::dissolve_room>);
  table.add(kStartDirectChat, matrix_start_direct_chat);
  table.add(kStartDirectChatByLocalpart, localpart_command<people::start_direct_chat_by_localpart>);
  table.add(kCreateDirectChatByLocalpart, localpart_command<people::create_direct_chat_by_localpart>);
  table.add(kCreateGroupRoom, matrix_create_group_room);
  table.add(kGetRoomMembers, matrix_get_room_members);
  table.add(kGetRoomCapabilities, matrix_get_room_capabilities);
  table.add(kUpdateRoomMemberRole, matrix_update_room_member_role);
  table.add(kRemoveRoomMember, matrix_remove_room_member);
  table.add(kInviteRoomUsers, matrix_invite_room_users);
  table.add(kListSharedRoomUsers, matrix_list_shared_room_users);
  table.add(kSetRoomBridgeWorkspace, matrix_set_room_bridge_workspace);
  // This command and the next call the same core operation and differ in the reply: contact pages
  // alone here, a versioned page there.
  table.add(kListContactCandidates, matrix_list_contact_candidates);
  table.add(kListContactCandidatesSnapshot, matrix_list_contact_candidates_snapshot);
  table.add(kWaitForContactCandidates, matrix_wait_for_contact_candidates);
  table.add(kRefreshUserAvatar, matrix_refresh_user_avatar);
  table.add(kRefreshContactAvatars, matrix_refresh_contact_avatars);
}

}  // namespace app::commands

// The one reply type in this list; the rest are requests. These lines stand outside app::commands
// because a template has to be explicitly instantiated in a namespace that encloses it.
template struct base::json::Record<matrix_core::rooms_people::RoomCapabilities>;
template struct base::json::Record<app::commands::room_people_contract::UpdateRoomMemberRoleRequest>;
template struct base::json::Record<app::commands::room_people_contract::RemoveRoomMemberRequest>;
template struct base::json::Record<app::commands::room_people_contract::InviteRoomUsersRequest>;
template struct base::json::Record<app::commands::room_people_contract::ListSharedRoomUsersRequest>;
template struct base::json::Record<app::commands::room_people_contract::StartDirectChatCall>;
template struct base::json::Record<app::commands::room_people_contract::LocalpartRequest>;
template struct base::json::Record<app::commands::room_people_contract::CreateGroupRoomCall>;
// This single request type serves all six room_command entries, so a change to its fields affects
// each of them.
template struct base::json::Record<app::commands::room_membership_contract::RoomIdRequest>;
template struct base::json::Record<app::commands::room_membership_contract::SetRoomBridgeWorkspaceCall>;
template struct base::json::Record<app::commands::contact_candidates_contract::WaitForContactCandidatesRequest>;
template struct base::json::Record<app::commands::contact_candidates_contract::RefreshContactAvatarsRequest>;
template struct base::json::Record<app::commands::contact_candidates_contract::RefreshUserAvatarRequest>;
