#pragma once
// The envelopes around the minutes service's answers: a result code beside the payload under
// "data". A call succeeds only when the code is exactly "SUCCESS"; the meeting commands read the
// two-key envelopes, whose payload must be there, and the offline draft client the three-key
// `Envelope`, whose payload and message may be missing.

#include <optional>
#include <string>
#include <string_view>

#include "minutes/records/minutes_meetings.hpp"
#include "minutes/records/minutes_results.hpp"
#include "minutes/records/minutes_share_export.hpp"
#include "minutes/records/minutes_workflow.hpp"
#include "base/json/codec.hpp"

namespace minutes::records {

inline constexpr std::string_view kMinutesSuccessCode = "SUCCESS";

struct CreateMeetingEnvelope {
  std::string code;
  MinutesMeetingSummary data;
};

struct Mp3AudioExportEnvelope {
  std::string code;
  Mp3AudioExport data;
};

struct ArtifactRegenerateEnvelope {
  std::string code;
  MinutesArtifactRegenerateResult data;
};

struct MinutesWorkflowActionEnvelope {
  std::string code;
  MinutesWorkflowActionData data;
};

// The offline draft API's answer; T is the payload of the call.
template <class T>
struct Envelope {
  std::string code;
  std::optional<T> data;
  std::optional<std::string> message;
};

template <class E>
bool is_minutes_success(const E& envelope) {
  return envelope.code == kMinutesSuccessCode;
}

}  // namespace minutes::records

namespace base::json {

template <>
struct Codec<minutes::records::CreateMeetingEnvelope> : Record<minutes::records::CreateMeetingEnvelope> {
  using R = minutes::records::CreateMeetingEnvelope;
  static constexpr std::string_view name = "CreateMeetingEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<minutes::records::CreateMeetingEnvelope>;

template <>
struct Codec<minutes::records::Mp3AudioExportEnvelope> : Record<minutes::records::Mp3AudioExportEnvelope> {
  using R = minutes::records::Mp3AudioExportEnvelope;
  static constexpr std::string_view name = "Mp3AudioExportEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<minutes::records::Mp3AudioExportEnvelope>;

template <>
struct Codec<minutes::records::ArtifactRegenerateEnvelope> : Record<minutes::records::ArtifactRegenerateEnvelope> {
  using R = minutes::records::ArtifactRegenerateEnvelope;
  static constexpr std::string_view name = "ArtifactRegenerateEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<minutes::records::ArtifactRegenerateEnvelope>;

template <>
struct Codec<minutes::records::MinutesWorkflowActionEnvelope>
    : Record<minutes::records::MinutesWorkflowActionEnvelope> {
  using R = minutes::records::MinutesWorkflowActionEnvelope;
  static constexpr std::string_view name = "MinutesWorkflowActionEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<minutes::records::MinutesWorkflowActionEnvelope>;

template <class T>
struct Codec<minutes::records::Envelope<T>> : Record<minutes::records::Envelope<T>> {
  using R = minutes::records::Envelope<T>;
  static constexpr std::string_view name = "Envelope";
  static constexpr auto fields = Fields{
      field("code", &R::code),
      field("data", &R::data, defaulted),
      field("message", &R::message, defaulted),
  };
};

}  // namespace base::json
