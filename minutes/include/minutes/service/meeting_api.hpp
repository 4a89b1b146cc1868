#pragma once
// The road of every request on one meeting of the minutes service ("native/v1/meetings/..."):
// the current Minutes Native session, the path resolved against its backend, one bearer request
// on a fresh client with the command's own time limit, the status check, then the envelope
// {"code","data"} read and accepted only when its code is exactly "SUCCESS" and the command's
// echo checks hold. Nothing is retried and nothing is kept.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "minutes/service/minutes_errors.hpp"
#include "minutes/service/minutes_session.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"

namespace minutes {

template <class T>
using MeetingResult = std::expected<T, MinutesCommandError>;

// The refusal of an identifier argument: "invalid argument: invalid Minutes {name}".
MinutesCommandError invalid_identifier_error(std::string_view name);
// Nothing when `value` keeps to the identifier rule, else its refusal.
std::optional<MinutesCommandError> check_identifier(std::string_view value, std::string_view name);

// A fresh version 4 UUID, lower-case and hyphenated.
std::string new_command_id();

struct MeetingApiRequest {
  std::string method;
  // Relative to the backend, with its query when it has one.
  std::string path;
  std::optional<std::string> body;
  std::chrono::seconds limit{8};
  // Names the step in transport errors and in the refusal's log record.
  std::string_view operation;
  // The request only reads, whatever its method: it may go again when its connection dies
  // unanswered.
  bool read_only = false;
  // The command's decode text ("parse ..."): an answer whose 2xx head came but whose body broke
  // off (the time limit striking while it is read included) fails with it, not as a network
  // failure. Empty: such a failure stays a network failure.
  std::string decode_label{};
  // Only the status counts: a 2xx head is the whole answer, and a body that breaks off after it is
  // no failure (the answer is then empty).
  bool status_only = false;
  // Every try is sent afresh (a new command id, the service's state read before it): a change that
  // met its time limit unanswered is a network failure to try again, not an unknown outcome.
  bool tried_afresh = false;
};

// The answer's body, read whole, when its status is 2xx.
base::Task<MeetingResult<std::string>> send_meeting_request(MinutesSessionContext context,
                                                            MeetingApiRequest request);
// The same under a session the caller holds already.
base::Task<MeetingResult<std::string>> send_meeting_request_with(MinutesSessionContext context,
                                                                 MinutesNativeSession session,
                                                                 MeetingApiRequest request);

namespace records {
struct MinutesMeetingSummary;
struct MinutesMeetingSnapshotResult;
struct AbandonedMeetingResult;
struct DeletedMeetingResult;
struct MeetingsData;
struct MinutesMeetingDetail;
struct MinutesMeetingShare;
struct MinutesMeetingInsight;
struct MinutesLiveSummaryResult;
struct UpdateMeetingContextData;
struct UpdateSpeakerOverridesData;
struct MinutesMeetingActionItemUpdateResult;
struct MinutesArtifactRegenerateResult;
struct MinutesWorkflowActionData;
struct MinutesAudioPreviewData;
struct RealtimeSessionData;
struct RealtimeWsTokenData;
struct WebTicketData;
struct WebRedeemData;
struct WebMeData;
struct ExchangeData;
struct CurrentSessionData;
struct Mp3AudioExport;
}  // namespace records

// The envelope {"code","data"} around a command's answer.
template <class T>
struct MeetingEnvelope {
  std::string code;
  T data;
};

// The envelope's name in decoding errors ("expected struct CreateMeetingEnvelope"): each answer's
// own, by what it carries.
template <class T>
inline constexpr std::string_view kMeetingEnvelopeName = "MeetingEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesMeetingSummary> = "CreateMeetingEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesMeetingSnapshotResult> = "SaveMeetingSnapshotEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::AbandonedMeetingResult> = "AbandonedMeetingEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::DeletedMeetingResult> = "DeletedMeetingEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MeetingsData> = "MeetingsEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesMeetingDetail> = "MeetingDetailEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesMeetingShare> = "MeetingShareEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesMeetingInsight> = "InsightEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesLiveSummaryResult> = "LiveSummaryEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::UpdateMeetingContextData> = "UpdateMeetingContextEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::UpdateSpeakerOverridesData> = "UpdateSpeakerOverridesEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesMeetingActionItemUpdateResult> = "UpdateMeetingActionItemEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesArtifactRegenerateResult> = "ArtifactRegenerateEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesWorkflowActionData> = "MinutesWorkflowActionEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::MinutesAudioPreviewData> = "MinutesAudioPreviewEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::RealtimeSessionData> = "RealtimeSessionEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::RealtimeWsTokenData> = "RealtimeWsTokenEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::WebTicketData> = "WebTicketEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::WebRedeemData> = "WebRedeemEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::WebMeData> = "WebMeEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::ExchangeData> = "ExchangeEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::CurrentSessionData> = "CurrentSessionEnvelope";
template <>
inline constexpr std::string_view kMeetingEnvelopeName<records::Mp3AudioExport> = "Mp3AudioExportEnvelope";


// How an answer of the meeting requests is read: at most 127 arrays and objects open at once,
// counted from the envelope (one more fails with "recursion limit exceeded").
inline constexpr base::json::ReadOptions kMeetingAnswerReadOptions{.max_depth = 127};

// Reads the envelope ("parse ...: {}" with `parse_label` when it cannot be read) and accepts it
// when its code is "SUCCESS" and `accept` holds for its data (`invalid_text` otherwise).
template <class T, class Accept>
MeetingResult<T> read_meeting_answer(std::string_view body, std::string_view parse_label,
                                     std::string_view invalid_text, Accept accept) {
  auto envelope = base::json::read<MeetingEnvelope<T>>(body, kMeetingAnswerReadOptions);
  if (!envelope) {
    return std::unexpected(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE", std::string(parse_label) + ": " + envelope.error().message));
  }
  if (envelope->code != "SUCCESS" || !accept(envelope->data)) {
    return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", std::string(invalid_text)));
  }
  return std::move(envelope->data);
}

}  // namespace minutes

namespace base::json {
template <class T>
struct Codec<minutes::MeetingEnvelope<T>> : Record<minutes::MeetingEnvelope<T>> {
  using R = minutes::MeetingEnvelope<T>;
  static constexpr std::string_view name = minutes::kMeetingEnvelopeName<T>;
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
}  // namespace base::json
