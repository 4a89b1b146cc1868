// Forwarding messages of one room to rooms and threads of the signed-in account: every check
// and every content is settled before anything is sent; once sending starts, each target gets a
// result of its own and a failure at one target does not stop the others.
//
// Beside it, the timeline operations that forwarding needs of the account's UiServices: opening
// a room's or a thread's timeline once (registered and followed by its stream) and queuing a
// message content in the room's send queue, answered with its local echo's item id.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/forwarding.hpp"
#include "matrix_core/error/core_error.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
class Client;
struct RoomInfo;
namespace ui {
class Timeline;
}  // namespace ui
}  // namespace mxc

namespace matrix_core::store {
class TimelineKey;
}  // namespace matrix_core::store

namespace matrix_core::ui_services {
struct UiServices;
}  // namespace matrix_core::ui_services

namespace matrix_core::client {

// An event's raw source and the raw sources of its direct edits (m.replace of that event).
struct ForwardEventSources {
  base::json::Value event;
  std::vector<base::json::Value> edits;
};

// From the event cache, else from the homeserver (then cached); encrypted ones are decrypted
// with the room's keys.
base::Task<CoreResult<ForwardEventSources>> load_forward_event_sources(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room_id, mxc::EventId event_id);

// The bundle's title: the room's name, else the display name the client computed for it, else
// "Chat history".
std::string forward_bundle_title(const mxc::RoomInfo& room);

struct ForwardTargetResult {
  ForwardTarget target;
  // The item ids of the local echoes sent to this target, in sending order.
  std::vector<std::string> event_ids;
  // What stopped this target; none when every content was sent.
  std::optional<std::string> error;
};

// Sends every content to one target, opening its timeline first when it is not open yet; the
// first failure stops it. Only under the core's client lock.
base::Task<ForwardTargetResult> send_forward_target(ui_services::UiServices& services,
                                                    const ForwardTarget& target,
                                                    const std::vector<base::json::Value>& contents);

// One result per target, in the request's order. Fails as a whole (nothing sent) for a request
// that cannot be served: no message or target, repeated targets, no signed-in account, a
// malformed or unknown source room or event, an event that is not a room message, a content
// that cannot be forwarded, a bundle that is too large.
base::Task<CoreResult<std::vector<ForwardTargetResult>>> forward_messages(
    const MatrixCore& core, ForwardMessagesRequest request);

}  // namespace matrix_core::client

namespace matrix_core::ui_services {

// Queues `content` (a room message content as JSON text) in the room's send queue, keeps it for
// the local echo's mapping, refreshes the timeline's snapshot and answers the local echo's item
// id (its transaction id when the echo has not reached the timeline after five looks, 20 ms
// apart).
base::Task<CoreResult<std::string>> send_message_content(const UiServices& services,
                                                         const store::TimelineKey& key,
                                                         std::shared_ptr<mxc::ui::Timeline> timeline,
                                                         const mxc::RoomInfo& room,
                                                         const std::string& content);

}  // namespace matrix_core::ui_services

namespace base::json {

template <>
struct Codec<matrix_core::client::ForwardTargetResult>
    : Record<matrix_core::client::ForwardTargetResult> {
  using R = matrix_core::client::ForwardTargetResult;
  static constexpr std::string_view name = "ForwardTargetResult";
  static constexpr auto fields = Fields{
      field("target", &R::target),
      field("eventIds", &R::event_ids),
      field("error", &R::error, omit_when_absent),
  };
};
extern template struct Record<matrix_core::client::ForwardTargetResult>;

}  // namespace base::json
