// Leaving rooms and answering invitations.

#include <fmt/core.h>

#include <utility>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "rooms_people_internal.hpp"

namespace matrix_core::rooms_people {

namespace {

// The join of an invitation belongs to the room timeline facade of the UI services.
constexpr std::string_view kInvitationTarget = "matrix_core::ui_services::room_timeline_facade";

}  // namespace

// Takes the inner lock and returns the guard together with a shared reference to the services, so
// the caller keeps the inner state locked for as long as the result lives. Without services the
// guard is dropped and the caller gets the not-logged-in error.
base::Task<CoreResult<LockedServices>> lock_services(MatrixCore core) {
  auto lock = core.lock_inner();
  auto inner = co_await std::move(lock);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  // Copied out before the guard is moved into the result: braces initialise from left to right, so
  // reading `inner->ui_services` there would go through a guard already moved from.
  auto services = inner->ui_services;
  co_return LockedServices{std::move(inner), std::move(services)};
}

CoreResult<mxc::RoomId> parse_room_id(std::string_view room_id) {
  auto id = mxc::RoomId::parse(room_id);
  if (!id) {
    return std::unexpected(
        CoreError::invalid_argument(fmt::format("room id: {}", mxc::text(id.error()))));
  }
  return std::move(*id);
}

// `room` is taken by value: fetched levels are put into this copy, and the same
// `power_levels_view` then builds the result for both paths. The stored room is not changed.
base::Task<CoreResult<mxc::PowerLevels>> room_power_levels(std::shared_ptr<mxc::Client> client,
                                                           mxc::RoomInfo room) {
  if (room.power_levels) co_return room.power_levels_view();
  // A room the account just created is known before sync brings its state.
  auto read = client->get_state_event(*mxc::RoomId::parse(room.room_id), "m.room.power_levels",
                                      std::string());
  auto content = co_await std::move(read);
  // A failed read is passed on as an error instead of falling back to default levels, since
  // callers decide on permissions and count administrators from the result.
  if (!content) co_return std::unexpected(from_mxc("room power levels", content.error()));
  room.power_levels = std::move(*content);
  co_return room.power_levels_view();
}

// A privileged creator counts whatever the level list says; for others the bar is 100, so a user
// at 99 is no administrator and one at 100 is.
bool is_administrator(const mxc::PowerLevels& levels, std::string_view user_id) {
  return levels.is_privileged_creator(user_id) || levels.user_level(user_id) >= 100;
}

// The caller must hold the guard from `lock_services` across the whole call. It neither announces
// the leave nor clears member state: that is left to `finish_room_leave`, which runs after the
// guard is gone.
base::Task<CoreResult<void>> leave_room_locked(MatrixCore core, ui_services::UiServices& services,
                                               std::string room_id, LastAdministratorCheck check) {
  auto room = services.room(room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  if (room->state != mxc::RoomState::Joined) {
    co_return std::unexpected(CoreError::invalid_argument("room is not joined"));
  }
  auto id = *mxc::RoomId::parse(room_id);
  if (check == LastAdministratorCheck::Apply) {
    // The homeserver's own list: a stored one may lag behind sync, and a wrong count here could
    // leave a room without anyone to run it.
    auto sync = services.client->sync_members(id);
    auto listed = co_await std::move(sync);
    if (!listed) co_return std::unexpected(from_mxc("joined room members", listed.error()));
    std::vector<mxc::Event> joined_members;
    for (auto& member : *listed) {
      // The list can hold events of other memberships. An administrator who was merely invited or
      // has already left must not count as someone who can still run the room.
      if (member.content_str("membership") == "join") joined_members.push_back(std::move(member));
    }
    const auto* joined = &joined_members;
    auto read_levels = room_power_levels(services.client, *room);
    auto power = co_await std::move(read_levels);
    if (!power) co_return std::unexpected(std::move(power.error()));
    const auto& levels = *power;
    const auto own = services.client->user_id().value_or("");
    bool own_is_member = false;
    std::size_t administrators = 0;
    for (const auto& member : *joined) {
      auto user = member.state_key();
      if (!user) continue;
      if (*user == own) own_is_member = true;
      if (is_administrator(levels, *user)) ++administrators;
    }
    // With own level 100, another member at 50 and two joined, `administrators` is 1 and the leave
    // is refused. A second administrator makes it 2 and lets it through, as does being alone in
    // the room. An ordinary member passes even when one administrator exists, because the
    // own-level test fails.
    if (own_is_member && is_administrator(levels, own) && administrators == 1 &&
        joined->size() > 1) {
      co_return std::unexpected(CoreError::invalid_argument(
          "the last administrator cannot leave while other members remain"));
    }
  }
  auto leave = services.leave_room(room_id);
  auto left = co_await std::move(leave);
  (void)core;
  co_return left;
}

void finish_room_leave(MatrixCore core, const std::string& room_id) {
  clear_shared_room_users(core);
  core.read_model()->members_changed_elsewhere({room_id});
  core.read_model()->rooms_changed_elsewhere({room_id});
}

base::Task<CoreResult<void>> leave_room(MatrixCore core, std::string room_id) {
  {
    // The guard lives in `locked` and is released at the end of this block, so the clearing and
    // announcing below run without the inner lock.
    auto lock = lock_services(core);
    auto locked = co_await std::move(lock);
    if (!locked) co_return std::unexpected(std::move(locked.error()));
    const auto& services = locked->services;
    auto leave = leave_room_locked(core, *services, room_id);
    if (auto left = co_await std::move(leave); !left) co_return std::unexpected(left.error());
  }
  finish_room_leave(core, room_id);
  co_return CoreResult<void>{};
}

// More lenient than a rejection: a room the client does not know, or one in a state other than
// joined, knocked or invited, skips the request and goes straight to the local cleanup.
base::Task<CoreResult<void>> ignore_room_invitation(MatrixCore core, std::string room_id) {
  auto lock = lock_services(core);
  auto locked = co_await std::move(lock);
  if (!locked) co_return std::unexpected(std::move(locked.error()));
  const auto& services = locked->services;
  auto id = parse_room_id(room_id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  if (auto room = services->client->room(*id)) {
    if (room->state == mxc::RoomState::Joined || room->state == mxc::RoomState::Knocked) {
      co_return std::unexpected(CoreError::invalid_argument("room is not an invitation"));
    }
    if (room->state == mxc::RoomState::Invited) {
      auto leave = services->client->leave_room(*id);
      // A failed request returns before any local state is touched, so the invitation stays in
      // place and can be ignored again later.
      if (auto left = co_await std::move(leave); !left) {
        co_return std::unexpected(from_mxc("ignore invitation", left.error()));
      }
    }
  }
  // The room is announced once its local state is gone too.
  services->read_model->dismiss_invitation(room_id);
  services->prune_room_local_state(room_id);
  services->read_model->rooms_changed_elsewhere({room_id});
  co_return CoreResult<void>{};
}

// Unlike ignoring, this needs a known room in the invited state. The homeserver is told first; the
// room leaves the read model after that has succeeded and the guard is released.
base::Task<CoreResult<void>> reject_room_invitation(MatrixCore core, std::string room_id) {
  {
    auto lock = lock_services(core);
    auto locked = co_await std::move(lock);
    if (!locked) co_return std::unexpected(std::move(locked.error()));
    const auto& services = locked->services;
    auto room = services->room(room_id);
    if (!room) co_return std::unexpected(std::move(room.error()));
    if (room->state != mxc::RoomState::Invited) {
      co_return std::unexpected(CoreError::invalid_argument("room is not an invitation"));
    }
    auto leave = services->client->leave_room(*mxc::RoomId::parse(room_id));
    if (auto left = co_await std::move(leave); !left) {
      co_return std::unexpected(from_mxc("reject invitation", left.error()));
    }
  }
  core.read_model()->remove_room(room_id);
  co_return CoreResult<void>{};
}

// Joins under the services' guard, releases it, then clears a stale direct-room marker with a
// freshly taken client.
base::Task<CoreResult<void>> accept_room_invitation(MatrixCore core, std::string room_id) {
  {
    auto lock = lock_services(core);
    auto locked = co_await std::move(lock);
    if (!locked) co_return std::unexpected(std::move(locked.error()));
    const auto& services = locked->services;
    if (auto checked = ui_services::check_room_id(room_id); !checked) {
      co_return std::unexpected(std::move(checked.error()));
    }
    auto join = services->client->join_room_noting_store(room_id);
    auto joined = co_await std::move(join);
    if (!joined) {
      // This case gets its own error kind and marks the invitation, so that it can be told from
      // other failures, which leave the invitation unmarked.
      if (ui_services::invitation_error_means_unavailable(joined.error())) {
        base::log::info(kInvitationTarget,
                        "room invitation cannot be used: no server can process the join",
                        {{"room_id", room_id}});
        services->mark_invitation_unavailable(room_id);
        co_return std::unexpected(CoreError(CoreError::Kind::RoomInvitationUnavailable));
      }
      co_return std::unexpected(from_mxc("accept invitation", joined.error()));
    }
    // Joined at the homeserver: accepted, whether or not this device could store it (the
    // store's trouble is logged).
  }
  // Taken anew because the account may have changed once the guard was released. An error here
  // does not undo the join.
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto normalize = clear_stale_direct_room_marker_after_join(core, active->client, room_id);
  // Nothing is read from the outcome, so trouble with the marker does not turn a completed join
  // into a failure.
  co_await std::move(normalize);
  co_return CoreResult<void>{};
}

}  // namespace matrix_core::rooms_people
