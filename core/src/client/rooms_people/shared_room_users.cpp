// Which of a list of users share a joined room with the account, from the locally stored member
// lists, remembered for 15 seconds.

#include <chrono>
#include <optional>
#include <set>
#include <utility>

#include "base/log/log.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/contact_rules/contact_rules.hpp"
#include "matrix_core/client/core/shared_room_users_cache.hpp"
#include "matrix_core/locked.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "rooms_people_internal.hpp"

namespace matrix_core::rooms_people {

namespace {

// Answers from one cached set of users, keyed by the account's user id, or rebuilds that set by
// reading the joined members of each joined room. The cache keeps the whole set rather than an
// answer, so a later call with a different list of users is served from the same entry. A rebuild
// is stored only after the account is confirmed unchanged.
constexpr std::string_view kLog = "matrix_core::client::rooms_people";
constexpr auto kSharedRoomUsersTtl = std::chrono::seconds(15);

}  // namespace

void clear_shared_room_users(const MatrixCore&) { clear_shared_room_users_cache(); }

base::Task<CoreResult<std::vector<std::string>>> list_shared_room_users(
    MatrixCore core, std::vector<std::string> user_ids) {
  // An empty list is answered before the client is asked for, so it succeeds even when no account
  // is active.
  if (user_ids.empty()) co_return std::vector<std::string>{};
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const auto own = active->client->user_id();
  if (!own) co_return std::vector<std::string>{};
  const auto now = core.clock().monotonic_now();
  auto hit =
      shared_room_users_cache().with([&](auto& entry) -> std::optional<std::vector<std::string>> {
        // The age limit is exclusive: an entry filled at second 100 still serves at 114.9 and is
        // rebuilt from 115 on. An entry of another user id is a miss whatever its age.
        if (!entry || entry->user_id != *own || now - entry->filled_at >= kSharedRoomUsersTtl) {
          return std::nullopt;
        }
        return intersect_shared_room_users(user_ids, entry->users);
      });
  if (hit) co_return std::move(*hit);
  std::set<std::string> users;
  for (const auto& room : active->client->rooms()) {
    if (room.state != mxc::RoomState::Joined) continue;
    auto load = active->client->members(*mxc::RoomId::parse(room.room_id), {"join"});
    auto members = co_await std::move(load);
    if (!members) {
      // A room whose members cannot be loaded adds nobody; the other rooms still count.
      base::log::debug(kLog, "failed to load joined members for shared room lookup",
                       {{"room_id", room.room_id}, {"error", members.error().full_message()}});
      continue;
    }
    for (const auto& member : *members) {
      if (auto user = member.state_key()) users.insert(std::string(*user));
    }
  }
  // The member loads suspend, so the account may have changed meanwhile; then the call fails and
  // the cache keeps what it had.
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  // Must come before the set is moved into the cache entry below.
  auto answer = intersect_shared_room_users(user_ids, users);
  // The entry is as old as its set: its time is taken once the rooms have been read.
  const auto filled_at = core.clock().monotonic_now();
  shared_room_users_cache().with([&](auto& entry) {
    entry = SharedRoomUsers{*own, filled_at, std::move(users)};
  });
  co_return answer;
}

}  // namespace matrix_core::rooms_people
