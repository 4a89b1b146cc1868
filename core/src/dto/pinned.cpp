/*
 * Reads pinned, starred and archived lists from account data and brings old pinned orderings up to
 * date. The three readers share one template that decodes the content or supplies a default.
 * Migration is a separate step: pinned_rooms_from_account_data does not run it.
 */
#include "matrix_core/dto/pinned.hpp"

#include <algorithm>

namespace matrix_core {
namespace {

template <class T>
std::expected<T, base::json::Error> from_account_data(const base::json::Value* content) {
  // Absent content counts as a default-constructed T, not as an error; errors come from from_value
  // alone.
  if (content == nullptr) return T{};
  return base::json::from_value<T>(*content);
}

}  // namespace

bool migrate_pinned_rooms(PinnedRoomsContent& content) {
  if (content.order_version >= kPinnedRoomsOrderVersion) return false;
  // The largest pinned_at comes first: 10, 30, 20 becomes 30, 20, 10 with positions 0, 1, 2. The
  // stable sort keeps the stored order for equal values.
  std::stable_sort(
      content.rooms.begin(), content.rooms.end(),
      [](const PinnedRoomEntry& a, const PinnedRoomEntry& b) { return a.pinned_at > b.pinned_at; });
  for (std::size_t k = 0; k < content.rooms.size(); ++k) {
    content.rooms[k].position = static_cast<std::int64_t>(k);
  }
  // Marks the content as migrated, so a second call returns false and leaves the positions alone.
  content.order_version = kPinnedRoomsOrderVersion;
  return true;
}

std::expected<PinnedRoomsContent, base::json::Error> pinned_rooms_from_account_data(
    const base::json::Value* content) {
  return from_account_data<PinnedRoomsContent>(content);
}

std::expected<StarredThreadsContent, base::json::Error> starred_threads_from_account_data(
    const base::json::Value* content) {
  return from_account_data<StarredThreadsContent>(content);
}

std::expected<ArchivedThreadsContent, base::json::Error> archived_threads_from_account_data(
    const base::json::Value* content) {
  return from_account_data<ArchivedThreadsContent>(content);
}

}  // namespace matrix_core

// The codecs declared in pinned.hpp, generated once, here.
template struct base::json::Record<matrix_core::PinnedRoomEntry>;
template struct base::json::Record<matrix_core::PinnedRoomsContent>;
template struct base::json::Record<matrix_core::StarredThreadEntry>;
template struct base::json::Record<matrix_core::StarredThreadsContent>;
template struct base::json::Record<matrix_core::ArchivedRoomThreads>;
template struct base::json::Record<matrix_core::ArchivedThreadsContent>;
