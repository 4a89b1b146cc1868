// The message search service's answer and its hits, and the media items whose local copies the
// front end asks for after a search. Read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core::message_search {

// Each member is optional, so a media object that gives only its url still reads, and an unknown
// size stays distinct from a size of 0.
struct RoomMessageSearchMedia {
  std::optional<std::string> url;
  std::optional<std::string> thumbnail_url;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> duration_ms;
};

struct SearchServiceResult {
  std::string event_id;
  std::string sender;
  // The 0 only fills a default-constructed hit; it does not make the key optional, since the codec
  // below lists originServerTs without the defaulted mark.
  std::int64_t origin_server_ts = 0;
  std::string body;
  std::optional<std::string> msgtype;
  std::optional<std::string> filename;
  std::optional<std::string> mimetype;
  // None when the hit has no media key, which differs from a present but empty media object: that
  // one gives a record whose members are all none.
  std::optional<RoomMessageSearchMedia> media;
};

// The whole answer of a room message search; none of its keys is required.
struct SearchServiceResponse {
  std::vector<SearchServiceResult> results;
  std::optional<std::string> next_cursor;
  // A missing key reads as false, so an answer that says nothing about it counts as server search
  // being available.
  bool server_search_unavailable = false;
};

struct CachedSearchMediaItem {
  std::string mxc_uri;
  std::int64_t created_at_ms = 0;
  std::optional<std::string> mimetype;
  std::optional<std::string> filename;
};

// The "request" argument of the cached-media lookup.
struct CachedSearchMediaRequest {
  std::vector<CachedSearchMediaItem> items;
};

}  // namespace matrix_core::message_search

namespace base::json {

// Pairs each JSON key with the member it fills. The keys are camelCase while the members are
// snake_case, so thumbnail_url travels as "thumbnailUrl"; a new member also needs an entry here to
// be carried.
template <>
struct Codec<matrix_core::message_search::RoomMessageSearchMedia>
    : Record<matrix_core::message_search::RoomMessageSearchMedia> {
  using R = matrix_core::message_search::RoomMessageSearchMedia;
  static constexpr std::string_view name = "RoomMessageSearchMedia";
  static constexpr auto fields = Fields{
      field("url", &R::url, defaulted),       field("thumbnailUrl", &R::thumbnail_url, defaulted),
      field("size", &R::size, defaulted),     field("width", &R::width, defaulted),
      field("height", &R::height, defaulted), field("durationMs", &R::duration_ms, defaulted),
  };
};
// Keeps including files from instantiating these members themselves; one source file must hold the
// matching explicit instantiation, or the link fails.
extern template struct Record<matrix_core::message_search::RoomMessageSearchMedia>;

template <>
struct Codec<matrix_core::message_search::SearchServiceResult>
    : Record<matrix_core::message_search::SearchServiceResult> {
  using R = matrix_core::message_search::SearchServiceResult;
  static constexpr std::string_view name = "SearchServiceResult";
  // The first four keys identify and show a hit and carry no defaulted mark, so they must be
  // present; the last four may be left out.
  static constexpr auto fields = Fields{
      field("eventId", &R::event_id),
      field("sender", &R::sender),
      field("originServerTs", &R::origin_server_ts),
      field("body", &R::body),
      field("msgtype", &R::msgtype, defaulted),
      field("filename", &R::filename, defaulted),
      field("mimetype", &R::mimetype, defaulted),
      field("media", &R::media, defaulted),
  };
};
extern template struct Record<matrix_core::message_search::SearchServiceResult>;

template <>
struct Codec<matrix_core::message_search::SearchServiceResponse>
    : Record<matrix_core::message_search::SearchServiceResponse> {
  using R = matrix_core::message_search::SearchServiceResponse;
  static constexpr std::string_view name = "SearchServiceResponse";
  // With all three marked defaulted, an answer of {} reads as no results, no cursor and
  // serverSearchUnavailable false.
  static constexpr auto fields = Fields{
      field("results", &R::results, defaulted),
      field("nextCursor", &R::next_cursor, defaulted),
      field("serverSearchUnavailable", &R::server_search_unavailable, defaulted),
  };
};
extern template struct Record<matrix_core::message_search::SearchServiceResponse>;

template <>
struct Codec<matrix_core::message_search::CachedSearchMediaItem>
    : Record<matrix_core::message_search::CachedSearchMediaItem> {
  using R = matrix_core::message_search::CachedSearchMediaItem;
  static constexpr std::string_view name = "CachedSearchMediaItem";
  // The URI and its time are required of the front end, while the type and file name may be
  // missing.
  static constexpr auto fields = Fields{
      field("mxcUri", &R::mxc_uri),
      field("createdAtMs", &R::created_at_ms),
      field("mimetype", &R::mimetype, defaulted),
      field("filename", &R::filename, defaulted),
  };
};
extern template struct Record<matrix_core::message_search::CachedSearchMediaItem>;

template <>
struct Codec<matrix_core::message_search::CachedSearchMediaRequest>
    : Record<matrix_core::message_search::CachedSearchMediaRequest> {
  using R = matrix_core::message_search::CachedSearchMediaRequest;
  static constexpr std::string_view name = "CachedSearchMediaRequest";
  // Not defaulted, unlike the results of a search answer: {"items":[]} is a valid empty request,
  // but {} is not.
  static constexpr auto fields = Fields{field("items", &R::items)};
};
extern template struct Record<matrix_core::message_search::CachedSearchMediaRequest>;

}  // namespace base::json
