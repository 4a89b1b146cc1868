#pragma once
// The grant of a realtime transcription session by the minutes service, and the refreshed
// WebSocket address of a running session. Both are read only.

#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace app::ipc {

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

}  // namespace app::ipc

namespace base::json {

// The array form carries all four values, a null source included.
template <>
struct Codec<app::ipc::RealtimeSessionData> : Record<app::ipc::RealtimeSessionData> {
  using R = app::ipc::RealtimeSessionData;
  static constexpr std::string_view name = "RealtimeSessionData";
  static constexpr auto fields = Fields{
      field("sessionId", &R::session_id),
      field("meetingId", &R::meeting_id),
      field("wsUrl", &R::ws_url),
      field("source", &R::source),
  };
};
extern template struct Record<app::ipc::RealtimeSessionData>;

template <>
struct Codec<app::ipc::RealtimeWsTokenData> : Record<app::ipc::RealtimeWsTokenData> {
  using R = app::ipc::RealtimeWsTokenData;
  static constexpr std::string_view name = "RealtimeWsTokenData";
  static constexpr auto fields = Fields{field("wsUrl", &R::ws_url)};
};
extern template struct Record<app::ipc::RealtimeWsTokenData>;

}  // namespace base::json
