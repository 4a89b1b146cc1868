#pragma once
// The grant of a realtime transcription session by the minutes service, and the refreshed
// WebSocket address of a running session. Both are read only.

#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace minutes::records {

struct RealtimeSessionData {
  std::string session_id;
  std::string meeting_id;
  std::string ws_url;
  std::optional<matrix_core::TranscriptSource> source;
};

// Replaces the session's WebSocket address as a whole.
struct RealtimeWsTokenData {
  std::string ws_url;
};

}  // namespace minutes::records

namespace base::json {

// The array form carries all four values, a null source included.
template <>
struct Codec<minutes::records::RealtimeSessionData> : Record<minutes::records::RealtimeSessionData> {
  using R = minutes::records::RealtimeSessionData;
  static constexpr std::string_view name = "RealtimeSessionData";
  static constexpr auto fields = Fields{
      field("sessionId", &R::session_id),
      field("meetingId", &R::meeting_id),
      field("wsUrl", &R::ws_url),
      field("source", &R::source),
  };
};
extern template struct Record<minutes::records::RealtimeSessionData>;

template <>
struct Codec<minutes::records::RealtimeWsTokenData> : Record<minutes::records::RealtimeWsTokenData> {
  using R = minutes::records::RealtimeWsTokenData;
  static constexpr std::string_view name = "RealtimeWsTokenData";
  static constexpr auto fields = Fields{field("wsUrl", &R::ws_url)};
};
extern template struct Record<minutes::records::RealtimeWsTokenData>;

}  // namespace base::json
