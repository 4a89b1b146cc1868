// The answers of the room event endpoints the client reads (/messages, /context, /relations,
// /threads) as typed records, and the options of those requests. Events stay raw JSON; an event
// id in an answer is checked where it is used, not here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "mxc/api/direction.hpp"
#include "mxc/types/event.hpp"

namespace mxc::api {

// GET /rooms/{roomId}/messages.
struct MessagesResponse {
  std::vector<Event> chunk;
  std::string start;
  // None when there is nothing more in this direction.
  std::optional<std::string> end;
  std::vector<Event> state;
};

// GET /rooms/{roomId}/context/{eventId}.
struct ContextResponse {
  std::optional<Event> event;
  // Newest first, as the server sends them.
  std::vector<Event> events_before;
  std::vector<Event> events_after;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::vector<Event> state;
};

// GET /rooms/{roomId}/relations/{eventId}[/{relType}[/{eventType}]].
struct RelationsResponse {
  std::vector<Event> chunk;
  std::optional<std::string> next_batch;
  std::optional<std::string> prev_batch;
  std::optional<std::uint64_t> recursion_depth;
};

// GET /rooms/{roomId}/threads: thread roots, newest thread activity first.
struct ThreadsResponse {
  std::vector<Event> chunk;
  std::optional<std::string> next_batch;
};

}  // namespace mxc::api

namespace base::json {

template <>
struct Codec<mxc::api::MessagesResponse> : Record<mxc::api::MessagesResponse> {
  using R = mxc::api::MessagesResponse;
  static constexpr std::string_view name = "MessagesResponse";
  static constexpr auto fields = base::json::Fields{
      field("chunk", &R::chunk),
      field("start", &R::start),
      field("end", &R::end, omit_when_absent),
      field("state", &R::state, defaulted | omit_when_empty),
  };
};
extern template struct Record<mxc::api::MessagesResponse>;

template <>
struct Codec<mxc::api::ContextResponse> : Record<mxc::api::ContextResponse> {
  using R = mxc::api::ContextResponse;
  static constexpr std::string_view name = "ContextResponse";
  static constexpr auto fields = base::json::Fields{
      field("event", &R::event, omit_when_absent),
      field("events_before", &R::events_before, defaulted | omit_when_empty),
      field("events_after", &R::events_after, defaulted | omit_when_empty),
      field("start", &R::start, omit_when_absent),
      field("end", &R::end, omit_when_absent),
      field("state", &R::state, defaulted | omit_when_empty),
  };
};
extern template struct Record<mxc::api::ContextResponse>;

template <>
struct Codec<mxc::api::RelationsResponse> : Record<mxc::api::RelationsResponse> {
  using R = mxc::api::RelationsResponse;
  static constexpr std::string_view name = "RelationsResponse";
  static constexpr auto fields = base::json::Fields{
      field("chunk", &R::chunk),
      field("next_batch", &R::next_batch, omit_when_absent),
      field("prev_batch", &R::prev_batch, omit_when_absent),
      field("recursion_depth", &R::recursion_depth, omit_when_absent | lenient),
  };
};
extern template struct Record<mxc::api::RelationsResponse>;

template <>
struct Codec<mxc::api::ThreadsResponse> : Record<mxc::api::ThreadsResponse> {
  using R = mxc::api::ThreadsResponse;
  static constexpr std::string_view name = "ThreadsResponse";
  static constexpr auto fields = base::json::Fields{
      field("chunk", &R::chunk),
      field("next_batch", &R::next_batch, omit_when_absent),
  };
};
extern template struct Record<mxc::api::ThreadsResponse>;

}  // namespace base::json
