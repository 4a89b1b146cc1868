// Group rooms: created with their name, topic, invitees, encryption and no guest access in one
// request, so that a refused invitee leaves no room behind; a room bound to a bridge workspace is
// found by every member's client under the alias derived from the workspace.

#include <algorithm>
#include <utility>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/not_found.hpp"
#include "rooms_people_internal.hpp"

namespace matrix_core::rooms_people {

using base::json::Value;

namespace {

constexpr std::string_view kLog = "matrix_core::client::room_message_facade";

// The bindings, then the bridge's authorisation of the workspace for the room (a refusal is only
// logged: the room is bound in its state all the same).
base::Task<CoreResult<void>> finish_workspace_group_room(MatrixCore core, ActiveClient active,
                                                         std::string room_id,
                                                         std::vector<RoomWorkspace> bindings,
                                                         std::optional<RoomWorkspace> workspace) {
  if (!workspace) co_return CoreResult<void>{};
  auto check = accounts::ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  auto grant = bridge_workspace_room_request(active.client, room_id, *workspace, true);
  if (auto granted = co_await std::move(grant); !granted) {
    base::log::warn(
        kLog, "authorize workspace for group room",
        {{"error", granted.error().display()}, {"room_id", room_id}, {"workspace", workspace->id}});
  }
  core.read_model()->set_room_workspaces(room_id, std::move(bindings));
  co_return CoreResult<void>{};
}

// A binding that could not be had: one that came but is no JSON ("read"), or one that could not
// be loaded.
void warn_binding_unread(const std::string& room_id, const mxc::Error& error) {
  const bool unreadable = error.find(mxc::ErrorKind::Deserialization) != nullptr;
  base::log::warn(kLog,
                  unreadable ? "read workspace binding of group room"
                             : "load workspace binding of group room",
                  {{"room_id", room_id}, {"error", error.full_message()}});
}

// Whether the bindings of a workspace state content hold this workspace.
bool holds_binding(const Value& content, const RoomWorkspace& binding,
                   std::vector<RoomWorkspace>& bindings) {
  bindings = mapping::room_workspace::all_from_state_content(content);
  return std::ranges::any_of(
      bindings, [&](const RoomWorkspace& b) { return workspace_binding_matches(b, binding); });
}

// What the look under the alias found out. A room refused without its binding read
// (`binding_unread`) is no evidence that the alias is stale, so the alias is not taken back.
// `join_refused` is why the homeserver would not let this account into the room (not invited,
// or the join failing otherwise); it is logged where the join failed, and the caller answers
// that the workspace's room is unavailable.
struct AliasRoomLook {
  std::optional<std::vector<RoomWorkspace>> bindings;
  bool binding_unread = false;
  std::optional<CoreError> join_refused;
};
struct WorkspaceRoomReuse {
  CoreResult<std::optional<std::string>> room;
  bool binding_unread = false;
  std::optional<CoreError> join_refused;
};


// The workspace's room under the alias that this account is not in yet (another member made it
// and invited this account, or the room list has not brought it): the account joins it, which
// the homeserver allows only to those invited, and takes it when its binding, read from the
// homeserver, names this workspace. None when it cannot join (the room is not for this account)
// or the room is bound elsewhere (which it then leaves again).
base::Task<AliasRoomLook> join_workspace_group_room(std::shared_ptr<mxc::Client> client,
                                                    std::string room_id, RoomWorkspace binding) {
  auto join = client->join_room_noting_store(room_id);
  auto joined = co_await std::move(join);
  if (!joined) {
    base::log::warn(kLog, "join workspace group room under alias",
                    {{"room_id", room_id}, {"workspace", binding.id},
                     {"error", joined.error().full_message()}});
    co_return AliasRoomLook{.bindings = std::nullopt,
                            .binding_unread = false,
                            .join_refused = from_mxc("join workspace group room", joined.error())};
  }
  auto id = mxc::RoomId::parse(room_id);
  if (!id) co_return AliasRoomLook{};
  auto read = client->get_state_event(*id, std::string(kWorkspacesStateType), std::string());
  auto content = co_await std::move(read);
  std::vector<RoomWorkspace> bindings;
  if (content && holds_binding(*content, binding, bindings)) {
    base::log::info(kLog, "joined workspace group room by alias",
                    {{"room_id", room_id}, {"workspace", binding.id}});
    co_return AliasRoomLook{
        .bindings = std::move(bindings), .binding_unread = false, .join_refused = std::nullopt};
  }
  if (!content) warn_binding_unread(room_id, content.error());
  auto leave = client->leave_room(*id);
  if (auto left = co_await std::move(leave); !left) {
    base::log::warn(kLog, "leave workspace group room bound elsewhere",
                    {{"room_id", room_id}, {"error", left.error().full_message()}});
  }
  co_return AliasRoomLook{
      .bindings = std::nullopt, .binding_unread = !content, .join_refused = std::nullopt};
}

// The room's whole list of bindings when one of them is this workspace's; none otherwise (the
// room is bound elsewhere, or this account cannot have it). Never fails: what went wrong is
// logged, and `binding_unread` says when the binding could not be read at all.
base::Task<AliasRoomLook> workspace_room_bindings(std::shared_ptr<mxc::Client> client,
                                                  std::string room_id, RoomWorkspace binding) {
  auto id = mxc::RoomId::parse(room_id);
  auto held = id ? client->room(*id) : std::nullopt;
  if (!held || held->state != mxc::RoomState::Joined) {
    base::log::warn(kLog, "workspace group room is not available locally",
                    {{"room_id", room_id}, {"workspace", binding.id}});
    auto join = join_workspace_group_room(client, room_id, binding);
    co_return co_await std::move(join);
  }
  std::vector<RoomWorkspace> bindings;
  auto read = client->stored_state_event(*id, std::string(kWorkspacesStateType), std::string());
  auto stored = co_await std::move(read);
  if (!stored) {
    base::log::warn(kLog, "load workspace binding of group room",
                    {{"room_id", room_id}, {"error", stored.error().full_message()}});
    co_return AliasRoomLook{
        .bindings = std::nullopt, .binding_unread = true, .join_refused = std::nullopt};
  }
  bool holds = false;
  if (*stored) {
    const Value* content =
        (*stored)->json().is_object() ? (*stored)->json().find("content") : nullptr;
    holds = holds_binding(content ? *content : Value(), binding, bindings);
  } else {
    // A room joined a moment ago (an invitation accepted automatically, say) has no state on
    // this device until the next sync brings it: the homeserver's binding decides.
    auto fetch = client->get_state_event(*id, std::string(kWorkspacesStateType), std::string());
    auto fetched = co_await std::move(fetch);
    if (!fetched && !mxc::is_not_found(fetched.error())) {
      warn_binding_unread(room_id, fetched.error());
      co_return AliasRoomLook{
          .bindings = std::nullopt, .binding_unread = true, .join_refused = std::nullopt};
    }
    holds = fetched && holds_binding(*fetched, binding, bindings);
  }
  if (!holds) co_return AliasRoomLook{};
  co_return AliasRoomLook{
      .bindings = std::move(bindings), .binding_unread = false, .join_refused = std::nullopt};
}

// The account's room under the alias, bound to this workspace (then finished again); nothing
// when the homeserver knows no room under it; WorkspaceGroupRoomUnavailable when the alias names
// a room this account cannot join or one bound elsewhere.
base::Task<WorkspaceRoomReuse> reuse_workspace_group_room(MatrixCore core, ActiveClient active,
                                                         std::string alias,
                                                         RoomWorkspace binding) {
  const auto& client = active.client;
  auto resolve = client->resolve_alias(alias);
  auto resolved = co_await std::move(resolve);
  if (!resolved) {
    if (mxc::is_not_found(resolved.error())) {
      co_return WorkspaceRoomReuse{.room = std::optional<std::string>{},
                                   .binding_unread = false,
                                   .join_refused = std::nullopt};
    }
    co_return WorkspaceRoomReuse{
        .room = std::unexpected(from_mxc("resolve room alias " + alias, resolved.error())),
        .binding_unread = false,
        .join_refused = std::nullopt};
  }
  const std::string room_id = *resolved;
  auto unavailable = [&](bool binding_unread = false,
                         std::optional<CoreError> join_refused = std::nullopt) {
    base::log::warn(kLog, "skipping workspace group room under alias: the room is bound elsewhere",
                    {{"room_id", room_id}, {"alias", alias}, {"workspace", binding.id}});
    return WorkspaceRoomReuse{
        .room = std::unexpected(CoreError(CoreError::Kind::WorkspaceGroupRoomUnavailable)),
        .binding_unread = binding_unread,
        .join_refused = std::move(join_refused)};
  };
  auto look_up = workspace_room_bindings(client, room_id, binding);
  auto look = co_await std::move(look_up);
  if (!look.bindings) co_return unavailable(look.binding_unread, std::move(look.join_refused));
  auto bindings = std::move(*look.bindings);
  base::log::info(kLog, "reusing workspace group room by alias",
                  {{"room_id", room_id}, {"alias", alias}});
  auto finish = finish_workspace_group_room(core, active, room_id, std::move(bindings), binding);
  if (auto finished = co_await std::move(finish); !finished) {
    co_return WorkspaceRoomReuse{.room = std::unexpected(std::move(finished.error())),
                                 .binding_unread = false,
                                 .join_refused = std::nullopt};
  }
  co_return WorkspaceRoomReuse{.room = std::optional<std::string>(room_id),
                               .binding_unread = false,
                               .join_refused = std::nullopt};
}

}  // namespace

base::Task<CoreResult<std::string>> create_room_once(std::shared_ptr<mxc::Client> client,
                                                     Value body, std::string_view what) {
  auto create = client->create_room_noting_store(std::move(body));
  auto created = co_await std::move(create);
  if (!created) co_return std::unexpected(from_mxc(what, created.error()));
  co_return std::move(created->room_id);
}

namespace {

CoreResult<Value> group_room_request(const GroupRoomRequest& request,
                                     const std::vector<std::string>& invitees,
                                     const std::optional<RoomWorkspace>& binding,
                                     const std::optional<std::string>& alias_localpart) {
  Value body =
      Value::object({{"visibility", "private"}, {"preset", "private_chat"}, {"is_direct", false}});
  Value invite = Value::array({});
  for (const auto& u : invitees) invite.push_back(u);
  body.set("invite", std::move(invite));
  if (request.name)
    if (auto name = normalize_group_room_name(*request.name)) body.set("name", *name);
  if (request.topic) {
    std::string topic(base::text::trim(*request.topic));
    if (!topic.empty()) body.set("topic", topic);
  }
  if (alias_localpart) body.set("room_alias_name", *alias_localpart);
  Value state = Value::array({});
  for (auto& event : encryption_initial_state(request.encrypted)) state.push_back(std::move(event));
  // A group is for the people invited to it (join rule "invite" from the preset), never for guests.
  state.push_back(guests_forbidden_initial_state());
  if (binding) {
    auto content = room_bridge_workspace_state_content_with_existing(nullptr, {*binding});
    auto event = custom_initial_state_event(kWorkspacesStateType, "", content);
    if (!event) return std::unexpected(std::move(event.error()));
    state.push_back(std::move(*event));
  }
  body.set("initial_state", std::move(state));
  return body;
}

}  // namespace

base::Task<CoreResult<std::string>> create_group_room(MatrixCore core, GroupRoomRequest request) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const auto& client = active->client;
  auto invitees = normalize_invitees(request.invitees);
  if (!invitees) co_return std::unexpected(std::move(invitees.error()));
  std::optional<RoomWorkspace> binding;
  if (request.workspace) {
    const auto& w = *request.workspace;
    auto made = room_workspace_from_args(w.id, w.name, w.bridge_provider, w.tunnel_id,
                                         w.source_type, w.source_id);
    if (!made) co_return std::unexpected(std::move(made.error()));
    binding = std::move(*made);
  }
  std::optional<std::string> alias;
  std::optional<std::string> alias_localpart;
  const WorkspaceAliasPolicy policy =
      request.workspace_alias_policy.value_or(WorkspaceAliasPolicy::Reuse);
  if (binding && policy != WorkspaceAliasPolicy::None) {
    auto made = workspace_group_alias(*client, *binding);
    if (!made) co_return std::unexpected(std::move(made.error()));
    alias = std::move(*made);
    auto reuse = reuse_workspace_group_room(core, *active, *alias, *binding);
    auto look = co_await std::move(reuse);
    auto& reused = look.room;
    if (reused && *reused) co_return std::move(**reused);
    if (reused) {
      alias_localpart = workspace_group_alias_localpart(*binding);
    } else if (reused.error().kind() == CoreError::Kind::WorkspaceGroupRoomUnavailable &&
               policy == WorkspaceAliasPolicy::Reclaim && !look.binding_unread) {
      auto remove = client->delete_alias(*alias);
      auto removed = co_await std::move(remove);
      if (removed || mxc::is_not_found(removed.error())) {
        alias_localpart = workspace_group_alias_localpart(*binding);
      } else {
        base::log::warn(kLog, "remove stale workspace group room alias; creating without it",
                        {{"alias", *alias}, {"error", removed.error().full_message()}});
      }
    } else if (reused.error().kind() == CoreError::Kind::WorkspaceGroupRoomUnavailable) {
      co_return std::unexpected(std::move(reused.error()));
    } else {
      co_return std::unexpected(std::move(reused.error()));
    }
  }
  std::vector<RoomWorkspace> bindings;
  if (binding) bindings.push_back(*binding);

  auto body = group_room_request(request, *invitees, binding, alias_localpart);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto create = create_room_once(client, std::move(*body), "create group room");
  auto created = co_await std::move(create);
  if (!created && alias) {
    // Another client may have made the workspace's room meanwhile.
    auto reuse = reuse_workspace_group_room(core, *active, *alias, *binding);
    auto look = co_await std::move(reuse);
    auto& reused = look.room;
    if (reused && *reused) {
      base::log::info(kLog, "reusing workspace group room after create conflict",
                      {{"room_id", **reused}, {"error", created.error().display()}});
      co_return std::move(**reused);
    }
    if (!reused && reused.error().kind() == CoreError::Kind::WorkspaceGroupRoomUnavailable) {
      if (policy != WorkspaceAliasPolicy::Reclaim || !alias_localpart) {
        co_return std::unexpected(std::move(reused.error()));
      }
      base::log::warn(kLog,
                      "workspace group room alias conflict after reclaim; creating without it",
                      {{"alias", *alias}, {"error", created.error().display()}});
      auto again = group_room_request(request, *invitees, binding, std::nullopt);
      if (!again) co_return std::unexpected(std::move(again.error()));
      auto second = create_room_once(client, std::move(*again), "create group room");
      created = co_await std::move(second);
    }
  }
  if (!created) co_return std::unexpected(std::move(created.error()));
  auto finish = finish_workspace_group_room(core, *active, *created, std::move(bindings), binding);
  if (auto finished = co_await std::move(finish); !finished) {
    co_return std::unexpected(std::move(finished.error()));
  }
  co_return std::move(*created);
}

}  // namespace matrix_core::rooms_people
