/*
 * Binds three command names to their request and answer types, and gives JSON forms both to the
 * requests and to the core types that hold the list and its paging state. A room and a filter
 * together pick a list: kGetRoomThreads reads it, and kLoadMoreRoomThreads takes the same request
 * but answers nothing, so progress shows in the `pagination` of the list's snapshot. Summaries are
 * asked for separately, by thread root ids.
 */
#pragma once
// The typed contract of the room's thread list commands: the list with its paging state, its
// next page, and the summaries of given thread roots.

#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/read_model/read_model.hpp"

namespace app::commands::thread_list_contract {

struct ThreadListRequest {
  std::string room_id;
  // A request built in C++ without naming a filter asks for all threads.
  matrix_core::store::ThreadListFilter filter = matrix_core::store::ThreadListFilter::All;
};
struct ThreadSummariesRequest {
  // One room for the whole request, so roots from two rooms take two calls.
  std::string room_id;
  std::vector<std::string> thread_root_event_ids;
};

inline constexpr ipc::TypedCommand<ThreadListRequest, matrix_core::store::ThreadListSnapshot>
    kGetRoomThreads{"matrix_get_room_threads"};
// Answers null and not the new page. The caller reads the list again with the same room and filter
// to see the added threads, the end mark or the load error.
inline constexpr ipc::TypedCommand<ThreadListRequest, void> kLoadMoreRoomThreads{
    "matrix_load_more_room_threads"};
inline constexpr ipc::TypedCommand<ThreadSummariesRequest,
                                   std::vector<matrix_core::RoomThreadSummary>>
    kLoadThreadSummaries{"matrix_load_thread_summaries"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetRoomThreads);
  visit(kLoadMoreRoomThreads);
  visit(kLoadThreadSummaries);
}

}  // namespace app::commands::thread_list_contract

namespace base::json {

// Declared before the codec of ThreadListSnapshot, which holds this state as a field, so that the
// specialization is in place before the outer record can need it.
template <>
struct Codec<matrix_core::store::ThreadListPaginationState>
    : Record<matrix_core::store::ThreadListPaginationState> {
  using R = matrix_core::store::ThreadListPaginationState;
  static constexpr std::string_view name = "ThreadListPagination";
  static constexpr auto fields = Fields{
      field("isLoadingMore", &R::is_loading_more),
      field("hasReachedEnd", &R::has_reached_end),
      field("loadMoreError", &R::load_more_error),
  };
};
extern template struct Record<matrix_core::store::ThreadListPaginationState>;

template <>
struct Codec<matrix_core::store::ThreadListSnapshot> : Record<matrix_core::store::ThreadListSnapshot> {
  using R = matrix_core::store::ThreadListSnapshot;
  // The codec's name differs from the C++ type's: ThreadListSnapshot goes by "ThreadListAnswer".
  static constexpr std::string_view name = "ThreadListAnswer";
  static constexpr auto fields = Fields{
      field("threads", &R::threads),
      field("pagination", &R::pagination),
  };
};
extern template struct Record<matrix_core::store::ThreadListSnapshot>;

template <>
struct Codec<app::commands::thread_list_contract::ThreadListRequest>
    : Record<app::commands::thread_list_contract::ThreadListRequest> {
  using R = app::commands::thread_list_contract::ThreadListRequest;
  static constexpr std::string_view name = "ThreadListRequest";
  // The JSON keys are camel case while the members are snake case, so each pair is spelled out by
  // hand.
  static constexpr auto fields = Fields{field("roomId", &R::room_id), field("filter", &R::filter)};
};
extern template struct Record<app::commands::thread_list_contract::ThreadListRequest>;

template <>
struct Codec<app::commands::thread_list_contract::ThreadSummariesRequest>
    : Record<app::commands::thread_list_contract::ThreadSummariesRequest> {
  using R = app::commands::thread_list_contract::ThreadSummariesRequest;
  static constexpr std::string_view name = "ThreadSummariesRequest";
  static constexpr auto fields = Fields{field("roomId", &R::room_id),
                                        field("threadRootEventIds", &R::thread_root_event_ids)};
};
extern template struct Record<app::commands::thread_list_contract::ThreadSummariesRequest>;

}  // namespace base::json
