// Searching the messages of one room through the homeserver's message search service (an endpoint
// beside the Matrix API, reached with the account's access token). Encrypted rooms are never sent
// to it: the server cannot read them. Every page stands alone; the cursor is the server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/message_search/search_records.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::message_search {

// The command's request: one message type and one sender at most.
struct RoomMessageSearchRequest {
  std::string room_id;
  std::string query;
  std::optional<std::string> cursor;
  std::uint32_t limit = 0;
  std::optional<std::string> msgtype;
  std::optional<std::string> sender;
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> before;
};

struct RoomMessageSearchResult {
  std::string event_id;
  std::string sender;
  std::optional<std::string> sender_display_name;
  // A file of the account's media store.
  std::optional<std::string> sender_avatar_url;
  std::int64_t origin_server_ts = 0;
  std::string body;
  std::optional<std::string> msgtype;
  std::optional<std::string> filename;
  std::optional<std::string> mimetype;
  std::optional<RoomMessageSearchMedia> media;
};

struct RoomMessageSearchPage {
  std::vector<RoomMessageSearchResult> results;
  std::optional<std::string> next_cursor;
  // The server cannot search the room (an encrypted room, or the service says so).
  bool server_search_unavailable = false;
  // Always false in the pages of the search service.
  bool search_service_unavailable = false;
};

// Pages hold 1 to 50 results.
inline constexpr std::uint32_t kMaxSearchPage = 50;
std::uint32_t search_page_size(std::uint32_t limit);

struct SearchFilter {
  std::optional<std::vector<std::string>> msgtypes;
  std::optional<std::vector<std::string>> senders;
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> before;
};

// POST api/v1/rooms/{roomId}/search with the query, the page size, "order" "recent" and the
// cursor and filters that are set. Fails with the path rule's error.
CoreResult<AuthedCustomRequest> search_service_request(std::string_view room_id,
                                                       std::string_view query,
                                                       const std::optional<std::string>& cursor,
                                                       std::uint32_t limit,
                                                       const SearchFilter& filter);

// A hit of the service whose event id is valid, waiting for its sender's profile.
struct PendingSearchResult {
  mxc::EventId event_id;
  SearchServiceResult hit;
};

// The hits in their order, each with the display name and avatar of its sender's profile (none
// when the sender has no profile or the profile lacks them).
std::vector<RoomMessageSearchResult> into_search_results(
    std::vector<PendingSearchResult> pending,
    const std::unordered_map<std::string, media::SenderProfile>& profiles);

// The error of an answer outside 200 to 299: by the service's "errcode" first, then by status.
CoreError map_search_service_error(std::uint16_t status, std::string_view body);

// One page of the room's messages that match.
base::Task<CoreResult<RoomMessageSearchPage>> search_search_service(
    MatrixCore core, RoomMessageSearchRequest request);

}  // namespace matrix_core::message_search

namespace base::json {

template <>
struct Codec<matrix_core::message_search::RoomMessageSearchRequest>
    : Record<matrix_core::message_search::RoomMessageSearchRequest> {
  using R = matrix_core::message_search::RoomMessageSearchRequest;
  static constexpr std::string_view name = "RoomMessageSearchRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("query", &R::query),
      field("cursor", &R::cursor, defaulted),
      field("limit", &R::limit),
      field("msgtype", &R::msgtype, defaulted),
      field("sender", &R::sender, defaulted),
      field("after", &R::after, defaulted),
      field("before", &R::before, defaulted),
  };
};
extern template struct Record<matrix_core::message_search::RoomMessageSearchRequest>;

template <>
struct Codec<matrix_core::message_search::RoomMessageSearchResult>
    : Record<matrix_core::message_search::RoomMessageSearchResult> {
  using R = matrix_core::message_search::RoomMessageSearchResult;
  static constexpr std::string_view name = "RoomMessageSearchResult";
  static constexpr auto fields = Fields{
      field("eventId", &R::event_id),
      field("sender", &R::sender),
      field("senderDisplayName", &R::sender_display_name, defaulted),
      field("senderAvatarUrl", &R::sender_avatar_url, defaulted),
      field("originServerTs", &R::origin_server_ts),
      field("body", &R::body),
      field("msgtype", &R::msgtype, defaulted),
      field("filename", &R::filename, defaulted),
      field("mimetype", &R::mimetype, defaulted),
      field("media", &R::media, defaulted),
  };
};
extern template struct Record<matrix_core::message_search::RoomMessageSearchResult>;

template <>
struct Codec<matrix_core::message_search::RoomMessageSearchPage>
    : Record<matrix_core::message_search::RoomMessageSearchPage> {
  using R = matrix_core::message_search::RoomMessageSearchPage;
  static constexpr std::string_view name = "RoomMessageSearchPage";
  static constexpr auto fields = Fields{
      field("results", &R::results),
      field("nextCursor", &R::next_cursor, defaulted),
      field("serverSearchUnavailable", &R::server_search_unavailable),
      field("searchServiceUnavailable", &R::search_service_unavailable),
  };
};
extern template struct Record<matrix_core::message_search::RoomMessageSearchPage>;

}  // namespace base::json
