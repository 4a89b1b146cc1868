#include "app/commands/timeline/timeline_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/timeline/timeline_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "timeline_args.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace facade = matrix_core::client;

using namespace timeline_contract;
template <class T>
using Reply = ipc::Reply<T>;

// Nothing is awaited: the read model answers at once.
base::Task<Reply<std::optional<matrix_core::RoomSummary>>> matrix_get_room(
    std::shared_ptr<Call> call, RoomRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  co_return facade::get_room(*core, request.room_id);
}

base::Task<Reply<facade::RoomListAnswer>> matrix_list_rooms(std::shared_ptr<Call> call,
                                                            ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto listing = facade::list_rooms(*core);
  co_return co_await std::move(listing);
}

// The room's main timeline as the read model holds it, after its stream was started when the read
// model holds none yet: `Read` gives the records or the snapshot.
template <class Res, auto Read>
base::Task<Reply<Res>> read_room_timeline(std::shared_ptr<Call> call, RoomTimelineRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto starting = facade::ensure_room_timeline_rendered(*core, request.room_id);
  if (auto started = co_await std::move(starting); !started)
    co_return core_failure(started.error());
  co_return Read(*core, request.room_id, request.limit);
}

base::Task<Reply<void>> matrix_paginate_room_timeline(std::shared_ptr<Call> call,
                                                      PaginateRoomTimelineRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto paginating = facade::paginate_room_timeline(*core, std::move(request.room_id),
                                                   request.direction, request.limit);
  co_return core_reply(co_await std::move(paginating));
}

base::Task<Reply<bool>> matrix_toggle_timeline_reaction(std::shared_ptr<Call> call,
                                                        ToggleReactionRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto toggling = facade::toggle_timeline_reaction(
      *core, std::move(request.room_id), std::move(request.thread_root_event_id),
      std::move(request.event_id), std::move(request.key));
  co_return core_reply(co_await std::move(toggling));
}

template <auto Mark>
base::Task<Reply<bool>> mark_read(std::shared_ptr<Call> call, RoomRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto marking = Mark(*core, request.room_id);
  co_return core_reply(co_await std::move(marking));
}

base::Task<Reply<bool>> matrix_mark_thread_timeline_read(std::shared_ptr<Call> call,
                                                         ThreadRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto marking =
      facade::mark_thread_timeline_as_read(*core, request.room_id, request.thread_root_event_id);
  co_return core_reply(co_await std::move(marking));
}

base::Task<Reply<EventSourceResult>> matrix_get_event_source(std::shared_ptr<Call> call,
                                                             EventSourceRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto loading = facade::load_event_source(*core, request.room_id, request.event_id,
                                           std::move(request.merged_event_ids));
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return core_failure(loaded.error());
  co_return EventSourceResult{std::move(loaded->main.event), std::move(loaded->main.replace_events),
                              std::move(loaded->merged)};
}

}  // namespace

void register_timeline_commands(ipc::CommandTable& table) {
  using namespace timeline_contract;
  table.add(kGetRoom, matrix_get_room);
  table.add(kListRooms, matrix_list_rooms);
  table.add(kGetRoomTimeline,
            read_room_timeline<std::vector<matrix_core::TimelineMessage>, facade::get_timeline>);
  table.add(kGetRoomTimelineSnapshot,
            read_room_timeline<matrix_core::TimelineSnapshotDto, facade::get_timeline_snapshot>);
  table.add(kPaginateRoomTimeline, matrix_paginate_room_timeline);
  table.add(kToggleTimelineReaction, matrix_toggle_timeline_reaction);
  table.add(kMarkRoomTimelineRead, mark_read<facade::mark_room_timeline_as_read>);
  table.add(kMarkRoomAndThreadsRead, mark_read<facade::mark_room_and_threads_as_read>);
  table.add(kMarkThreadTimelineRead, matrix_mark_thread_timeline_read);
  table.add(kGetEventSource, matrix_get_event_source);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::timeline_contract::RoomRequest>;
template struct base::json::Record<app::commands::timeline_contract::ThreadRequest>;
template struct base::json::Record<app::commands::timeline_contract::RoomTimelineRequest>;
template struct base::json::Record<app::commands::timeline_contract::ThreadTimelineRequest>;
template struct base::json::Record<app::commands::timeline_contract::PaginateRoomTimelineRequest>;
template struct base::json::Record<app::commands::timeline_contract::EventSourceRequest>;
template struct base::json::Record<matrix_core::client::EventSourceRecord>;
template struct base::json::Record<app::commands::timeline_contract::EventSourceResult>;
template struct base::json::Record<app::commands::timeline_contract::PaginateThreadTimelineRequest>;
template struct base::json::Record<app::commands::timeline_contract::ToggleReactionRequest>;
template struct base::json::Record<app::commands::timeline_contract::ThreadTopicRequest>;
