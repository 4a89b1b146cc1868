// The room list as the front end reads it. The read model answers at once; a room without a
// picture gets one resolved on the way (downloaded into the account's media store), one room
// after another, each result checked against an account change and written before the next.
#include <memory>

#include "base/json/codec.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/ui_services/room_avatars.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::client {
namespace {

RoomListAnswer list_of(const store::ReadModel& model) {
  return RoomListAnswer{model.list_rooms(), model.rooms_loaded, model.room_list_ready};
}

// The client's rooms of the listed items that have no picture and may get one: the room has an
// avatar of its own, or it is a direct chat (by the client's m.direct or by the item).
std::vector<mxc::ui::RoomListEntry> rooms_missing_resolved_avatar(const RoomListAnswer& list,
                                                                  const mxc::Client& client) {
  std::vector<mxc::ui::RoomListEntry> out;
  for (const auto& item : list.rooms) {
    if (item.avatar_url) continue;
    auto id = mxc::RoomId::parse(item.room_id);
    if (!id) continue;
    auto room = client.room(*id);
    if (!room) continue;
    bool counterpart = false;
    for (const auto& target : room->direct_targets) {
      if (mxc::UserId::parse(target)) counterpart = true;
    }
    if (room->avatar_url || counterpart || item.is_direct) {
      out.push_back(std::make_shared<const mxc::RoomInfo>(std::move(*room)));
    }
  }
  return out;
}

}  // namespace

std::optional<RoomSummary> get_room(const MatrixCore& core, const std::string& room_id) {
  return core.read_model()->get_room(room_id);
}

RoomListAnswer cached_room_list(const MatrixCore& core) {
  return core.read_model()->read([](const store::ReadModel& model) { return list_of(model); });
}

base::Task<RoomListAnswer> list_rooms(MatrixCore core) {
  RoomListAnswer cached = cached_room_list(core);
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return cached;
  auto candidates = rooms_missing_resolved_avatar(cached, *active->client);
  if (candidates.empty()) co_return cached;
  const auto store = active->media_store();
  bool changed = false;
  // Each picture is written as soon as it is resolved and checked, so that an account change
  // later on keeps what was done before it.
  for (auto& room : candidates) {
    const std::string room_id = room->room_id;
    auto resolving = ui_services::resolve_room_avatar(store, active->client, std::move(room));
    auto picture = co_await std::move(resolving);
    if (!picture) continue;
    auto guarding = accounts::ensure_active_account_unchanged(core, *active);
    if (auto unchanged = co_await std::move(guarding); !unchanged) co_return cached;
    std::vector<store::RoomAvatarWrite> picture_write;
    picture_write.push_back({.kind = store::RoomAvatarWrite::Kind::Room,
                             .room_id = room_id,
                             .user_id = {},
                             .source = picture->mxc_url,
                             .avatar = picture->local_path,
                             .direct_member_avatar = picture->from_member});
    changed = core.read_model()->apply_room_avatars(std::move(picture_write)) || changed;
  }
  if (!changed) co_return cached;
  co_return cached_room_list(core);
}

}  // namespace matrix_core::client

template struct base::json::Record<matrix_core::client::RoomListAnswer>;
