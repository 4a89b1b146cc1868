// What the sends and message actions of the message facade share: the timeline a message goes
// to, opening it under the client lock, and the lock held from the account check to the queueing.
#pragma once

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/read_model/timeline_key.hpp"
#include "mxc/base/room_info.hpp"

namespace mxc::ui {
class Timeline;
}  // namespace mxc::ui
namespace matrix_core::ui_services {
struct UiServices;
}  // namespace matrix_core::ui_services

namespace matrix_core::client::message_detail {

// A room's main timeline, or a thread's when the root is given.
struct SendTarget {
  std::string room_id;
  std::optional<std::string> thread_root;
  store::TimelineKey key() const;
};

// Opens the target's timeline (with its stream) under the client lock. NotLoggedIn without the
// account's UI services.
base::Task<CoreResult<void>> open_timeline(MatrixCore core, SendTarget target);

// The client lock with what a send needs under it.
struct SendSlot {
  MatrixCore::InnerGuard inner;
  std::shared_ptr<ui_services::UiServices> services;
  std::shared_ptr<mxc::ui::Timeline> timeline;
  mxc::RoomInfo room;
};

// Takes the client lock for a send that started with the client of `generation`: Other "active
// account changed during the operation" when another client is active since, NotLoggedIn without
// UI services, the timeline opened again, Other `missing_timeline` when it is not there, and the
// room's errors of UiServices::room. `check`, when given, runs once the lock is held and the
// account is known to be the same, before the timeline is opened; its error is the answer.
base::Task<CoreResult<SendSlot>> lock_send_slot(
    MatrixCore core, std::uint64_t generation, SendTarget target,
    std::string_view missing_timeline,
    std::function<CoreResult<void>()> check = {});

// Queues a raw content through the slot's services: the local echo's item id.
base::Task<CoreResult<std::string>> queue_content(SendSlot& slot, const SendTarget& target,
                                                  const std::string& content);

}  // namespace matrix_core::client::message_detail
