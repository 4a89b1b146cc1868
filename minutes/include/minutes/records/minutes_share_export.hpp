#pragma once
// The shareable link of a meeting summary and the state of a server-side MP3 export of a
// meeting's audio, as the minutes service answers them.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"

namespace minutes::records {

// Also the result of sharing a meeting summary, with the same two keys.
struct MinutesMeetingShare {
  std::string url;
  std::string expires_at;
};

// Read only; `status` is read as any text and judged by the download.
struct Mp3AudioExport {
  std::string export_id;
  std::string status;
  std::optional<std::uint64_t> retry_after_ms;
};

}  // namespace minutes::records

namespace base::json {

template <>
struct Codec<minutes::records::MinutesMeetingShare> : Record<minutes::records::MinutesMeetingShare> {
  using R = minutes::records::MinutesMeetingShare;
  static constexpr std::string_view name = "MinutesMeetingShare";
  static constexpr auto fields = Fields{
      field("url", &R::url),
      field("expiresAt", &R::expires_at),
  };
};
extern template struct Record<minutes::records::MinutesMeetingShare>;

// The array form carries all three values, a null delay included.
template <>
struct Codec<minutes::records::Mp3AudioExport> : Record<minutes::records::Mp3AudioExport> {
  using R = minutes::records::Mp3AudioExport;
  static constexpr std::string_view name = "Mp3AudioExport";
  static constexpr auto fields = Fields{
      field("exportId", &R::export_id),
      field("status", &R::status),
      field("retryAfterMs", &R::retry_after_ms),
  };
};
extern template struct Record<minutes::records::Mp3AudioExport>;

}  // namespace base::json
