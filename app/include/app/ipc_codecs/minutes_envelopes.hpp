#pragma once
// The envelopes around the minutes service's answers: a result code beside the payload under
// "data". A call succeeds only when the code is exactly "SUCCESS"; the meeting commands read the
// two-key envelopes, whose payload must be there, and the offline draft client the three-key
// `Envelope`, whose payload and message may be missing.

#include <optional>
#include <string>
#include <string_view>

#include "app/ipc_codecs/minutes_meetings.hpp"
#include "app/ipc_codecs/minutes_results.hpp"
#include "app/ipc_codecs/minutes_share_export.hpp"
#include "app/ipc_codecs/minutes_workflow.hpp"
#include "base/json/codec.hpp"

namespace app::ipc {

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

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::CreateMeetingEnvelope> : Record<app::ipc::CreateMeetingEnvelope> {
  using R = app::ipc::CreateMeetingEnvelope;
  static constexpr std::string_view name = "CreateMeetingEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<app::ipc::CreateMeetingEnvelope>;

template <>
struct Codec<app::ipc::Mp3AudioExportEnvelope> : Record<app::ipc::Mp3AudioExportEnvelope> {
  using R = app::ipc::Mp3AudioExportEnvelope;
  static constexpr std::string_view name = "Mp3AudioExportEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<app::ipc::Mp3AudioExportEnvelope>;

template <>
struct Codec<app::ipc::ArtifactRegenerateEnvelope> : Record<app::ipc::ArtifactRegenerateEnvelope> {
  using R = app::ipc::ArtifactRegenerateEnvelope;
  static constexpr std::string_view name = "ArtifactRegenerateEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<app::ipc::ArtifactRegenerateEnvelope>;

template <>
struct Codec<app::ipc::MinutesWorkflowActionEnvelope>
    : Record<app::ipc::MinutesWorkflowActionEnvelope> {
  using R = app::ipc::MinutesWorkflowActionEnvelope;
  static constexpr std::string_view name = "MinutesWorkflowActionEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
extern template struct Record<app::ipc::MinutesWorkflowActionEnvelope>;

template <class T>
struct Codec<app::ipc::Envelope<T>> : Record<app::ipc::Envelope<T>> {
  using R = app::ipc::Envelope<T>;
  static constexpr std::string_view name = "Envelope";
  static constexpr auto fields = Fields{
      field("code", &R::code),
      field("data", &R::data, defaulted),
      field("message", &R::message, defaulted),
  };
};

}  // namespace base::json
