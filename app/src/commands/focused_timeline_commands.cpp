/*
 * Answers the focused timeline commands from raw call arguments, registered under their text
 * names. Each handler reads its arguments one at a time and stops at the first bad one, and only
 * then asks for the core, so an argument error wins over an unavailable core. The facade does the
 * work, and its snapshot is written out as JSON by snapshot_answer.
 */
#include "app/commands/focused_timeline_commands.hpp"

#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/client/ui_facade/focused_timelines.hpp"
#include "timeline_args.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
namespace facade = matrix_core::client;

// The room and the opening a request names.
struct FocusArgs {
  std::string room_id;
  std::uint64_t focus_id = 0;
};
// Shared by the three commands that act on an existing timeline. roomId is read before focusId, so
// when both are bad the error is about roomId.
std::expected<FocusArgs, std::string> read_focus(const Call& call) {
  auto room_id = call.args.required<std::string>("roomId");
  if (!room_id) return std::unexpected(room_id.error());
  auto focus_id = call.args.required<std::uint64_t>("focusId");
  if (!focus_id) return std::unexpected(focus_id.error());
  return FocusArgs{std::move(*room_id), *focus_id};
}

// Create, paginate and snapshot end here, which keeps their error form and their JSON the same.
Outcome snapshot_answer(const matrix_core::CoreResult<matrix_core::FocusedTimelineSnapshotDto>& r) {
  if (!r) return core_failure(r.error());
  return base::json::to_json(*r);
}

base::Task<Outcome> matrix_create_focused_timeline(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto target = call->args.required<std::string>("targetEventId");
  if (!target) co_return ipc::fail_text(target.error());
  // Read as a 32-bit unsigned number, while requestId below is read as 64 bits.
  auto context_events = call->args.required<std::uint32_t>("contextEvents");
  if (!context_events) co_return ipc::fail_text(context_events.error());
  auto request_id = call->args.required<std::uint64_t>("requestId");
  if (!request_id) co_return ipc::fail_text(request_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Moving empties the core and the two strings held in this frame, so they must not be read again
  // after the call. The numbers are copied.
  auto creating = facade::create_focused_timeline(std::move(*core), std::move(*room_id),
                                                  std::move(*target), *context_events, *request_id);
  co_return snapshot_answer(co_await std::move(creating));
}

base::Task<Outcome> matrix_paginate_focused_timeline(std::shared_ptr<Call> call) {
  auto focus = read_focus(*call);
  if (!focus) co_return ipc::fail_text(focus.error());
  // The direction goes through read_choice, which yields the enum value the facade expects or an
  // error text for the caller.
  auto direction = read_choice<matrix_core::PaginationDirection>(*call, "direction");
  if (!direction) co_return ipc::fail_text(direction.error());
  auto limit = call->args.required<std::uint32_t>("limit");
  if (!limit) co_return ipc::fail_text(limit.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Only room_id is moved out of focus; focus_id is a plain number and stays valid whatever the
  // order in which the arguments are evaluated.
  auto paginating = facade::paginate_focused_timeline(std::move(*core), std::move(focus->room_id),
                                                      focus->focus_id, *direction, *limit);
  co_return snapshot_answer(co_await std::move(paginating));
}

base::Task<Outcome> matrix_get_focused_timeline_snapshot(std::shared_ptr<Call> call) {
  auto focus = read_focus(*call);
  if (!focus) co_return ipc::fail_text(focus.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = facade::get_focused_timeline_snapshot(std::move(*core), std::move(focus->room_id),
                                                       focus->focus_id);
  co_return snapshot_answer(co_await std::move(reading));
}

base::Task<Outcome> matrix_close_focused_timeline(std::shared_ptr<Call> call) {
  auto focus = read_focus(*call);
  if (!focus) co_return ipc::fail_text(focus.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto closing =
      facade::close_focused_timeline(std::move(*core), std::move(focus->room_id), focus->focus_id);
  // A close has no snapshot to return, so success is the JSON text null and only a failure carries
  // content.
  if (auto closed = co_await std::move(closing); !closed) co_return core_failure(closed.error());
  co_return std::string("null");
}

}  // namespace

// add_async fits handlers that take just the call and return a task; the names given here are the
// ones a caller must use.
void register_focused_timeline_commands(ipc::CommandTable& table) {
  table.add_async("matrix_create_focused_timeline", matrix_create_focused_timeline);
  table.add_async("matrix_paginate_focused_timeline", matrix_paginate_focused_timeline);
  table.add_async("matrix_get_focused_timeline_snapshot", matrix_get_focused_timeline_snapshot);
  table.add_async("matrix_close_focused_timeline", matrix_close_focused_timeline);
}

}  // namespace app::commands
