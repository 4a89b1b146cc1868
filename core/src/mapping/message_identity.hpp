// What every message item of a timeline carries whatever its kind: its identity, sender and time,
// and its send state.
#pragma once

#include <optional>
#include <string>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/item_mapping.hpp"

namespace matrix_core::mapping {

// The send transaction of a local echo, or of the remote echo of the client's own send.
std::optional<std::string> send_transaction(const mxc::ui::EventItem& item);
// Item, event and send transaction id, render key ("local:{item}" for local echoes,
// "event:{event id}" otherwise), room, sender and the ready profile's name and avatar, the
// display time and the local origin.
void fill_message_identity(TimelineMessage& m, const MappingContext& ctx,
                           const std::string& item_key, const mxc::ui::EventItem& item);
// "sent" for remote events, the local echo's state otherwise; own for every local echo.
void fill_send_state(TimelineMessage& m, const mxc::ui::EventItem& item, bool retryable);

}  // namespace matrix_core::mapping
