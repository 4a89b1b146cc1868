/*
 * Serves the thread commands with typed requests and replies: each handler receives a request
 * struct, takes the core from the call and hands the work to the facade. Reading a timeline takes
 * two steps, an awaited load and then a direct read, while the other handlers await one facade
 * task and convert its result with `core_reply`. The registration at the end ties the handlers to
 * the names the contract headers declare.
 */
#include "app/commands/threads/thread_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/threads/thread_list_contract.hpp"
#include "app/commands/timeline/timeline_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace facade = matrix_core::client;
using namespace thread_list_contract;
using namespace timeline_contract;
template <class T>
using Reply = ipc::Reply<T>;

// The thread's timeline as the read model holds it, after its stream was started when the read
// model holds none yet: `Read` gives the records or the snapshot.
template <class Res, auto Read>
base::Task<Reply<Res>> read_thread_timeline(std::shared_ptr<Call> call,
                                            ThreadTimelineRequest request) {
  // An error from `core_of` is passed on as it stands, whereas a facade error has to go through
  // `core_failure` or `core_reply` first.
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The ids are not moved here, unlike in the handlers below, because the read after the wait
  // needs them again.
  auto starting =
      facade::ensure_thread_timeline_loaded(*core, request.room_id, request.thread_root_event_id);
  // A failed load ends the call, so the caller gets the error rather than a timeline that may be
  // empty for want of loading.
  if (auto started = co_await std::move(starting); !started) co_return core_failure(started.error());
  // The result is converted to `Reply<Res>`, so `Res` has to fit what `Read` returns.
  co_return Read(*core, request.room_id, request.thread_root_event_id, request.limit);
}

// The reply tells success or failure and carries no messages; those come from the two timeline
// reads.
base::Task<Reply<void>> matrix_paginate_thread_timeline(std::shared_ptr<Call> call,
                                                        PaginateThreadTimelineRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto paginating = facade::paginate_thread_timeline(*core, std::move(request.room_id),
                                                     std::move(request.thread_root_event_id),
                                                     request.direction, request.limit);
  co_return core_reply(co_await std::move(paginating));
}

base::Task<Reply<matrix_core::store::ThreadListSnapshot>> matrix_get_room_threads(
    std::shared_ptr<Call> call, ThreadListRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The room id is moved out, so `request` must not be asked for it after this line.
  auto reading = facade::get_room_threads(*core, std::move(request.room_id), request.filter);
  co_return core_reply(co_await std::move(reading));
}

base::Task<Reply<void>> matrix_load_more_room_threads(std::shared_ptr<Call> call,
                                                      ThreadListRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Takes the same room and filter as `matrix_get_room_threads`, so a caller paging a filtered
  // list has to pass that filter again.
  auto paging = facade::load_more_room_threads(*core, std::move(request.room_id), request.filter);
  co_return core_reply(co_await std::move(paging));
}

base::Task<Reply<std::vector<matrix_core::RoomThreadSummary>>> matrix_load_thread_summaries(
    std::shared_ptr<Call> call, ThreadSummariesRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // One call covers several threads of a single room: there is one room id for the whole list of
  // roots.
  auto loading = facade::load_thread_summaries(*core, std::move(request.room_id),
                                               std::move(request.thread_root_event_ids));
  co_return core_reply(co_await std::move(loading));
}

base::Task<Reply<void>> matrix_set_thread_topic(std::shared_ptr<Call> call,
                                                ThreadTopicRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The topic is handed on unchanged; this handler neither trims it nor looks at its length.
  auto setting = facade::set_thread_topic(*core, std::move(request.room_id),
                                          std::move(request.thread_root_event_id),
                                          std::move(request.topic));
  co_return core_reply(co_await std::move(setting));
}

}  // namespace

void register_thread_commands(ipc::CommandTable& table) {
  // Result type and reader are given as a pair: messages with `get_thread_timeline`, the snapshot
  // with `get_thread_timeline_snapshot`.
  table.add(kGetThreadTimeline, read_thread_timeline<std::vector<matrix_core::TimelineMessage>,
                                                      facade::get_thread_timeline>);
  table.add(kGetThreadTimelineSnapshot,
            read_thread_timeline<matrix_core::TimelineSnapshotDto,
                                 facade::get_thread_timeline_snapshot>);
  table.add(kPaginateThreadTimeline, matrix_paginate_thread_timeline);
  table.add(kGetRoomThreads, matrix_get_room_threads);
  table.add(kLoadMoreRoomThreads, matrix_load_more_room_threads);
  table.add(kLoadThreadSummaries, matrix_load_thread_summaries);
  table.add(kSetThreadTopic, matrix_set_thread_topic);
}

}  // namespace app::commands

// Placed at global scope because an explicit instantiation must sit in a namespace enclosing the
// template, which `app::commands` is not for `base::json`.
template struct base::json::Record<matrix_core::store::ThreadListPaginationState>;
template struct base::json::Record<matrix_core::store::ThreadListSnapshot>;
template struct base::json::Record<app::commands::thread_list_contract::ThreadListRequest>;
template struct base::json::Record<app::commands::thread_list_contract::ThreadSummariesRequest>;
