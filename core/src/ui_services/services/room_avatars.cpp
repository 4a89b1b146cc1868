/*
 * Finds the pictures that rooms show and records them in the read model. For each room,
 * refresh_room_avatars looks up the inviter's picture, those of the members listed in targets, and
 * the room's picture from resolve_room_avatar. That one prefers the room's own avatar and falls
 * back to a member's for direct and service-notification rooms. Pictures are written one by one,
 * while the changed rooms are gathered for a single announcement at the end.
 */
#include "matrix_core/ui_services/room_avatars.hpp"

#include <algorithm>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/mapping/room_summary_from_room.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "mxc/base/room_info.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";

base::Task<std::optional<media::ResolvedAvatar>> direct_room_avatar(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client, mxc::ui::RoomListEntry room,
    mxc::RoomId room_id) {
  // The first target with a picture wins. A target that does not parse, fails to load, is absent
  // or has no picture is passed over, so one bad entry does not hide the next.
  for (const auto& target : room->direct_targets) {
    auto user = mxc::UserId::parse(target);
    if (!user) continue;
    auto loading = client->member(room_id, *user);
    auto member = co_await std::move(loading);
    if (!member) {
      base::log::warn(kLog, "failed to load direct room member",
                      {{"error", member.error().full_message()},
                       {"room_id", std::string_view(room->room_id)},
                       {"user_id", std::string_view(target)}});
      continue;
    }
    if (!*member) continue;
    auto resolving = media::resolve_member_avatar_path(store, client, std::move(**member));
    if (auto found = co_await std::move(resolving)) co_return found;
  }
  // The member list below stands in for missing targets. Where targets are named but none gave a
  // picture, the room gets none, rather than that of some other member.
  if (!room->direct_targets.empty()) co_return std::nullopt;
  // An invitee is given no member list: its members are those the invitation brought.
  const bool invited = room->state == mxc::RoomState::Invited;
  // The count of other members further down decides the result, so it needs the full list; a
  // partly loaded one could make a group look like a chat of two.
  if (!invited && !client->members_synced(room_id)) {
    auto syncing = client->sync_members(room_id);
    if (auto synced = co_await std::move(syncing); !synced) {
      base::log::warn(kLog, "failed to load members for direct room avatar fallback",
                      {{"error", synced.error().full_message()},
                       {"room_id", std::string_view(room->room_id)}});
      co_return std::nullopt;
    }
  }
  auto loading = invited ? client->invitation_members(room_id, {"join", "invite"})
                         : client->members(room_id, {"join", "invite"});
  auto members = co_await std::move(loading);
  if (!members) {
    base::log::warn(kLog, "failed to load members for direct room avatar fallback",
                    {{"error", members.error().full_message()},
                     {"room_id", std::string_view(room->room_id)}});
    co_return std::nullopt;
  }
  // Without a user id this is empty, the account's own member stays in the list, and a chat of two
  // then counts two others and gets no picture.
  const std::string own = client->user_id().value_or("");
  std::vector<mxc::Event> others;
  for (auto& m : *members) {
    if (m.state_key().value_or("") != own) others.push_back(std::move(m));
  }
  // Exactly one other member can stand for the room: with three members, two are left and neither
  // is picked.
  if (others.size() != 1) co_return std::nullopt;
  auto resolving = media::resolve_member_avatar_path(store, client, std::move(others.front()));
  co_return co_await std::move(resolving);
}

}  // namespace

base::Task<std::optional<media::ResolvedAvatar>> resolve_room_avatar(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client,
    mxc::ui::RoomListEntry room) {
  auto room_id = mxc::RoomId::parse(room->room_id);
  if (!room_id) co_return std::nullopt;
  // An avatar that is set but cannot be resolved does not end the search; the member fallbacks
  // below still get their turn.
  if (room->avatar_url) {
    auto resolving = media::resolve_avatar_mxc(store, client, *room->avatar_url, "room");
    if (auto path = co_await std::move(resolving)) {
      co_return media::ResolvedAvatar{*room->avatar_url, std::move(*path), false};
    }
  }
  auto checking = mapping::is_service_notification_room(client, *room_id);
  const bool service = co_await std::move(checking);
  const bool direct = room->is_direct();
  if (!direct && !service) co_return std::nullopt;
  // An invitation from the service-notification account shows that account; any other room
  // stands for its direct-chat member.
  if (service && room->state == mxc::RoomState::Invited) {
    auto resolving = media::resolve_member_avatar(store, client, *room_id);
    auto inviter = co_await std::move(resolving);
    if (!inviter) co_return std::nullopt;
    co_return media::ResolvedAvatar{std::move(inviter->avatar_url), std::move(inviter->path), true};
  }
  // A service room that is not direct can come here with no targets, and is then judged by its
  // member list.
  auto resolving = direct_room_avatar(store, client, room, *room_id);
  co_return co_await std::move(resolving);
}

// Runs as a spawned task that outlives the flush starting it, so it takes its arguments by value;
// references to the flush's locals would dangle.
base::Task<void> refresh_room_avatars(std::shared_ptr<mxc::Client> client,
                                      media_store::MediaStore store, SharedReadModel read_model,
                                      std::vector<mxc::ui::RoomListEntry> rooms,
                                      AvatarTargets targets) {
  using Write = store::RoomAvatarWrite;
  using Announce = store::AccountState::Announce;
  // Each picture is shown as soon as it is found; the front end hears once, at the end, which
  // rooms changed.
  std::vector<std::string> changed;
  auto record = [&](Write write) {
    // Copied first, because the write is moved away before the id is needed.
    std::string room_id = write.room_id;
    if (read_model->apply_room_avatars({std::move(write)}, Announce::Later)) {
      changed.push_back(std::move(room_id));
    }
  };
  for (const auto& room : rooms) {
    auto room_id = mxc::RoomId::parse(room->room_id);
    if (!room_id) continue;
    const std::string& id = room->room_id;
    auto inviting = media::resolve_member_avatar(store, client, *room_id);
    if (auto inviter = co_await std::move(inviting)) {
      record(Write{.kind = Write::Kind::Inviter,
                   .room_id = id,
                   .user_id = inviter->inviter_user_id,
                   .source = inviter->avatar_url,
                   .avatar = inviter->path,
                   .direct_member_avatar = false});
    }
    if (auto it = targets.find(id); it != targets.end()) {
      // Each pair is a user id and that member's avatar address; one that cannot be resolved is
      // skipped and the rest go on.
      for (const auto& [user_id, url] : it->second) {
        auto resolving = media::resolve_avatar_mxc(store, client, url, "member");
        auto path = co_await std::move(resolving);
        if (!path) continue;
        record(Write{.kind = Write::Kind::Member,
                     .room_id = id,
                     .user_id = user_id,
                     .source = url,
                     .avatar = *path,
                     .direct_member_avatar = false});
      }
    }
    auto picturing = resolve_room_avatar(store, client, room);
    if (auto picture = co_await std::move(picturing)) {
      record(Write{.kind = Write::Kind::Room,
                   .room_id = id,
                   .user_id = {},
                   .source = picture->mxc_url,
                   .avatar = picture->local_path,
                   .direct_member_avatar = picture->from_member});
    }
  }
  if (changed.empty()) co_return;
  // A room is added once per write that changed something, and std::unique drops only neighbouring
  // repeats, so sorting comes first: b, a, b becomes a, b, b and then a, b.
  std::ranges::sort(changed);
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  read_model->announce_rooms_changed(std::move(changed));
}

}  // namespace matrix_core::ui_services
