/*
 * Binds the focused timeline commands to the client facade, with requests that arrive as typed
 * records. Each handler gets the core from the call, moves the request's strings into a facade
 * task, awaits it and lets core_reply turn the result into the reply. Creating, paginating and
 * reading answer with a snapshot, while closing answers with nothing.
 */
#include "app/commands/focused_timeline/focused_timeline_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/focused_timeline/focused_timeline_contract.hpp"
#include "matrix_core/client/ui_facade/focused_timelines.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using namespace focused_timeline_contract;
namespace facade = matrix_core::client;
template <class T>
using Reply = ipc::Reply<T>;

base::Task<Reply<matrix_core::FocusedTimelineSnapshotDto>> matrix_create_focused_timeline(
    std::shared_ptr<Call> call, CreateFocusedTimelineRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The core and the strings are moved out here, so neither may be used after this statement. The
  // task is named first and then awaited as an rvalue, as in the other handlers.
  auto creating = facade::create_focused_timeline(
      std::move(*core), std::move(request.room_id), std::move(request.target_event_id),
      request.context_events, request.request_id);
  co_return core_reply(co_await std::move(creating));
}

base::Task<Reply<matrix_core::FocusedTimelineSnapshotDto>> matrix_paginate_focused_timeline(
    std::shared_ptr<Call> call, PaginateFocusedTimelineRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The room and the focus_id together name the timeline to extend; direction and limit are passed
  // on as they came.
  auto paginating =
      facade::paginate_focused_timeline(std::move(*core), std::move(request.room_id),
                                        request.focus_id, request.direction, request.limit);
  co_return core_reply(co_await std::move(paginating));
}

base::Task<Reply<matrix_core::FocusedTimelineSnapshotDto>> matrix_get_focused_timeline_snapshot(
    std::shared_ptr<Call> call, FocusRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = facade::get_focused_timeline_snapshot(std::move(*core),
                                                       std::move(request.room_id), request.focus_id);
  co_return core_reply(co_await std::move(reading));
}

base::Task<Reply<void>> matrix_close_focused_timeline(std::shared_ptr<Call> call,
                                                      FocusRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto closing =
      facade::close_focused_timeline(std::move(*core), std::move(request.room_id), request.focus_id);
  co_return core_reply(co_await std::move(closing));
}

}  // namespace

// Each contract constant is paired with a handler whose request and reply types must fit it.
void register_focused_timeline_commands(ipc::CommandTable& table) {
  table.add(kCreateFocusedTimeline, matrix_create_focused_timeline);
  table.add(kPaginateFocusedTimeline, matrix_paginate_focused_timeline);
  table.add(kGetFocusedTimelineSnapshot, matrix_get_focused_timeline_snapshot);
  table.add(kCloseFocusedTimeline, matrix_close_focused_timeline);
}

}  // namespace app::commands

// These explicit instantiations make the compiler emit the Record members for the three request
// types in this translation unit. FocusRequest serves both the snapshot and the close command.
template struct base::json::Record<app::commands::focused_timeline_contract::CreateFocusedTimelineRequest>;
template struct base::json::Record<app::commands::focused_timeline_contract::FocusRequest>;
template struct base::json::Record<app::commands::focused_timeline_contract::PaginateFocusedTimelineRequest>;
