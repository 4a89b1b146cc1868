/*
 * Keeps the archived and starred thread lists reachable as typed commands and loads summaries for
 * the threads in them. A get or set handler waits for the active account and then loads or stores
 * through its client, passing the current time for archived threads. Summaries take another path:
 * they need the core but not the active account, and one template serves both kinds. Errors from
 * the core are converted before they are answered.
 */
#include "app/commands/threads/thread_mark_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/threads/thread_list_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/client/account_data/account_data_store.hpp"
#include "matrix_core/client/ui_facade/thread_marks.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "matrix_core/dto/thread_summary.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using namespace thread_list_contract;
template <class T>
using Reply = ipc::Reply<T>;
using matrix_core::ArchivedThreadsContent;
using matrix_core::StarredThreadsContent;

// Archived threads older than 14 days are left out even while the stored list still holds them
// (the next write drops them).
base::Task<Reply<ArchivedThreadsContent>> matrix_get_archived_threads(std::shared_ptr<Call> call,
                                                                      ipc::NoArgs) {
  // Waiting for the account comes first because the client and the clock used below are both taken
  // from `active`.
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // Time comes from the core's clock here and in the setter, so both measure the 14 days
  // (1,209,600,000 ms) against the same source.
  const auto now_ms = matrix_core::current_timestamp_millis(active->core.clock());
  auto read = matrix_core::load_archived_threads(active->active.client, now_ms);
  auto rooms = co_await std::move(read);
  if (!rooms) co_return core_failure(rooms.error());
  // The same content type sits in the setter's request, so what is read here can be sent back in
  // the same shape.
  co_return ArchivedThreadsContent{.rooms = std::move(*rooms)};
}

base::Task<Reply<void>> matrix_set_archived_threads(std::shared_ptr<Call> call,
                                                    ArchivedThreadsRequest request) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // Needed by the write as well, which is where entries past their 14 days leave the stored list.
  const auto now_ms = matrix_core::current_timestamp_millis(active->core.clock());
  auto write = matrix_core::store_archived_threads(active->active.client,
                                                   std::move(request.content.rooms), now_ms);
  if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  // The task yields a `Reply<void>` object rather than nothing, so success has to be returned
  // explicitly.
  co_return Reply<void>();
}

base::Task<Reply<StarredThreadsContent>> matrix_get_starred_threads(std::shared_ptr<Call> call,
                                                                    ipc::NoArgs) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // Takes no time, so unlike the archived list no age limit is applied from here.
  auto read = matrix_core::load_starred_threads(active->active.client);
  auto threads = co_await std::move(read);
  if (!threads) co_return core_failure(threads.error());
  co_return StarredThreadsContent{.threads = std::move(*threads)};
}

base::Task<Reply<void>> matrix_set_starred_threads(std::shared_ptr<Call> call,
                                                   StarredThreadsRequest request) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // Passes the request's full list on without reading the stored one first, so a caller adding one
  // star should send the others with it.
  auto write = matrix_core::store_starred_threads(active->active.client,
                                                  std::move(request.content.threads));
  if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  co_return Reply<void>();
}

// Summaries of saved threads, which may be missing from the thread lists the account holds; `Kind`
// tells the core which saved list they belong to.
template <const char* Kind>
base::Task<Reply<std::vector<matrix_core::RoomThreadSummary>>> load_saved_thread_summaries(
    std::shared_ptr<Call> call, ThreadSummariesRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Core, room id and roots are all moved into the task, so neither `core` nor those fields may be
  // read afterwards.
  auto loading = matrix_core::client::load_detached_thread_summaries(
      std::move(*core), std::move(request.room_id), std::move(request.thread_root_event_ids), Kind);
  co_return core_reply(co_await std::move(loading));
}

// Arrays with static storage, since `Kind` is a pointer template parameter and cannot be given a
// string literal directly.
constexpr char kArchived[] = "archived";
constexpr char kStarred[] = "starred";

}  // namespace

void register_thread_mark_commands(ipc::CommandTable& table) {
  table.add(kGetArchivedThreads, matrix_get_archived_threads);
  table.add(kSetArchivedThreads, matrix_set_archived_threads);
  table.add(kGetStarredThreads, matrix_get_starred_threads);
  table.add(kSetStarredThreads, matrix_set_starred_threads);
  // Both names run the same body and differ in the kind string alone.
  table.add(kLoadArchivedThreadSummaries, load_saved_thread_summaries<kArchived>);
  table.add(kLoadStarredThreadSummaries, load_saved_thread_summaries<kStarred>);
}

}  // namespace app::commands

// Left until the namespace is closed, as an explicit instantiation cannot be written inside a
// namespace that does not enclose its template.
template struct base::json::Record<app::commands::thread_list_contract::ArchivedThreadsRequest>;
template struct base::json::Record<app::commands::thread_list_contract::StarredThreadsRequest>;
