// The room list item of one room, gathered from what the Matrix client library keeps of it: the
// newest previewable event of its event cache (with its sender's display name), its workspace
// state, invitation, service-notification marker, direct-room counterpart, active member count
// and avatar members. Lookups that fail fall back to a default and never fail the summary.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
class Client;
}
namespace matrix_core::trust {
struct SenderTrustPolicy;
}  // namespace matrix_core::trust

namespace matrix_core::media {
class SenderProfileResolver;
}

namespace matrix_core::mapping {

// How far back the event cache is read for a previewable event: page by page, past the gaps in
// what it holds, over at most 1000 events (the cache holds what the server sent).
inline constexpr std::size_t kPreviewPageSize = 50;
inline constexpr std::size_t kPreviewMaxPages = 20;

// `cached_avatar_members`: the room-list stream's list for the room, when it holds one.
// `profiles` resolves the latest sender's display name (none: no display name). Nothing when the
// client does not know the room.
base::Task<std::optional<RoomSummary>> room_summary_from_room(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room_id,
    std::optional<std::vector<RoomAvatarMember>> cached_avatar_members,
    std::shared_ptr<const trust::SenderTrustPolicy> policy,
    std::shared_ptr<media::SenderProfileResolver> profiles);

// Whether the room is a service-notification room: it carries the "tamsi.service_notification"
// state event, or it is an invitation from the homeserver's service-notification account.
base::Task<bool> is_service_notification_room(std::shared_ptr<mxc::Client> client,
                                              mxc::RoomId room_id);

// The other user of a small direct room: the first direct target that is a member, or, without
// direct targets, the only active member besides the own user.
base::Task<std::optional<std::string>> direct_room_counterpart_user_id(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room_id);

}  // namespace matrix_core::mapping
