// What the front end reads of a room's threads: one thread's timeline and its older replies, the
// room's thread list (all threads, or those the user took part in) page by page, the summaries of
// threads named by their roots, and the topic the root's sender gives a thread. Reads come from
// the read model; what must run for them (the thread's timeline, the room's thread list) is
// started first, under the client lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/enums.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/message_media_requests.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/read_model/read_model.hpp"

namespace matrix_core::ui_services {
struct UiServices;
}  // namespace matrix_core::ui_services

namespace matrix_core::client {

// --- one thread ---

// The thread's timeline stream, started unless the read model already holds the thread.
base::Task<CoreResult<void>> ensure_thread_timeline_loaded(MatrixCore core, std::string room_id,
                                                           std::string thread_root);
// The newest `limit` replies (every one without a limit), oldest first; none before the stream's
// first snapshot.
std::vector<TimelineMessage> get_thread_timeline(const MatrixCore& core, const std::string& room_id,
                                                 const std::string& thread_root,
                                                 std::optional<std::size_t> limit);
TimelineSnapshotDto get_thread_timeline_snapshot(const MatrixCore& core, const std::string& room_id,
                                                 const std::string& thread_root,
                                                 std::optional<std::size_t> limit);
// Asks for `limit` older replies under the client lock; they arrive through the thread's stream.
base::Task<CoreResult<void>> paginate_thread_timeline(MatrixCore core, std::string room_id,
                                                      std::string thread_root,
                                                      PaginationDirection direction,
                                                      std::uint32_t limit);

// --- thread lists ---

// The room's list as the read model holds it, after starting what fills it (skipped for "all"
// when the room's main timeline is rendered already).
base::Task<CoreResult<store::ThreadListSnapshot>> get_room_threads(MatrixCore core,
                                                                   std::string room_id,
                                                                   store::ThreadListFilter filter);
// The next page of the room's list; it reaches the read model, and the front end is told.
base::Task<CoreResult<void>> load_more_room_threads(MatrixCore core, std::string room_id,
                                                    store::ThreadListFilter filter);
// A summary for each root that can be loaded, in the order of the roots; the others are logged
// and left out.
base::Task<CoreResult<std::vector<RoomThreadSummary>>> load_thread_summaries(
    MatrixCore core, std::string room_id, std::vector<std::string> thread_roots);

// --- topics ---

// Sends the thread's topic event (only the root's sender may) and puts the topic into the cache
// and the read model.
base::Task<CoreResult<void>> set_thread_topic(MatrixCore core, std::string room_id,
                                              std::string thread_root, std::string topic);

}  // namespace matrix_core::client

namespace matrix_core::ui_services {

// Only under the core's client lock.
base::Task<CoreResult<void>> paginate_thread_timeline(UiServices& services, std::string room_id,
                                                      std::string thread_root,
                                                      PaginationDirection direction,
                                                      std::uint32_t limit);
// The room's main timeline and thread list stream; for "participated" the list's first pages,
// once per room (a failure is logged and shows as the list's load-more error).
base::Task<CoreResult<void>> ensure_room_thread_list(UiServices& services, std::string room_id,
                                                     store::ThreadListFilter filter);
// Pages of the threads the user took part in: with `reset` up to 3 from the start (until 10 are
// held or the end), replacing the list; else one more page appended.
base::Task<CoreResult<void>> paginate_participated_threads(UiServices& services,
                                                           std::string room_id, bool reset);

}  // namespace matrix_core::ui_services

namespace base::json {

template <>
struct Codec<matrix_core::store::ThreadListFilter>
    : UnitEnum<matrix_core::store::ThreadListFilter> {
  using E = matrix_core::store::ThreadListFilter;
  static constexpr std::string_view name = "ThreadListFilter";
  static constexpr std::array texts = {text(E::All, "all"), text(E::Participated, "participated")};
};
extern template struct UnitEnum<matrix_core::store::ThreadListFilter>;

}  // namespace base::json
