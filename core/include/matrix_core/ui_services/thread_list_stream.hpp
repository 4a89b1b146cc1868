// A room's thread list mirrored into the read model: the library's thread list service of the
// room is created once, its first pages loaded, and a supervised stream writes the room's thread
// summaries after every change of the service's list and copies its pagination state into the
// read model's record. A refresh empties the service and loads its first pages again, at most one
// per room at a time.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "mxc/ui/thread_list.hpp"

namespace matrix_core {
class EventSink;
}  // namespace matrix_core
namespace matrix_core::store {
struct ThreadListPaginationState;
}  // namespace matrix_core::store

namespace matrix_core::ui_services {

// The read model's record of a service state: loading, or idle with or without the end reached.
store::ThreadListPaginationState thread_list_pagination_record(
    const mxc::ui::ThreadListPaginationState& state, std::optional<std::string> error);

// Replaces the room's record whole (announced by the account state).
void write_thread_pagination_state(const SharedReadModel& read_model, const std::string& room_id,
                                   const mxc::ui::ThreadListPaginationState& state,
                                   std::optional<std::string> error);

// Up to two pages, stopping at 10 threads or the end; a page refused with M_FORBIDDEN is asked
// again after 250, 750 and 1500 ms.
base::Task<std::expected<void, mxc::Error>> paginate_initial_room_threads(
    std::shared_ptr<mxc::ui::ThreadListService> service, base::Clock& clock);

// What a thread list refresh works with, apart from the account's services record.
struct ThreadRefreshHandles {
  SharedLocked<std::unordered_map<std::string, std::shared_ptr<mxc::ui::ThreadListService>>>
      services;
  SharedLocked<std::set<std::string>> refreshing;
  SharedReadModel read_model;
  AccountTaskSupervisor supervisor;
  base::Clock* clock = nullptr;
};
struct UiServices;
ThreadRefreshHandles thread_refresh_handles(const UiServices& services);
// Empties the room's thread list and loads its first pages again, in a supervised task; nothing
// for a room without a thread list, or while a refresh of the room runs.
void spawn_thread_list_refresh(const ThreadRefreshHandles& handles, const std::string& room_id);

}  // namespace matrix_core::ui_services
