/*
 * Answers the front end's calls on threads: reading and paging a thread's timeline, listing a
 * room's threads, loading summaries and setting a topic. Handlers registered with `add_async` take
 * the raw call and pull each argument out by its JSON name, while those registered with `add` get
 * a request struct and answer a typed reply. In both styles the arguments are settled before the
 * core is asked for, and the facade then does the work. A facade error is turned into the
 * command's own error on the way out.
 */
#include "app/commands/thread_commands.hpp"

#include "app/commands/thread_list_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "timeline_args.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
namespace facade = matrix_core::client;
using namespace thread_list_contract;
template <class T>
using Reply = ipc::Reply<T>;

// The thread's timeline as the read model holds it, after its stream was started when the read
// model holds none yet: `Read` gives the records or the snapshot.
template <auto Read>
base::Task<Outcome> read_thread_timeline(std::shared_ptr<Call> call) {
  // The first bad argument ends the call, so a call lacking both ids is told about `roomId` alone
  // and no stream is started for it.
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto root = call->args.required<std::string>("threadRootEventId");
  if (!root) co_return ipc::fail_text(root.error());
  auto limit = read_limit(*call);
  if (!limit) co_return ipc::fail_text(limit.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Has to finish before `Read` below, which is a plain call that waits for nothing and takes what
  // the read model holds at that moment.
  auto starting = facade::ensure_thread_timeline_loaded(*core, *room_id, *root);
  if (auto started = co_await std::move(starting); !started)
    co_return core_failure(started.error());
  // `Read` is fixed at registration and its return type picks the JSON shape, so one body serves
  // both commands.
  co_return base::json::to_json(Read(*core, *room_id, *root, *limit));
}

base::Task<Outcome> matrix_paginate_thread_timeline(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto root = call->args.required<std::string>("threadRootEventId");
  if (!root) co_return ipc::fail_text(root.error());
  // A direction that does not read as a `PaginationDirection` ends the call before the core is
  // touched.
  auto direction = read_choice<matrix_core::PaginationDirection>(*call, "direction");
  if (!direction) co_return ipc::fail_text(direction.error());
  auto limit = call->args.required<std::uint32_t>("limit");
  if (!limit) co_return ipc::fail_text(limit.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto paginating = facade::paginate_thread_timeline(*core, *room_id, *root, *direction, *limit);
  co_return ipc::core_outcome(co_await std::move(paginating));
}

// The request is taken by value, so it lives in the coroutine's frame across the wait and its room
// id can be moved out.
base::Task<Reply<matrix_core::store::ThreadListSnapshot>> matrix_get_room_threads(
    std::shared_ptr<Call> call, ThreadListRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto reading = facade::get_room_threads(*core, std::move(request.room_id), request.filter);
  co_return core_reply(co_await std::move(reading));
}

// Success carries no data: the list itself is answered by `matrix_get_room_threads`.
base::Task<Reply<void>> matrix_load_more_room_threads(std::shared_ptr<Call> call,
                                                      ThreadListRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto paging = facade::load_more_room_threads(*core, std::move(request.room_id), request.filter);
  co_return core_reply(co_await std::move(paging));
}

base::Task<Reply<std::vector<matrix_core::RoomThreadSummary>>> matrix_load_thread_summaries(
    std::shared_ptr<Call> call, ThreadSummariesRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto loading = facade::load_thread_summaries(*core, std::move(request.room_id),
                                               std::move(request.thread_root_event_ids));
  co_return core_reply(co_await std::move(loading));
}

base::Task<Outcome> matrix_set_thread_topic(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto root = call->args.required<std::string>("threadRootEventId");
  if (!root) co_return ipc::fail_text(root.error());
  auto topic = call->args.required<std::string>("topic");
  if (!topic) co_return ipc::fail_text(topic.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The topic goes on just as it was read, with no trimming or length check here.
  auto setting = facade::set_thread_topic(*core, *room_id, *root, *topic);
  co_return ipc::core_outcome(co_await std::move(setting));
}

}  // namespace

void register_thread_commands(ipc::CommandTable& table) {
  table.add_async("matrix_get_thread_timeline", read_thread_timeline<facade::get_thread_timeline>);
  table.add_async("matrix_get_thread_timeline_snapshot",
                  read_thread_timeline<facade::get_thread_timeline_snapshot>);
  table.add_async("matrix_paginate_thread_timeline", matrix_paginate_thread_timeline);
  table.add(kGetRoomThreads, matrix_get_room_threads);
  table.add(kLoadMoreRoomThreads, matrix_load_more_room_threads);
  table.add(kLoadThreadSummaries, matrix_load_thread_summaries);
  table.add_async("matrix_set_thread_topic", matrix_set_thread_topic);
}

}  // namespace app::commands

// These stand outside `app::commands` because an explicit instantiation must appear in a namespace
// that encloses its template, and that one does not enclose `base::json`.
template struct base::json::Record<matrix_core::store::ThreadListPaginationState>;
template struct base::json::Record<matrix_core::store::ThreadListSnapshot>;
template struct base::json::Record<app::commands::thread_list_contract::ThreadListRequest>;
template struct base::json::Record<app::commands::thread_list_contract::ThreadSummariesRequest>;
