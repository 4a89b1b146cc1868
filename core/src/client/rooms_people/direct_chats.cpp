// Direct chats: the one room that serves as the conversation with a user is reused whenever it
// can serve, a pending direct invitation from that user is accepted, and only otherwise is a new
// room created. Rooms that grew into groups lose their direct marker on the way.

#include <algorithm>
#include <set>
#include <utility>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "rooms_people_internal.hpp"

namespace matrix_core::rooms_people {

using base::json::Value;

namespace {

constexpr std::string_view kLog = "matrix_core::client::room_message_facade";
// The clean-up after an accepted invitation logs as part of the invitation flow.
constexpr std::string_view kInvitationLog = "matrix_core::client::ui_facade";

// A target counts only when it also parses as a user id, so a malformed entry in the room's direct
// targets matches nobody, not even a `user` with the same text.
bool has_direct_target(const mxc::RoomInfo& room, std::string_view user) {
  return std::ranges::any_of(room.direct_targets, [&](const std::string& target) {
    return target == user && mxc::UserId::parse(target).has_value();
  });
}

// Invitations count as well as joins: a room with this account joined and the other user still
// invited has 2 active members. `client` and `id` are taken by value, so the coroutine keeps its
// own copies while it is suspended.
base::Task<std::expected<std::size_t, mxc::Error>> active_member_count(
    std::shared_ptr<mxc::Client> client, mxc::RoomId id) {
  auto load = client->members(id, {"join", "invite"});
  auto members = co_await std::move(load);
  if (!members) co_return std::unexpected(std::move(members.error()));
  co_return members->size();
}

// Reuse needs a joined room that carries the direct marker, names `user` as a target and has fewer
// than 3 active members. `room` and `user` are only referred to, so they must outlive the awaited
// task.
base::Task<bool> reusable_direct_room(std::shared_ptr<mxc::Client> client,
                                      const mxc::RoomInfo& room, std::string_view user) {
  if (room.state != mxc::RoomState::Joined || !room.is_direct() || !has_direct_target(room, user)) {
    co_return false;
  }
  auto count = active_member_count(client, *mxc::RoomId::parse(room.room_id));
  auto counted = co_await std::move(count);
  // Without a count the room is treated as not reusable, and the caller goes on looking instead of
  // failing the whole request.
  if (!counted) {
    base::log::warn(kLog, "failed to load direct room members while finding chat",
                    {{"error", counted.error().full_message()}, {"room_id", room.room_id}});
    co_return false;
  }
  // 2 is the usual pair and 1 is a room the other user has left, so both pass; a third join or
  // invitation makes 3 and the room counts as a group.
  co_return *counted < 3;
}

// A direct chat is a private conversation: it starts encrypted, like a private group room, and
// closed to guests (the preset alone would let guests join).
Value direct_chat_request(const std::string& user) {
  Value state = Value::array({});
  for (auto& event : encryption_initial_state(true)) state.push_back(std::move(event));
  state.push_back(guests_forbidden_initial_state());
  // The `is_direct` flag makes the homeserver mark the invitee's member event, the same flag that
  // accept_pending_direct_invite reads on the receiving side. The preset gives the invitee the
  // same power level as the creator.
  return Value::object({{"visibility", "private"},
                        {"preset", "trusted_private_chat"},
                        {"is_direct", true},
                        {"invite", Value::array({Value(user)})},
                        {"initial_state", std::move(state)}});
}

// The invited room that `user` invited this account to as a direct chat, joined.
base::Task<std::optional<std::string>> accept_pending_direct_invite(
    std::shared_ptr<mxc::Client> client, const std::string& own, const std::string& user) {
  for (const auto& room : client->rooms()) {
    // Only an invitation sent by `user` qualifies; one from somebody else is passed over even if
    // it is direct.
    if (room.state != mxc::RoomState::Invited || room.inviter != user) continue;
    auto id = *mxc::RoomId::parse(room.room_id);
    bool direct = room.is_direct();
    if (!direct) {
      // When the room info carries no direct marker, the account's own stored member event, which
      // is the invitation itself, may still say so. A failed read, a missing event or a flag that
      // is no boolean leaves `direct` false, and the invitation stays pending.
      auto read = client->stored_state_event(id, "m.room.member", own);
      auto invite = co_await std::move(read);
      if (invite && *invite) {
        const Value* flag = (*invite)->content().find("is_direct");
        direct = flag != nullptr && flag->as_bool() && *flag->as_bool();
      }
    }
    if (!direct) continue;
    // Counted before joining, so that a group invitation is never accepted here: the inviter
    // joined and this account invited make 2, and one more person makes 3 and skips the room.
    auto count = active_member_count(client, id);
    auto counted = co_await std::move(count);
    if (!counted) {
      base::log::warn(kLog, "failed to load members of a pending direct invitation",
                      {{"error", counted.error().full_message()}, {"room_id", room.room_id}});
      continue;
    }
    if (*counted >= 3) continue;
    auto join = client->join_room(room.room_id);
    // A refused join moves on to the next invitation; when none is left the caller gets nullopt
    // and creates a room.
    if (auto joined = co_await std::move(join); !joined) {
      base::log::warn(kLog, "failed to accept a pending direct invitation",
                      {{"error", joined.error().full_message()}, {"room_id", room.room_id}});
      continue;
    }
    base::log::info(kLog, "reusing a pending direct invitation", {{"room_id", room.room_id}});
    co_return room.room_id;
  }
  co_return std::nullopt;
}

}  // namespace

// Answers true only when a marker was really removed, false when there was nothing to clear, and
// an error when the count or the unmarking failed. It takes no lock itself: the callers here
// already hold direct_room_lock.
base::Task<CoreResult<bool>> clear_stale_direct_room_marker(MatrixCore core,
                                                            std::shared_ptr<mxc::Client> client,
                                                            std::string room_id) {
  auto id = mxc::RoomId::parse(room_id);
  auto room = id ? client->room(*id) : std::nullopt;
  if (!room || room->state != mxc::RoomState::Joined || !room->is_direct()) co_return false;
  auto count = active_member_count(client, *id);
  auto counted = co_await std::move(count);
  if (!counted) co_return std::unexpected(from_mxc("load direct room members", counted.error()));
  // The counterpart of the limit in reusable_direct_room: with 2 members the marker stays, with 3
  // it goes. The two limits must change together.
  if (*counted < 3) co_return false;
  auto unmark = client->unmark_direct(*id);
  if (auto unmarked = co_await std::move(unmark); !unmarked) {
    co_return std::unexpected(from_mxc("clear stale direct room marker", unmarked.error()));
  }
  // Regrouped only after the unmarking succeeded, so a failure leaves the read model as it was.
  core.read_model()->regroup_room(room_id);
  co_return true;
}

base::Task<void> clear_stale_direct_room_marker_after_join(MatrixCore core,
                                                           std::shared_ptr<mxc::Client> client,
                                                           std::string room_id) {
  auto id = mxc::RoomId::parse(room_id);
  if (!id || !client->room(*id)) co_return;
  // direct_room_lock is taken before direct_chat_rooms_lock, in the same order as in
  // start_direct_chat_with_user; the opposite order could leave the two waiting for each other.
  auto lock = core.direct_room_lock().lock();
  auto guard = co_await std::move(lock);
  auto clear = clear_stale_direct_room_marker(core, client, room_id);
  auto cleared = co_await std::move(clear);
  if (!cleared) {
    base::log::warn(kInvitationLog, "failed to normalize direct room after joining",
                    {{"error", cleared.error().display()}, {"room_id", room_id}});
    co_return;
  }
  if (!*cleared) co_return;
  auto chats = core.direct_chat_rooms_lock().lock();
  auto chats_guard = co_await std::move(chats);
  // The cache is keyed by account and user, so entries are found by their room id: whichever pair
  // led to this room must no longer get it as a direct chat.
  std::erase_if(core.direct_chat_rooms(),
                [&](const auto& entry) { return entry.second == room_id; });
}

base::Task<CoreResult<std::string>> start_direct_chat(MatrixCore core, std::string user_id) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto user = parse_user_id(user_id);
  if (!user) co_return std::unexpected(std::move(user.error()));
  auto start = start_direct_chat_with_user(core, std::move(*active), std::move(*user));
  co_return co_await std::move(start);
}

// Tries the cached room, then the joined rooms, then a pending invitation, and creates a room
// last. Both locks are held until the end, so of two simultaneous calls for one user the second
// starts only after the first has cached its room.
base::Task<CoreResult<std::string>> start_direct_chat_with_user(MatrixCore core,
                                                                ActiveClient active,
                                                                std::string user) {
  auto own_id = active.client->user_id();
  if (!own_id) co_return std::unexpected(CoreError::not_logged_in());
  const std::string own = *own_id;
  if (user == own) {
    co_return std::unexpected(
        CoreError::invalid_argument("cannot start a direct chat with yourself"));
  }
  const auto& client = active.client;
  auto lock = core.direct_room_lock().lock();
  auto guard = co_await std::move(lock);
  auto cache_lock = core.direct_chat_rooms_lock().lock();
  auto cache_guard = co_await std::move(cache_lock);
  auto& cache = core.direct_chat_rooms();
  // The own id is part of the key, so after an account switch the other account's room is not
  // found.
  const auto key = std::make_pair(own, user);
  // Room ids already tried, so that the cached room is not tested again during the scan below.
  std::set<std::string> examined;

  // A room found or created by this process before.
  if (auto cached = cache.find(key); cached != cache.end()) {
    const std::string room_id = cached->second;
    examined.insert(room_id);
    auto id = mxc::RoomId::parse(room_id);
    if (auto room = id ? client->room(*id) : std::nullopt) {
      auto test = reusable_direct_room(client, *room, user);
      if (co_await std::move(test)) co_return room_id;
      // The marker goes only if the room really has 3 or more members; a room turned down for
      // another reason keeps it. A failure is logged and the search continues.
      auto clear = clear_stale_direct_room_marker(core, client, room_id);
      if (auto cleared = co_await std::move(clear); !cleared) {
        base::log::warn(kLog, "failed to clear stale direct room marker before starting chat",
                        {{"error", cleared.error().display()}, {"room_id", room_id}});
      }
      if (room->state == mxc::RoomState::Joined) {
        base::log::debug(kLog, "not reusing direct chat cache for a non-reusable room",
                         {{"room_id", room_id}});
      }
    }
    // Reached when the cached room is unknown to the client or cannot be reused; a later step
    // stores its replacement under the same key.
    cache.erase(key);
  }

  // A joined room of the account: the direct rooms with the user first, then every other one.
  std::vector<mxc::RoomInfo> candidates;
  std::vector<mxc::RoomInfo> others;
  for (auto& room : client->rooms()) {
    if (room.state != mxc::RoomState::Joined) continue;
    (room.is_direct() && has_direct_target(room, user) ? candidates : others)
        .push_back(std::move(room));
  }
  candidates.insert(candidates.end(), std::make_move_iterator(others.begin()),
                    std::make_move_iterator(others.end()));
  for (const auto& room : candidates) {
    // The insert comes first, so an id is recorded even if the room then turns out not to name the
    // user.
    if (!examined.insert(room.room_id).second || !has_direct_target(room, user)) continue;
    auto test = reusable_direct_room(client, room, user);
    if (co_await std::move(test)) {
      cache[key] = room.room_id;
      co_return room.room_id;
    }
    auto clear = clear_stale_direct_room_marker(core, client, room.room_id);
    if (auto cleared = co_await std::move(clear); !cleared) {
      base::log::warn(kLog, "failed to clear stale direct room marker while finding chat",
                      {{"error", cleared.error().display()}, {"room_id", room.room_id}});
    }
  }

  auto pending = accept_pending_direct_invite(client, own, user);
  if (auto accepted = co_await std::move(pending)) {
    cache[key] = *accepted;
    co_return *accepted;
  }

  // Still under both locks; a failed creation returns before the cache is written.
  auto create = create_room_once(client, direct_chat_request(user), "start direct chat");
  auto created = co_await std::move(create);
  if (!created) co_return std::unexpected(std::move(created.error()));
  cache[key] = *created;
  co_return *created;
}

namespace {

// The user of the signed-in user's own server named by the localpart.
CoreResult<std::string> own_server_user(const mxc::Client& client, std::string_view localpart) {
  // Only the server name of the own id is used, "example.org" for "@ann:example.org". An own id
  // that does not parse is answered like a missing login.
  auto own = client.user_id();
  if (!own) return std::unexpected(CoreError::not_logged_in());
  auto parsed = mxc::UserId::parse(*own);
  if (!parsed) return std::unexpected(CoreError::not_logged_in());
  return user_id_for_localpart(localpart, parsed->server_name());
}

}  // namespace

base::Task<CoreResult<std::string>> start_direct_chat_by_localpart(MatrixCore core,
                                                                   std::string localpart) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto user = own_server_user(*active->client, localpart);
  if (!user) co_return std::unexpected(std::move(user.error()));
  auto start = start_direct_chat_with_user(core, std::move(*active), std::move(*user));
  co_return co_await std::move(start);
}

// Unlike start_direct_chat_by_localpart, this neither searches for a room nor touches the cache or
// its locks: two calls for one user make two rooms.
base::Task<CoreResult<std::string>> create_direct_chat_by_localpart(MatrixCore core,
                                                                    std::string localpart) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const auto& client = active->client;
  auto user = own_server_user(*client, localpart);
  if (!user) co_return std::unexpected(std::move(user.error()));
  // Checked here because this path does not go through start_direct_chat_with_user, which has its
  // own check.
  if (*user == client->user_id()) {
    co_return std::unexpected(
        CoreError::invalid_argument("cannot start a direct chat with yourself"));
  }
  auto create = create_room_once(client, direct_chat_request(*user), "create direct chat");
  auto created = co_await std::move(create);
  if (!created) co_return std::unexpected(std::move(created.error()));
  co_return *created;
}

}  // namespace matrix_core::rooms_people
