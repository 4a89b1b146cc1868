// The bridge workspaces bound to a room: the room's "tamsi.workspaces" state, the bridge's
// authorisation of each bound workspace for the room, and the account state's copy, kept in step.

#include <algorithm>
#include <utility>

#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/bridge_workspace/workspace_requests.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "rooms_people_internal.hpp"

namespace matrix_core::rooms_people {

using base::json::Value;

namespace {

constexpr std::string_view kLog = "matrix_core::client::rooms_people";

}  // namespace

base::Task<CoreResult<void>> bridge_workspace_room_request(std::shared_ptr<mxc::Client> client,
                                                           std::string room_id,
                                                           RoomWorkspace binding, bool grant) {
  if (!binding.bridge_provider) {
    co_return std::unexpected(CoreError::invalid_argument("bridge provider is required"));
  }
  bridge_workspace::BridgeWorkspaceRequestContext context;
  context.source_type = binding.source_type;
  context.source_id = binding.source_id;
  context.tunnel_id = binding.tunnel_id;
  auto built = bridge_workspace::requests::bridge_workspace_room_authorization_request(
      *binding.bridge_provider, binding.id, room_id, context, grant);
  if (!built) co_return std::unexpected(std::move(built.error()));
  // The body goes as the request holds it, an empty one included, typed only when it has a type.
  mxc::api::RequestOptions options;
  options.content_type = built->content_type() ? std::string_view(*built->content_type()) : "";
  auto request =
      client->api().send(built->method(), custom_request_target(*built), built->body(), options);
  if (auto sent = co_await std::move(request); !sent) {
    co_return std::unexpected(from_mxc("set room workspace authorization", sent.error()));
  }
  co_return CoreResult<void>{};
}

base::Task<CoreResult<void>> set_room_bridge_workspace(MatrixCore core, std::string room_id,
                                                       WorkspaceChange change) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const auto& client = active->client;
  // One change of the room's workspaces at a time: each starts from what the one before sent.
  auto room_lock = room_operation_lock(active->generation, room_id);
  auto lock = room_lock->lock();
  auto room_guard = co_await std::move(lock);
  std::vector<RoomWorkspace> previous;
  if (auto listed = core.read_model()->get_room(room_id)) {
    if (!listed->workspaces.empty()) {
      previous = listed->workspaces;
    } else if (listed->workspace) {
      previous = {*listed->workspace};
    }
  }
  auto id = parse_room_id(room_id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  if (!client->room(*id)) co_return std::unexpected(CoreError::room_not_found(room_id));
  std::optional<Value> previous_content;
  std::optional<std::string> synced_event;
  auto read = client->stored_state_event(*id, std::string(kWorkspacesStateType), std::string());
  auto stored = co_await std::move(read);
  // A state that is there but cannot be read is not written over with the room list's copy.
  if (!stored) co_return std::unexpected(from_mxc("read room workspaces", stored.error()));
  if (*stored) {
    // An event without content is no binding state: the room list's copy stands.
    if (const Value* content = stored_workspaces_content((*stored)->json())) {
      previous_content = *content;
      previous = mapping::room_workspace::all_from_state_content(*content);
    }
    if (auto event = (*stored)->event_id()) synced_event = std::string(*event);
  }
  // A change sent from here that the synced state does not carry yet is newer than it.
  auto own = core.read_model()->read(
      [&](const store::ReadModel& m) { return m.own_room_workspaces(room_id, synced_event); });
  if (own) previous = std::move(*own);
  auto binding =
      room_workspace_from_args(change.workspace_id, change.workspace_name, change.bridge_provider,
                               change.tunnel_id, change.source_type, change.source_id);
  if (!binding) co_return std::unexpected(std::move(binding.error()));

  std::vector<RoomWorkspace> next;
  if (change.remove) {
    next = workspaces_after_removal(
        previous, {change.bridge_provider, change.source_type, change.source_id, change.tunnel_id,
                   change.workspace_id});
  } else if (*binding) {
    next = upsert_bridge_workspace(previous, **binding);
  }
  auto contains = [](const std::vector<RoomWorkspace>& list, const RoomWorkspace& w) {
    return std::ranges::any_of(
        list, [&](const RoomWorkspace& o) { return same_bridge_workspace_identity(o, w); });
  };
  std::vector<RoomWorkspace> added, dropped;
  for (const auto& w : next) {
    if (!contains(previous, w)) added.push_back(w);
  }
  for (const auto& w : previous) {
    if (!contains(next, w)) dropped.push_back(w);
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    auto grant = bridge_workspace_room_request(client, room_id, added[i], true);
    if (auto granted = co_await std::move(grant); !granted) {
      // The grants this call already made go back; their failures are ignored.
      for (std::size_t j = 0; j < i; ++j) {
        auto withdraw = bridge_workspace_room_request(client, room_id, added[j], false);
        (void)co_await std::move(withdraw);
      }
      co_return std::unexpected(std::move(granted.error()));
    }
  }
  auto content = room_bridge_workspace_state_content_with_existing(
      previous_content ? &*previous_content : nullptr, next);
  auto send = client->send_state_event(*id, std::string(kWorkspacesStateType), std::move(content),
                                       std::string());
  auto sent = co_await std::move(send);
  if (!sent) {
    for (const auto& w : added) {
      auto withdraw = bridge_workspace_room_request(client, room_id, w, false);
      (void)co_await std::move(withdraw);
    }
    co_return std::unexpected(from_mxc("set room workspace", sent.error()));
  }
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  // Kept over the room list's flushes of the synced state until it carries the sent event.
  core.read_model()->set_own_room_workspaces(room_id, next, std::move(*sent));
  for (const auto& w : dropped) {
    auto withdraw = bridge_workspace_room_request(client, room_id, w, false);
    if (auto withdrawn = co_await std::move(withdraw); !withdrawn) {
      base::log::warn(
          kLog, "failed to revoke previous room workspace authorization",
          {{"error", withdrawn.error().display()}, {"room_id", room_id}, {"workspace_id", w.id}});
    }
  }
  co_return CoreResult<void>{};
}

}  // namespace matrix_core::rooms_people
