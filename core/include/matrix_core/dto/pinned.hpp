// The per-user lists kept in global account data: pinned rooms, starred threads and archived
// threads. The front end sets them as command arguments and gets them back; the stored contents
// are read with the same rules.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

struct PinnedRoomEntry {
  std::string room_id;
  std::int64_t pinned_at = 0;
  std::int64_t position = 0;
};

struct PinnedRoomsContent {
  // From version 2 on, "position" is authoritative.
  std::uint8_t order_version = 0;
  std::vector<PinnedRoomEntry> rooms;
};

inline constexpr std::uint8_t kPinnedRoomsOrderVersion = 2;

struct StarredThreadEntry {
  std::string room_id;
  std::string thread_id;
  std::optional<std::string> title;
  std::int64_t starred_at = 0;
};

struct StarredThreadsContent {
  std::vector<StarredThreadEntry> threads;
};

// The archived threads of one room; `archived_days[i]` is the day (since the Unix epoch) thread i
// was archived on, and a thread without a day there counts as day 0.
struct ArchivedRoomThreads {
  std::string room_id;
  std::vector<std::string> thread_ids;
  std::vector<std::uint32_t> archived_days;
};

struct ArchivedThreadsContent {
  std::vector<ArchivedRoomThreads> rooms;
};

// Brings a content of an older ordering version to version 2: entries ordered by "pinnedAt",
// newest first (equal ones keep their order), numbered 0, 1, 2, ... Returns whether it changed
// anything, so that the caller knows to store it back.
bool migrate_pinned_rooms(PinnedRoomsContent& content);

// Readers of the stored account-data contents. No stored content gives the empty list; a content
// that is there but does not read is an error, so that a caller never mistakes it for an empty
// list and overwrites what the user has.
std::expected<PinnedRoomsContent, base::json::Error> pinned_rooms_from_account_data(
    const base::json::Value* content);
std::expected<StarredThreadsContent, base::json::Error> starred_threads_from_account_data(
    const base::json::Value* content);
std::expected<ArchivedThreadsContent, base::json::Error> archived_threads_from_account_data(
    const base::json::Value* content);

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::PinnedRoomEntry> : Record<matrix_core::PinnedRoomEntry> {
  using R = matrix_core::PinnedRoomEntry;
  static constexpr std::string_view name = "PinnedRoomEntry";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("pinnedAt", &R::pinned_at),
      field("position", &R::position, defaulted),
  };
};
extern template struct Record<matrix_core::PinnedRoomEntry>;

template <>
struct Codec<matrix_core::PinnedRoomsContent> : Record<matrix_core::PinnedRoomsContent> {
  using R = matrix_core::PinnedRoomsContent;
  static constexpr std::string_view name = "PinnedRoomsContent";
  static constexpr auto fields = Fields{
      field("orderVersion", &R::order_version, defaulted),
      field("rooms", &R::rooms, defaulted),
  };
};
extern template struct Record<matrix_core::PinnedRoomsContent>;

template <>
struct Codec<matrix_core::StarredThreadEntry> : Record<matrix_core::StarredThreadEntry> {
  using R = matrix_core::StarredThreadEntry;
  static constexpr std::string_view name = "StarredThreadEntry";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadId", &R::thread_id),
      field("title", &R::title),
      field("starredAt", &R::starred_at),
  };
};
extern template struct Record<matrix_core::StarredThreadEntry>;

template <>
struct Codec<matrix_core::StarredThreadsContent> : Record<matrix_core::StarredThreadsContent> {
  using R = matrix_core::StarredThreadsContent;
  static constexpr std::string_view name = "StarredThreadsContent";
  static constexpr auto fields = Fields{field("threads", &R::threads, defaulted)};
};
extern template struct Record<matrix_core::StarredThreadsContent>;

template <>
struct Codec<matrix_core::ArchivedRoomThreads> : Record<matrix_core::ArchivedRoomThreads> {
  using R = matrix_core::ArchivedRoomThreads;
  static constexpr std::string_view name = "ArchivedRoomThreads";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadIds", &R::thread_ids, defaulted),
      field("archivedDays", &R::archived_days, defaulted),
  };
};
extern template struct Record<matrix_core::ArchivedRoomThreads>;

template <>
struct Codec<matrix_core::ArchivedThreadsContent> : Record<matrix_core::ArchivedThreadsContent> {
  using R = matrix_core::ArchivedThreadsContent;
  static constexpr std::string_view name = "ArchivedThreadsContent";
  static constexpr auto fields = Fields{field("rooms", &R::rooms, defaulted)};
};
extern template struct Record<matrix_core::ArchivedThreadsContent>;

}  // namespace base::json
