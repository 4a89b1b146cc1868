/*
 * Gives each thread list command its argument and answer types, and the JSON codecs for the
 * records declared here and for two core types. Room lists are read as snapshots and grow through
 * a separate paging command, while the saved lists are read and replaced as whole content records.
 * Summaries of saved threads are loaded by their own commands, since those threads may be missing
 * from the lists held. A caller takes the ids from a saved list, groups them by room and asks for
 * the summaries room by room.
 */
#pragma once
// The typed contract of the room's thread list commands: the list with its paging state, its
// next page, and the summaries of given thread roots; and of the account's saved threads (the
// archived and starred lists) and one thread's summary.

#include <optional>
#include <string>
#include <vector>

#include "app/commands/timeline/timeline_contract.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/read_model/read_model.hpp"

namespace app::commands::thread_list_contract {

struct ThreadListRequest {
  std::string room_id;
  // Part of what names the list: paging with another filter than the one used for reading concerns
  // another list.
  matrix_core::store::ThreadListFilter filter = matrix_core::store::ThreadListFilter::All;
};
// Shared by the three summary loaders that take several roots, for room lists, archived and
// starred threads alike. It has room for one room id only, so saved threads spread over three
// rooms take three requests.
struct ThreadSummariesRequest {
  std::string room_id;
  std::vector<std::string> thread_root_event_ids;
};
// A wrapper with one field, so that the setter's argument is {"content": ...}. The getter answers
// the same content bare, without the wrapper.
struct ArchivedThreadsRequest {
  matrix_core::ArchivedThreadsContent content;
};
struct StarredThreadsRequest {
  matrix_core::StarredThreadsContent content;
};

inline constexpr ipc::TypedCommand<ThreadListRequest, matrix_core::store::ThreadListSnapshot>
    kGetRoomThreads{"matrix_get_room_threads"};
// Answers null once done; the threads it brought in, and the paging state after it, are read
// through kGetRoomThreads.
inline constexpr ipc::TypedCommand<ThreadListRequest, void> kLoadMoreRoomThreads{
    "matrix_load_more_room_threads"};
inline constexpr ipc::TypedCommand<ThreadSummariesRequest,
                                   std::vector<matrix_core::RoomThreadSummary>>
    kLoadThreadSummaries{"matrix_load_thread_summaries"};
// Null when the read model holds no such thread.
inline constexpr ipc::TypedCommand<timeline_contract::ThreadRequest,
                                   std::optional<matrix_core::RoomThreadSummary>>
    kGetThreadSummary{"matrix_get_thread_summary"};
// Both lists are answered in their cleaned form.
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::ArchivedThreadsContent>
    kGetArchivedThreads{"matrix_get_archived_threads"};
// Replaces the list whole: an entry left out of `content` is dropped. To add one thread, a caller
// reads the list, adds to it and sends everything back.
inline constexpr ipc::TypedCommand<ArchivedThreadsRequest, void> kSetArchivedThreads{
    "matrix_set_archived_threads"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::StarredThreadsContent>
    kGetStarredThreads{"matrix_get_starred_threads"};
// The same whole replacement as for the archived list. The two lists are separate records, so
// writing one does not carry the other.
inline constexpr ipc::TypedCommand<StarredThreadsRequest, void> kSetStarredThreads{
    "matrix_set_starred_threads"};
// The summaries of saved threads, which need not be in any thread list the account holds.
inline constexpr ipc::TypedCommand<ThreadSummariesRequest,
                                   std::vector<matrix_core::RoomThreadSummary>>
    kLoadArchivedThreadSummaries{"matrix_load_archived_thread_summaries"};
// Takes and answers the same types as its archived twin; only the command name tells them apart,
// so swapping the two constants would still compile.
inline constexpr ipc::TypedCommand<ThreadSummariesRequest,
                                   std::vector<matrix_core::RoomThreadSummary>>
    kLoadStarredThreadSummaries{"matrix_load_starred_thread_summaries"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // A command declared above but not visited here is missing for whatever is built from this walk.
  // `visit` is reused for each call, so it is passed on as an lvalue and must accept several
  // TypedCommand types.
  visit(kGetRoomThreads);
  visit(kLoadMoreRoomThreads);
  visit(kLoadThreadSummaries);
  visit(kGetThreadSummary);
  visit(kGetArchivedThreads);
  visit(kSetArchivedThreads);
  visit(kGetStarredThreads);
  visit(kSetStarredThreads);
  visit(kLoadArchivedThreadSummaries);
  visit(kLoadStarredThreadSummaries);
}

}  // namespace app::commands::thread_list_contract

namespace base::json {

// Gives a core type its JSON form. It stands ahead of the snapshot's codec because the snapshot
// contains it, and a specialization has to be declared before its first implicit instantiation.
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
  static constexpr std::string_view name = "ThreadListAnswer";
  // Only these two members are listed for the front end; a member added to the core's snapshot
  // needs a `field` here to take part.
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
  static constexpr auto fields = Fields{field("roomId", &R::room_id), field("filter", &R::filter)};
};
extern template struct Record<app::commands::thread_list_contract::ThreadListRequest>;

template <>
struct Codec<app::commands::thread_list_contract::ThreadSummariesRequest>
    : Record<app::commands::thread_list_contract::ThreadSummariesRequest> {
  using R = app::commands::thread_list_contract::ThreadSummariesRequest;
  static constexpr std::string_view name = "ThreadSummariesRequest";
  // `threadRootEventIds` is a list even for a single thread; one thread's summary has a command of
  // its own that takes ThreadRequest.
  static constexpr auto fields = Fields{field("roomId", &R::room_id),
                                        field("threadRootEventIds", &R::thread_root_event_ids)};
};
extern template struct Record<app::commands::thread_list_contract::ThreadSummariesRequest>;

template <>
struct Codec<app::commands::thread_list_contract::ArchivedThreadsRequest>
    : Record<app::commands::thread_list_contract::ArchivedThreadsRequest> {
  using R = app::commands::thread_list_contract::ArchivedThreadsRequest;
  static constexpr std::string_view name = "ArchivedThreadsRequest";
  // The content's own JSON form is left to the codec of ArchivedThreadsContent; this record adds
  // the outer "content" key and nothing more.
  static constexpr auto fields = Fields{field("content", &R::content)};
};
extern template struct Record<app::commands::thread_list_contract::ArchivedThreadsRequest>;

template <>
struct Codec<app::commands::thread_list_contract::StarredThreadsRequest>
    : Record<app::commands::thread_list_contract::StarredThreadsRequest> {
  using R = app::commands::thread_list_contract::StarredThreadsRequest;
  static constexpr std::string_view name = "StarredThreadsRequest";
  static constexpr auto fields = Fields{field("content", &R::content)};
};
extern template struct Record<app::commands::thread_list_contract::StarredThreadsRequest>;

}  // namespace base::json
