// Loading older events of a live timeline when the user scrolls up, and toggling the account's
// reaction on a message of a live timeline. Both run under the core's client lock (the caller
// holds the account's UiServices for the whole call, also while the library works).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/dto/message_media_requests.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/read_model/timeline_key.hpp"

namespace mxc::ui {
class Timeline;
}  // namespace mxc::ui

namespace matrix_core::ui_services {

struct UiServices;

// The most events one pagination asks for.
inline constexpr std::uint32_t kMaxPaginationLimit = 65535;

// Opens the room's main timeline when needed, then paginates it backwards. Forward pagination of
// a live timeline is refused.
base::Task<CoreResult<void>> paginate_room_timeline(UiServices& services, std::string room_id,
                                                    PaginationDirection direction,
                                                    std::uint32_t limit);

// The shared step: under the timeline's pagination claim, asks the library for `limit` older
// events, keeps and publishes the pagination state and writes the new snapshot. A timeline that
// another party paginates, or whose start is loaded, is left alone (success).
base::Task<CoreResult<void>> paginate_timeline(UiServices& services, store::TimelineKey key,
                                               std::shared_ptr<mxc::ui::Timeline> timeline,
                                               std::uint32_t limit);

// Adds the account's reaction with `key` to the event of the timeline, or takes it away: true
// when it was added. InvalidArgument "message event was not found" when the timeline holds no
// item of the event.
base::Task<CoreResult<bool>> toggle_reaction_on_timeline(
    std::shared_ptr<mxc::ui::Timeline> timeline, std::string event_id, std::string key,
    std::string own_user_id);

}  // namespace matrix_core::ui_services
