// The pictures of the room list as files of the account's media store: for every room of a room
// list update its inviter's avatar, the avatars of its avatar members and its own picture (for a
// direct chat without one, the other person's avatar), each recorded in the read model; the front
// end is told once which rooms changed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/room_list.hpp"

namespace matrix_core::ui_services {

// Room id to the (user id, avatar URL) pairs of its avatar members that have an avatar.
using AvatarTargets = std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>>;

// The room's own avatar, else for a direct chat (or a service-notification room) the avatar of
// the person standing for it.
base::Task<std::optional<media::ResolvedAvatar>> resolve_room_avatar(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client,
    mxc::ui::RoomListEntry room);

base::Task<void> refresh_room_avatars(std::shared_ptr<mxc::Client> client,
                                      media_store::MediaStore store, SharedReadModel read_model,
                                      std::vector<mxc::ui::RoomListEntry> rooms,
                                      AvatarTargets targets);

}  // namespace matrix_core::ui_services
