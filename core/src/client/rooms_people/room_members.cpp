// The member list of a room, loaded from the homeserver into the account state, with the roles,
// removals and invitations that change it.

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/locked.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/mapping/room_member.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "rooms_people_internal.hpp"

namespace matrix_core::rooms_people {
namespace {

// The part of a member's m.room.member content a removal checks.
struct TargetMembership {
  std::string membership;
};

}  // namespace
}  // namespace matrix_core::rooms_people

// Lets `remove_room_member` decode the fetched membership content with `from_value`, which yields
// an error for content that does not fit instead of an empty membership.
template <>
struct base::json::Codec<matrix_core::rooms_people::TargetMembership>
    : base::json::Record<matrix_core::rooms_people::TargetMembership> {
  using R = matrix_core::rooms_people::TargetMembership;
  static constexpr std::string_view name = "RoomMemberEventContent";
  static constexpr auto fields = Fields{field("membership", &R::membership)};
};

namespace matrix_core::rooms_people {

using accounts::ensure_active_account_unchanged;
using base::json::Value;

namespace {

constexpr std::string_view kLog = "matrix_core::client::rooms_people";
// The invitation flow's lines, and the member count's, as the room list's summaries log them.
constexpr std::string_view kInviteLog = "matrix_core::client::ui_facade";
constexpr std::string_view kSummaryLog = "matrix_core::mapping::room_summary";

// Keeps the order of the list. `load_room_members` runs it before and after a fresh fetch and
// compares the two results.
std::vector<std::string> pending_invites(const std::vector<RoomMember>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) {
    if (m.membership == "invite") out.push_back(m.user_id);
  }
  return out;
}

// A list of user ids as one log value: `["@a:x", "@b:x"]`, `[]` when empty.
std::string id_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (const auto& id : ids) {
    // The opening bracket already makes the size 1, so the first id gets no comma and each later
    // one does.
    if (out.size() > 1) out += ", ";
    out += '"';
    out += id;
    out += '"';
  }
  out += ']';
  return out;
}

// `since` must be an earlier reading of the same clock. A steady clock does not run backwards, so
// the difference is not negative and the cast to unsigned cannot wrap.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

// The joined and invited members as member list records, each avatar as a local file.
base::Task<CoreResult<std::vector<RoomMember>>> project_room_members(
    std::shared_ptr<mxc::Client> client, media_store::MediaStore store, std::string room_id) {
  // Dereferenced without a test: `load_room_members` has already parsed the same id before it
  // calls this.
  auto id = *mxc::RoomId::parse(room_id);
  auto load = client->members(id, {"join", "invite"});
  auto members = co_await std::move(load);
  if (!members) co_return std::unexpected(from_mxc("members", members.error()));
  // Each member's level as the stored room state gives it; a room whose state has not arrived yet
  // (or that left the store meanwhile) reads as the default levels until sync brings it.
  auto room = client->room(id);
  const auto levels = room ? room->power_levels_view()
                           : mxc::PowerLevels(nullptr, std::nullopt, {});
  std::vector<RoomMember> out;
  out.reserve(members->size());
  for (auto& event : *members) {
    auto record = mapping::member_to_dto(room_id, event, levels);
    // An event that cannot be mapped is left out, so the result may be shorter than the fetched
    // list.
    if (!record) continue;
    // Whatever address the mapping put here is dropped, so the record carries either the outcome
    // of the file lookup below or nothing.
    record->avatar_url.reset();
    if (event.content_str("avatar_url")) {
      auto resolve = media::resolve_member_list_avatar_file(store, client, event);
      record->avatar_url = co_await std::move(resolve);
    }
    out.push_back(std::move(*record));
  }
  co_return out;
}

}  // namespace

namespace {

// The room operation locks, one per (account generation, room), alive while an operation holds it.
using RoomLockKey = std::pair<std::uint64_t, std::string>;
// The map holds weak pointers, so it does not keep a mutex alive by itself; the operations using a
// mutex own it.
Locked<std::map<RoomLockKey, std::weak_ptr<base::AsyncMutex>>>& room_operation_locks() {
  static Locked<std::map<RoomLockKey, std::weak_ptr<base::AsyncMutex>>> locks;
  return locks;
}

}  // namespace

// The caller must keep the returned pointer for as long as it holds or waits for the mutex. If the
// last owner let go early, the entry would expire and the next caller would get a different mutex
// for the same room.
std::shared_ptr<base::AsyncMutex> room_operation_lock(std::uint64_t generation,
                                                      const std::string& room_id) {
  // Looking up and creating happen inside one `with` call, so two callers asking for the same key
  // at once end up with the same mutex.
  return room_operation_locks().with([&](auto& map) {
    // Entries whose operations have ended are swept on each call; otherwise the map would grow
    // with every room and generation ever used.
    std::erase_if(map, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = map[RoomLockKey{generation, room_id}];
    // A new slot gives null here. So does one whose last owner let go after the sweep above, which
    // is why the result is tested instead of relying on the sweep.
    auto lock = slot.lock();
    if (!lock) {
      lock = std::make_shared<base::AsyncMutex>();
      slot = lock;
    }
    return lock;
  });
}

// Loads of one room under one account generation run one after another. The result reaches the
// read model only if the account is still the same at the end; `notify` decides whether the change
// is announced too.
base::Task<CoreResult<std::vector<RoomMember>>> load_room_members(MatrixCore core,
                                                                  ActiveClient active,
                                                                  std::string room_id,
                                                                  bool notify) {
  // Declared before the guard and therefore destroyed after it, so the mutex outlives the guard
  // that unlocks it.
  auto room_lock = room_operation_lock(active.generation, room_id);
  auto lock = room_lock->lock();
  auto room_guard = co_await std::move(lock);
  // The wait for the room lock can span an account switch, so the account is checked before any
  // work is done.
  auto check = ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());

  // A coroutine lambda reads its captures through the lambda object, so `load` has to stay alive
  // until the await below has finished. Its early returns end up in `result`, which means that
  // failed loads also pass through the account check and the announcement.
  auto load = [&]() -> base::Task<CoreResult<std::vector<RoomMember>>> {
    const auto& client = active.client;
    auto id = parse_room_id(room_id);
    if (!id) co_return std::unexpected(std::move(id.error()));
    if (!client->room(*id)) co_return std::unexpected(CoreError::room_not_found(room_id));
    const bool synced_before = client->members_synced(*id);
    auto started = std::chrono::steady_clock::now();
    // A list already counted as synced is read without a request, unless it shows pending
    // invitations, which are verified further down.
    if (!synced_before) {
      auto sync = client->sync_members(*id);
      if (auto synced = co_await std::move(sync); !synced) {
        co_return std::unexpected(from_mxc("sync room members", synced.error()));
      }
    }
    auto project = project_room_members(client, active.media_store(), room_id);
    auto members = co_await std::move(project);
    if (!members) co_return std::unexpected(std::move(members.error()));
    auto pending = pending_invites(*members);
    base::log::debug(kLog, "loaded room members",
                     {{"room_id", room_id},
                      {"members_synced_before", synced_before},
                      {"members_synced_after", client->members_synced(*id)},
                      {"elapsed_ms", elapsed_ms(started)},
                      {"member_count", members->size()},
                      {"pending_invites", id_list(pending)}});
    // Without pending invitations the first list is final and no second fetch is made.
    if (pending.empty()) co_return members;
    // A pending invitation shown from a stale list may have been answered meanwhile.
    base::log::debug(kLog, "verifying pending room invitations with the homeserver",
                     {{"room_id", room_id}, {"pending_invites", id_list(pending)}});
    started = std::chrono::steady_clock::now();
    // The list no longer counts as synced, so that a failing fetch leaves it to be fetched again
    // by the next load.
    {
      auto marking = client->mark_members_missing(*id);
      (void)co_await std::move(marking);
    }
    auto again = client->sync_members(*id);
    if (auto synced = co_await std::move(again); !synced) {
      base::log::warn(kLog, "failed to verify pending room invitations",
                      {{"room_id", room_id}, {"error", synced.error().full_message()}});
      // Failing to verify is no failure of the load: the caller still gets the first list, with
      // its invitations possibly out of date. The same holds when the fresh list cannot be
      // projected.
      co_return members;
    }
    auto reproject = project_room_members(client, active.media_store(), room_id);
    auto fresh = co_await std::move(reproject);
    if (!fresh) {
      base::log::warn(kLog, "failed to project verified room members",
                      {{"room_id", room_id}, {"error", fresh.error().display()}});
      co_return members;
    }
    auto remaining = pending_invites(*fresh);
    // True when at least one earlier invitation is gone. With pending a and b and remaining b, a
    // has been answered; with remaining a, b and c nobody has, and c is merely new. The answer
    // picks the log line; the fresh list is returned either way.
    bool resolved = remaining.empty() || std::ranges::any_of(pending, [&](const std::string& u) {
                      return std::ranges::find(remaining, u) == remaining.end();
                    });
    if (resolved) {
      base::log::info(kLog, "fresh member sync resolved pending invitations",
                      {{"room_id", room_id},
                       {"pending_invites", id_list(pending)},
                       {"remaining_invites", id_list(remaining)},
                       {"members_synced", client->members_synced(*id)},
                       {"elapsed_ms", elapsed_ms(started)}});
    } else {
      base::log::debug(kLog, "fresh member sync confirmed pending invitations",
                       {{"room_id", room_id},
                        {"remaining_invites", id_list(remaining)},
                        {"elapsed_ms", elapsed_ms(started)}});
    }
    co_return fresh;
  };
  auto run = load();
  auto result = co_await std::move(run);

  // The room lock is still held while the inner lock is taken. Code that needs both must keep this
  // order: waiting for a room lock while holding the inner one could deadlock with this function.
  auto inner_lock = core.lock_inner();
  auto inner = co_await std::move(inner_lock);
  // Tested under the inner lock, which stays held through the writes below, so that the list of
  // one account is not written after a switch to another. Both the client and the generation must
  // match.
  if (!inner->client || inner->client != active.client ||
      inner->sync_generation != active.generation) {
    co_return std::unexpected(CoreError::other("active account changed during the operation"));
  }
  // A failed load leaves the members already in the read model as they are, while the announcement
  // below goes out in both cases if asked for.
  if (result) (void)core.read_model()->set_members(room_id, *result);
  if (notify) {
    core.read_model()->members_changed_elsewhere({room_id});
    core.read_model()->rooms_changed_elsewhere({room_id});
  }
  co_return result;
}

// Loads without announcing: the caller receives the list directly.
base::Task<CoreResult<std::vector<RoomMember>>> refresh_room_members(MatrixCore core,
                                                                     std::string room_id) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto load = load_room_members(core, std::move(*active), std::move(room_id), false);
  co_return co_await std::move(load);
}

base::Task<CoreResult<RoomCapabilities>> get_room_capabilities(MatrixCore core, ActiveClient active,
                                                               std::string room_id) {
  const auto& client = active.client;
  // A malformed id gets the error of the form check; one that passes it but still does not parse
  // is reported as a room not found.
  if (auto form = check_room_id_form(room_id); !form) co_return std::unexpected(form.error());
  auto id = mxc::RoomId::parse(room_id);
  if (!id) co_return std::unexpected(CoreError::room_not_found(room_id));
  auto room = client->room(*id);
  if (!room) co_return std::unexpected(CoreError::room_not_found(room_id));
  const std::string own = client->user_id().value_or("");
  if (!client->members_synced(*id)) {
    auto sync = client->sync_members(*id);
    if (auto synced = co_await std::move(sync); !synced) {
      co_return std::unexpected(from_mxc("own member", synced.error()));
    }
  }
  auto read = client->member(*id, *mxc::UserId::parse(own));
  auto member = co_await std::move(read);
  if (!member) co_return std::unexpected(from_mxc("own member", member.error()));
  // The read can succeed and still find no member event. That is an error here, so no capabilities
  // are given for an account whose own membership is unknown.
  if (!*member) co_return std::unexpected(CoreError::matrix("own member is unavailable"));
  // Read again because the awaits above may have let newer state in; the levels should come from
  // the current room and not from the earlier snapshot.
  room = client->room(*id);
  if (!room) co_return std::unexpected(CoreError::room_not_found(room_id));
  auto read_levels = room_power_levels(client, *room);
  auto power = co_await std::move(read_levels);
  if (!power) co_return std::unexpected(std::move(power.error()));
  const auto& levels = *power;
  RoomCapabilities caps;
  caps.can_invite = levels.can_invite(own);
  caps.can_mention_room = levels.can_notify_room(own);
  caps.can_set_room_name = levels.can_send_state(own, "m.room.name");
  caps.can_set_room_avatar = levels.can_send_state(own, "m.room.avatar");
  caps.can_manage_member_roles = levels.can_send_state(own, "m.room.power_levels");
  // There is no target here, so the own level is compared with the kick level alone: with a kick
  // level of 50, a user at 50 gets true. `remove_room_member` still asks about the particular
  // target.
  caps.can_kick_members = levels.user_level(own) >= levels.kick();
  // Checked last, after the awaits, so capabilities worked out for one account are not handed out
  // after a switch to another.
  auto check = ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  co_return caps;
}

namespace {

// Whether `own` may set `target`'s level to `level` under the power-level rules: the power
// levels event must be sendable, a level above one's own cannot be given, and another user's
// current level can only be changed when it is below one's own.
bool may_change_level(const mxc::PowerLevels& levels, std::string_view own, std::string_view target,
                      std::int64_t level) {
  if (!levels.can_send_state(own, "m.room.power_levels")) return false;
  const std::int64_t mine = levels.user_level(own);
  // A creator's standing does not come from the level list, so nobody else may change it through
  // that list.
  if (levels.is_privileged_creator(target) && target != own) return false;
  // Someone at 50 can give 50 but not 100.
  if (level > mine) return false;
  // Someone at 100 can raise a member from 50 to 100 but cannot lower another member at 100.
  // Changing oneself is exempt, so lowering the own level passes here, and the last-administrator
  // check is left to the caller.
  if (target != own && levels.user_level(target) >= mine) return false;
  return true;
}

}  // namespace

// Checks permission and administrators against fresh homeserver data, rereads the levels, writes
// them back with one user changed, then patches the read model so the new role shows without a
// reload.
base::Task<CoreResult<void>> update_room_member_role(MatrixCore core, ActiveClient active,
                                                     std::string room_id, std::string user_id,
                                                     std::int64_t power_level) {
  const auto& client = active.client;
  auto room = joined_room(*client, room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  auto target = parse_user_id(user_id);
  if (!target) co_return std::unexpected(std::move(target.error()));
  if (power_level != 0 && power_level != 50 && power_level != 100) {
    co_return std::unexpected(
        CoreError::invalid_argument("member role power level must be 0, 50, or 100"));
  }
  const auto id = *mxc::RoomId::parse(room_id);
  // Asked of the homeserver directly, where `room_power_levels` would be content with a stored
  // copy.
  auto read_levels = client->get_state_event(id, "m.room.power_levels", std::string());
  auto content = co_await std::move(read_levels);
  if (!content) co_return std::unexpected(from_mxc("room power levels", content.error()));
  std::vector<std::string> creators;
  // The main creator and the additional ones form one list, since `PowerLevels` needs them along
  // with the room version to recognise privileged creators.
  if (room->creator) creators.push_back(*room->creator);
  creators.insert(creators.end(), room->additional_creators.begin(),
                  room->additional_creators.end());
  const mxc::PowerLevels levels(&*content, room->room_version, creators);
  const std::string own = client->user_id().value_or("");
  if (!may_change_level(levels, own, *target, power_level)) {
    co_return std::unexpected(
        CoreError::invalid_argument("insufficient permission to change this member's role"));
  }
  auto sync = client->sync_members(id);
  auto joined = co_await std::move(sync);
  if (!joined) co_return std::unexpected(from_mxc("joined room members", joined.error()));
  std::size_t administrators = 0;
  bool target_joined = false;
  for (const auto& member : *joined) {
    auto user = member.state_key();
    // Invited and departed users are skipped, so they neither count as administrators nor pass as
    // a valid target.
    if (!user || member.content_str("membership") != "join") continue;
    if (*user == *target) target_joined = true;
    if (is_administrator(levels, *user)) ++administrators;
  }
  if (!target_joined) {
    co_return std::unexpected(
        CoreError::invalid_argument("target user is not a joined room member"));
  }
  // With own level 100 and one administrator, going to 50 is refused while 100 passes as no
  // demotion. With a second joined administrator the count is 2 and the demotion is allowed.
  if (*target == own && administrators <= 1 && power_level < 100 && is_administrator(levels, own)) {
    co_return std::unexpected(
        CoreError::invalid_argument("the last administrator cannot demote themselves"));
  }
  // The write starts from the power levels as they are now, so that a change made meanwhile by
  // someone else is kept.
  auto reread = client->get_state_event(id, "m.room.power_levels", std::string());
  auto current = co_await std::move(reread);
  if (!current) co_return std::unexpected(from_mxc("update room member role", current.error()));
  const mxc::PowerLevels now(&*current, room->room_version, creators);
  // Starts from a copy of the whole content because a state event replaces its predecessor
  // entirely: thresholds and event levels not carried over would be lost. Content that is not an
  // object starts empty.
  Value next = current->is_object() ? *current : Value::empty_object();
  Value users = Value::empty_object();
  // A missing or malformed user list becomes an empty one, so the change below still has an object
  // to work on.
  if (const Value* listed = next.find("users"); listed != nullptr && listed->is_object()) {
    users = *listed;
  }
  // A user at the default level needs no entry. With a default of 0, setting 0 removes the entry;
  // with a default of 50, setting 0 has to be written out, or the user would read as 50.
  if (power_level == now.users_default()) {
    users.erase(*target);
  } else {
    users.set(*target, power_level);
  }
  next.set("users", std::move(users));
  auto send = client->send_state_event(id, "m.room.power_levels", std::move(next), std::string());
  if (auto sent = co_await std::move(send); !sent) {
    co_return std::unexpected(from_mxc("update room member role", sent.error()));
  }
  // The write has already happened at the homeserver; a changed account merely stops the update of
  // a read model that now belongs to someone else.
  auto check = ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  // Iterates by value because the record is altered and handed back through `upsert_member`. If
  // the member is not in the loaded list, nothing is patched.
  for (auto member : core.read_model()->get_members(room_id)) {
    if (member.user_id != user_id) continue;
    member.power_level = power_level;
    core.read_model()->upsert_member(std::move(member));
    break;
  }
  co_return CoreResult<void>{};
}

// Serves both for removing a member and for withdrawing an invitation. `expected_membership` is
// the state the caller acted on, compared with the homeserver's before the kick.
base::Task<CoreResult<void>> remove_room_member(MatrixCore core, ActiveClient active,
                                                std::string room_id, std::string user_id,
                                                std::string expected_membership) {
  const auto& client = active.client;
  auto room = joined_room(*client, room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  auto target = parse_user_id(user_id);
  if (!target) co_return std::unexpected(std::move(target.error()));
  const std::string own = client->user_id().value_or("");
  if (*target == own) {
    co_return std::unexpected(
        CoreError::invalid_argument("use leave room instead of removing yourself"));
  }
  auto read_levels = room_power_levels(client, *room);
  auto levels = co_await std::move(read_levels);
  if (!levels) co_return std::unexpected(std::move(levels.error()));
  // Asks about this particular target, which the general `can_kick_members` capability cannot do.
  if (!levels->can_kick(own, *target)) {
    co_return std::unexpected(
        CoreError::invalid_argument("insufficient permission to remove this member"));
  }
  const auto id = *mxc::RoomId::parse(room_id);
  // The state key of a membership event is the user's id, so this reads the target's current
  // membership and not the one in the loaded list.
  auto read = client->get_state_event(id, "m.room.member", *target);
  auto content = co_await std::move(read);
  if (!content) co_return std::unexpected(from_mxc("get target room membership", content.error()));
  auto membership = base::json::from_value<TargetMembership>(*content);
  if (!membership) {
    co_return std::unexpected(
        CoreError::matrix("parse target room membership: " + membership.error().message));
  }
  // If the caller saw "invite" and the user has joined meanwhile, the content says "join" and the
  // removal is refused. Withdrawing an invitation thus does not throw out someone who has just
  // accepted it.
  if (membership->membership != expected_membership) {
    co_return std::unexpected(
        CoreError::invalid_argument("target user's room membership changed before removal"));
  }
  auto kick = client->kick_user(id, *mxc::UserId::parse(*target), std::nullopt);
  if (auto kicked = co_await std::move(kick); !kicked) {
    co_return std::unexpected(from_mxc("update room membership", kicked.error()));
  }
  // The kick is done by now; this keeps the removal out of another account's read model.
  auto check = ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  core.read_model()->remove_member(room_id, user_id);
  core.read_model()->members_changed_elsewhere({room_id});
  core.read_model()->rooms_changed_elsewhere({room_id});
  co_return CoreResult<void>{};
}

namespace {

// Joined plus invited members: loaded, or the room summary's count when the load fails.
base::Task<std::uint64_t> room_active_member_count(std::shared_ptr<mxc::Client> client,
                                                   mxc::RoomId id, std::uint64_t summary_count) {
  // Uses the same two memberships as the member list, so a person invited but not yet joined
  // already takes up a place.
  auto load = client->members(id, {"join", "invite"});
  auto members = co_await std::move(load);
  if (members) co_return members->size();
  base::log::warn(kSummaryLog, "failed to load active room members; using summary count",
                  {{"error", members.error().full_message()}, {"room_id", id.str()}});
  // A load failure does not block the invitation; the summary's count is good enough to decide on
  // conversion.
  co_return summary_count;
}

// Compares with `max - b`, which cannot underflow, because `a + b` would already have wrapped by
// the time it could be tested. So 5 and 3 give 8, while the maximum and 1 stay at the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

// Checks the list before asking for the active client, so an empty or malformed list is reported
// as such even when no account is active. The original ids are passed on, and the other overload
// normalizes them itself.
base::Task<CoreResult<void>> invite_room_users(MatrixCore core, std::string room_id,
                                               std::vector<std::string> user_ids,
                                               bool allow_direct_room_conversion) {
  auto users = normalize_invitees(user_ids);
  if (!users) co_return std::unexpected(std::move(users.error()));
  if (users->empty()) {
    co_return std::unexpected(CoreError::invalid_argument("at least one user id is required"));
  }
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto inviting = invite_room_users(core, std::move(*active), std::move(room_id),
                                    std::move(user_ids), allow_direct_room_conversion);
  co_return co_await std::move(inviting);
}

// Works in stages: count who would be new, turn a direct room into a group if it outgrows two
// people, send the invitations, reload the members. One failed invitation does not stop the
// others.
base::Task<CoreResult<void>> invite_room_users(MatrixCore core, ActiveClient active,
                                               std::string room_id,
                                               std::vector<std::string> user_ids,
                                               bool allow_direct_room_conversion) {
  auto users = normalize_invitees(user_ids);
  if (!users) co_return std::unexpected(std::move(users.error()));
  if (users->empty()) {
    co_return std::unexpected(CoreError::invalid_argument("at least one user id is required"));
  }
  const auto& client = active.client;
  auto room = joined_room(*client, room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  const auto id = *mxc::RoomId::parse(room_id);
  std::uint64_t new_members = 0;
  for (const auto& user : *users) {
    auto read = client->member(id, *mxc::UserId::parse(user));
    auto member = co_await std::move(read);
    // Nothing has been changed or sent yet, so a failed read can end the whole call.
    if (!member) co_return std::unexpected(from_mxc("read invitee membership", member.error()));
    auto membership = *member ? (*member)->content_str("membership") : std::nullopt;
    // Those already invited or joined are part of the active count and would be counted twice. A
    // user without a member event has no membership value, differs from both strings and so counts
    // as new.
    if (membership != "invite" && membership != "join") new_members = saturating_add(new_members, 1);
  }
  const bool direct = room->is_direct();
  auto count = room_active_member_count(client, id, room->active_members());
  const std::uint64_t active_members = co_await std::move(count);
  // Two active members and one new one make 3, so the room stops being direct. Two active and an
  // invitee who is already a member stay at 2, and the room remains direct.
  if (direct && saturating_add(active_members, new_members) >= 3) {
    // Consent is needed only while the room still holds two people or fewer. With three or more it
    // is a group in fact already and is converted without asking. The separate error kind lets the
    // caller ask and then call again with the flag set.
    if (active_members <= 2 && !allow_direct_room_conversion) {
      co_return std::unexpected(CoreError(CoreError::Kind::DirectRoomConversionRequired));
    }
    // Done ahead of the invitations, so a failure here returns with nobody invited.
    auto unmark = client->unmark_direct(id);
    if (auto unmarked = co_await std::move(unmark); !unmarked) {
      co_return std::unexpected(from_mxc("convert direct room to group", unmarked.error()));
    }
    {
      // The inner lock is confined to this block. `load_room_members` takes it again below and
      // would wait forever if it were still held here.
      auto inner_lock = core.lock_inner();
      auto inner = co_await std::move(inner_lock);
      if (!inner->client || inner->sync_generation != active.generation) {
        co_return std::unexpected(CoreError::other("active account changed during the operation"));
      }
      // Marked a group and announced once.
      core.read_model()->regroup_room(room_id);
    }
  }
  std::optional<CoreError> first_failure;
  for (const auto& user : *users) {
    // Checked before each invitation, so an account switch halfway stops the remaining ones; those
    // already sent are not taken back.
    auto check = ensure_active_account_unchanged(core, active);
    if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
    auto invite = client->invite_user(id, *mxc::UserId::parse(user));
    if (auto invited = co_await std::move(invite); !invited) {
      base::log::warn(kInviteLog, "room invite failed",
                      {{"room_id", room_id},
                       {"user_id", user},
                       {"error", invited.error().full_message()}});
      // Later failures are logged, but the caller gets the first, with the user's id in its text.
      if (!first_failure) first_failure = from_mxc("invite " + user, invited.error());
    }
  }
  // Runs even if some or all invitations failed, and announces the change, so that the ones that
  // went through appear in the list.
  auto reload = load_room_members(core, active, room_id, true);
  if (auto reloaded = co_await std::move(reload); !reloaded) {
    // A failed reload is only logged, because the invitations themselves are out. The exception is
    // a changed account, which is returned as an error.
    auto check = ensure_active_account_unchanged(core, active);
    if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
    base::log::warn(kInviteLog, "room member refresh failed after invitations",
                    {{"room_id", room_id}, {"error", reloaded.error().display()}});
  }
  // Returned last, after the reload, so that a partial success is visible before the error reaches
  // the caller.
  if (first_failure) co_return std::unexpected(std::move(*first_failure));
  co_return CoreResult<void>{};
}

}  // namespace matrix_core::rooms_people
