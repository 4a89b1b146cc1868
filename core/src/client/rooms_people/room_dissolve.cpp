// Dissolving a group room: every other member the user may remove is removed, the room's bridge
// workspaces are unbound, and the user leaves last; the preview tells beforehand who would be
// removed and who blocks it.

#include <fmt/format.h>

#include <set>
#include <utility>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/not_found.hpp"
#include "rooms_people_internal.hpp"

namespace matrix_core::rooms_people {

using base::json::Value;

namespace {

constexpr std::string_view kLog = "matrix_core::client::room_dissolve";

// Whether the homeserver still holds a place (a join or an invitation) for the user in the
// room, asked of the homeserver itself. In doubt the answer is yes, so that nobody is reported
// removed without evidence.
base::Task<bool> server_holds_a_place(std::shared_ptr<mxc::Client> client, mxc::RoomId room,
                                      std::string user_id) {
  auto asking = client->get_state_event(room, "m.room.member", user_id);
  auto member = co_await std::move(asking);
  if (!member) {
    if (mxc::is_not_found(member.error())) co_return false;
    base::log::warn(kLog, "failed to verify room membership while dissolving",
                    {{"room_id", std::string(room.str())},
                     {"user_id", user_id},
                     {"error", member.error().full_message()}});
    co_return true;
  }
  const Value* membership = member->is_object() ? member->find("membership") : nullptr;
  if (!membership || !membership->as_string()) {
    base::log::warn(kLog, "failed to parse room membership while dissolving",
                    {{"room_id", std::string(room.str())},
                     {"user_id", user_id},
                     {"error", "missing field `membership`"}});
    co_return true;
  }
  const std::string_view state = *membership->as_string();
  co_return state == "join" || state == "invite";
}

struct DissolvePlan {
  std::vector<RoomDissolveMember> removable;
  std::vector<RoomDissolveMember> blocked;
};

// The homeserver's joined and invited members, split into those the user may remove and the rest.
base::Task<CoreResult<DissolvePlan>> dissolve_plan(std::shared_ptr<mxc::Client> client,
                                                   const mxc::RoomInfo& room,
                                                   const mxc::PowerLevels& levels) {
  auto sync = client->sync_members(*mxc::RoomId::parse(room.room_id));
  auto members = co_await std::move(sync);
  if (!members) co_return std::unexpected(from_mxc("room members", members.error()));
  std::vector<RoomDissolveCandidate> candidates;
  for (const auto& member : *members) {
    if (member.state_key()) candidates.push_back(candidate_from_member(member, levels));
  }
  auto [removable, blocked] =
      partition_dissolve_candidates(client->user_id().value_or(""), levels, std::move(candidates));
  co_return DissolvePlan{std::move(removable), std::move(blocked)};
}

// The room's workspace bindings: its stored "tamsi.workspaces" state, or, when that cannot be read
// or there is none, the bindings the room list shows. Never fails, so that neither the preview
// nor a dissolution half done stops on it.
base::Task<std::vector<RoomWorkspace>> room_workspaces(MatrixCore core,
                                                       std::shared_ptr<mxc::Client> client,
                                                       std::string room_id) {
  auto read = client->stored_state_event(*mxc::RoomId::parse(room_id),
                                         std::string(kWorkspacesStateType), std::string());
  auto stored = co_await std::move(read);
  if (stored && *stored) {
    const Value& event = (*stored)->json();
    const Value* content = event.is_object() ? event.find("content") : nullptr;
    co_return mapping::room_workspace::all_from_state_content(content ? *content : Value());
  }
  co_return read_model_workspaces(core, room_id);
}

CoreError account_changed() {
  return CoreError::other("active account changed during the operation");
}

// Whether the account the run started with is still the active one: a dissolution must not
// unbind or leave in another account's name after a switch.
base::Task<bool> account_unchanged(const MatrixCore& core, const ActiveClient& active) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  co_return inner->client == active.client && inner->sync_generation == active.generation;
}

}  // namespace

std::vector<RoomWorkspace> read_model_workspaces(const MatrixCore& core,
                                                 const std::string& room_id) {
  auto listed = core.read_model()->get_room(room_id);
  if (!listed) return {};
  if (!listed->workspaces.empty()) return listed->workspaces;
  if (listed->workspace) return {*listed->workspace};
  return {};
}

base::Task<CoreResult<RoomDissolvePreview>> preview_room_dissolve(MatrixCore core,
                                                                  std::string room_id) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const auto& client = active->client;
  auto room = joined_room(*client, room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  auto read_levels = room_power_levels(client, *room);
  auto levels = co_await std::move(read_levels);
  if (!levels) co_return std::unexpected(std::move(levels.error()));
  auto plan_task = dissolve_plan(client, *room, *levels);
  auto plan = co_await std::move(plan_task);
  if (!plan) co_return std::unexpected(std::move(plan.error()));
  auto bindings_task = room_workspaces(core, client, room_id);
  auto bindings = co_await std::move(bindings_task);
  co_return RoomDissolvePreview{std::move(plan->removable), std::move(plan->blocked),
                                std::move(bindings)};
}

base::Task<CoreResult<RoomDissolveOutcome>> dissolve_room(MatrixCore core, std::string room_id) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const auto& client = active->client;
  auto room = joined_room(*client, room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  auto listed = core.read_model()->get_room(room_id);
  if (listed && listed->is_direct) {
    co_return std::unexpected(CoreError::invalid_argument("direct rooms cannot be dissolved"));
  }
  auto read_levels = room_power_levels(client, *room);
  auto levels = co_await std::move(read_levels);
  if (!levels) co_return std::unexpected(std::move(levels.error()));
  const std::string own = client->user_id().value_or("");
  if (!is_administrator(*levels, own)) {
    co_return std::unexpected(
        CoreError::invalid_argument("only administrators can dissolve a room"));
  }
  // The levels are read again for the plan, as they stand after the administrator check; the
  // re-check after the removals judges the members by the same levels.
  auto fresh_room = client->room(*mxc::RoomId::parse(room_id));
  auto reread_levels = room_power_levels(client, fresh_room.value_or(*room));
  levels = co_await std::move(reread_levels);
  if (!levels) co_return std::unexpected(std::move(levels.error()));
  auto plan_task = dissolve_plan(client, *room, *levels);
  auto plan = co_await std::move(plan_task);
  if (!plan) co_return std::unexpected(std::move(plan.error()));
  if (!plan->blocked.empty()) {
    co_return std::unexpected(CoreError::invalid_argument(blocked_message(plan->blocked)));
  }

  const auto& sink = core.event_sink();
  auto progress = [&](std::string_view phase, std::size_t done, std::size_t total) {
    if (sink) sink->room_dissolve_progress(room_id, phase, done, total);
  };
  const auto id = *mxc::RoomId::parse(room_id);
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> failed;
  std::set<std::string> planned;
  const std::size_t total = plan->removable.size();
  progress("members", 0, total);
  std::size_t handled = 0;
  for (const auto& member : plan->removable) {
    planned.insert(member.user_id);
    // A member whose state key is no user id cannot be kicked: that removal fails, the run goes
    // on with the others.
    auto target = mxc::UserId::parse(member.user_id);
    if (!target) {
      failed.emplace_back(member.user_id,
                          fmt::format("remove room member: {}", mxc::text(target.error())));
      progress("members", ++handled, total);
      continue;
    }
    auto kick = client->kick_user(id, std::move(*target), std::nullopt);
    if (auto kicked = co_await std::move(kick); kicked) {
      removed.push_back(member.user_id);
    } else {
      failed.emplace_back(member.user_id, from_mxc("remove room member", kicked.error()).text());
    }
    progress("members", ++handled, total);
  }

  std::vector<std::string> unbound;
  auto answer = [&](bool left, std::optional<std::string> error) {
    RoomDissolveOutcome out;
    out.removed = removed;
    for (const auto& [user, text] : failed) out.failed.push_back({user, text});
    out.unbound_workspace_ids = unbound;
    out.left = left;
    out.error = std::move(error);
    return out;
  };

  // What the homeserver holds now decides.
  auto verify_task = dissolve_plan(client, *room, *levels);
  auto verified = co_await std::move(verify_task);
  // Members were removed already: the trouble goes into the answer with what was done.
  if (!verified) co_return answer(false, verified.error().display());
  std::set<std::string> still_there;
  for (const auto& m : verified->removable) still_there.insert(m.user_id);
  for (const auto& m : verified->blocked) still_there.insert(m.user_id);
  // A failed kick of a member still listed may still have taken effect (the answer was lost, or
  // the local list lags): the homeserver's own member event decides.
  std::set<std::string> gone;
  for (const auto& [user, text] : failed) {
    bool there = still_there.contains(user);
    if (there) {
      auto asking = server_holds_a_place(client, id, user);
      there = co_await std::move(asking);
    }
    if (!there) {
      removed.push_back(user);
      gone.insert(user);
    }
  }
  std::erase_if(failed, [&](const auto& f) { return gone.contains(f.first); });
  if (!verified->blocked.empty()) co_return answer(false, blocked_message(verified->blocked));
  if (!failed.empty()) co_return answer(false, "some members could not be removed, please retry");
  if (!unexpected_dissolve_members(verified->removable, planned).empty()) {
    co_return answer(false, "room membership changed during the dissolution, please retry");
  }

  {
    auto checking = account_unchanged(core, *active);
    if (!co_await std::move(checking)) co_return answer(false, account_changed().display());
  }
  auto bindings_task = room_workspaces(core, client, room_id);
  auto bindings = co_await std::move(bindings_task);
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    progress("unbinding", i, bindings.size());
    const auto& w = bindings[i];
    auto unbind =
        set_room_bridge_workspace(core, room_id,
                                  WorkspaceChange{w.id, w.name, w.bridge_provider, w.tunnel_id,
                                                  w.source_type, w.source_id, true});
    if (auto unbound_one = co_await std::move(unbind); !unbound_one) {
      co_return answer(false, "unbind workspace: " + unbound_one.error().display());
    }
    unbound.push_back(w.id);
  }
  progress("unbinding", bindings.size(), bindings.size());

  progress("leaving", 0, 1);
  {
    auto lock = lock_services(core);
    auto locked = co_await std::move(lock);
    if (!locked) co_return answer(false, locked.error().display());
    if (locked->guard->client != client || locked->guard->sync_generation != active->generation) {
      co_return answer(false, account_changed().display());
    }
    auto leave = leave_room_locked(core, *locked->services, room_id, LastAdministratorCheck::Skip);
    if (auto left = co_await std::move(leave); !left) {
      co_return answer(false, left.error().display());
    }
  }
  finish_room_leave(core, room_id);
  progress("leaving", 1, 1);
  co_return answer(true, std::nullopt);
}

}  // namespace matrix_core::rooms_people
