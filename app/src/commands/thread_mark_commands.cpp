/*
 * Reads and writes the account's archived and starred thread lists and loads the summaries of
 * threads saved in them. The get and set handlers first wait for the active account, then load or
 * store through its client. The summary loaders work from the core alone and share one template,
 * told apart by a kind string. Results leave as finished JSON text.
 */
#include "app/commands/thread_mark_commands.hpp"

#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/client/account_data/account_data_store.hpp"
#include "matrix_core/client/ui_facade/thread_marks.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "matrix_core/dto/thread_summary.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using matrix_core::ArchivedThreadsContent;
using matrix_core::StarredThreadsContent;

// Both lists are answered in their cleaned form: archived threads older than 14 days are left
// out even while the stored list still holds them (the next write drops them).
base::Task<Outcome> matrix_get_archived_threads(std::shared_ptr<Call> call) {
  // `active` carries both the core, used for its clock, and the account's client, and stays in the
  // frame until the load is done.
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // The 14-day cut is counted back from this moment. In milliseconds 14 days are 14 * 24 * 60 * 60
  // * 1000 = 1,209,600,000.
  const auto now_ms = matrix_core::current_timestamp_millis(active->core.clock());
  auto read = matrix_core::load_archived_threads(active->active.client, now_ms);
  auto rooms = co_await std::move(read);
  if (!rooms) co_return core_failure(rooms.error());
  // Wrapped in the same type the setter reads from `content`, so an answer can be edited and sent
  // back in the same shape.
  co_return base::json::to_json(ArchivedThreadsContent{.rooms = std::move(*rooms)});
}

base::Task<Outcome> matrix_set_archived_threads(std::shared_ptr<Call> call) {
  // Read before the account is waited for, so malformed content never reaches the stored list.
  auto content = call->args.required<ArchivedThreadsContent>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // The write takes the time too, since it is the step that drops expired entries from the stored
  // list.
  const auto now_ms = matrix_core::current_timestamp_millis(active->core.clock());
  auto write =
      matrix_core::store_archived_threads(active->active.client, std::move(content->rooms), now_ms);
  if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  // An outcome holds JSON text, as the getters' `to_json` shows, so success without a value is
  // spelled `null`.
  co_return std::string("null");
}

base::Task<Outcome> matrix_get_starred_threads(std::shared_ptr<Call> call) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // No time is passed, unlike for archived threads: stars are not cut by age here.
  auto read = matrix_core::load_starred_threads(active->active.client);
  auto threads = co_await std::move(read);
  if (!threads) co_return core_failure(threads.error());
  co_return base::json::to_json(StarredThreadsContent{.threads = std::move(*threads)});
}

base::Task<Outcome> matrix_set_starred_threads(std::shared_ptr<Call> call) {
  auto content = call->args.required<StarredThreadsContent>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // The call's whole list is handed on; this handler does not merge it with what is stored.
  auto write =
      matrix_core::store_starred_threads(active->active.client, std::move(content->threads));
  if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  co_return std::string("null");
}

// The summaries of saved threads, which need not be in any thread list the account holds.
template <const char* Kind>
base::Task<Outcome> load_saved_thread_summaries(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto roots = call->args.required<std::vector<std::string>>("threadRootEventIds");
  if (!roots) co_return ipc::fail_text(roots.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The core handle is moved into the task, so `core` must not be used after this line.
  auto loading = matrix_core::client::load_detached_thread_summaries(
      std::move(*core), std::move(*room_id), std::move(*roots), Kind);
  auto summaries = co_await std::move(loading);
  if (!summaries) co_return core_failure(summaries.error());
  co_return base::json::to_json(*summaries);
}

// Named arrays because a string literal cannot be a template argument, while an object with static
// storage can.
constexpr char kArchived[] = "archived";
constexpr char kStarred[] = "starred";

}  // namespace

void register_thread_mark_commands(ipc::CommandTable& table) {
  table.add_async("matrix_get_archived_threads", matrix_get_archived_threads);
  table.add_async("matrix_set_archived_threads", matrix_set_archived_threads);
  table.add_async("matrix_get_starred_threads", matrix_get_starred_threads);
  table.add_async("matrix_set_starred_threads", matrix_set_starred_threads);
  table.add_async("matrix_load_archived_thread_summaries", load_saved_thread_summaries<kArchived>);
  table.add_async("matrix_load_starred_thread_summaries", load_saved_thread_summaries<kStarred>);
}

}  // namespace app::commands
