#include "app/commands/minutes_meeting_api_commands.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ipc_codecs/minutes_audio_results.hpp"
#include "app/ipc_codecs/minutes_meetings.hpp"
#include "app/ipc_codecs/minutes_results.hpp"
#include "app/ipc_codecs/minutes_share_export.hpp"
#include "app/ipc_codecs/minutes_workflow.hpp"
#include "app/minutes/ledger/runtime_ledger.hpp"
#include "app/minutes/service/meeting_api.hpp"
#include "app/minutes/service/request_bodies.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"
#include "minutes_command_context.hpp"

namespace app::commands {
namespace {

using namespace std::chrono_literals;
using ipc::Call;
using ipc::Outcome;
using minutes::MeetingApiRequest;
using minutes::MinutesCommandError;

std::string json_string(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

std::string json_or_null(const std::optional<std::string>& text) {
  return text ? json_string(*text) : std::string("null");
}

// R3 to R12 for one request: the body of the answer read as MeetingEnvelope<T>, accepted by
// `accept`, and written by `write`.
template <class T, class Accept, class Write>
base::Task<Outcome> meeting_call(std::shared_ptr<Call> call, MeetingApiRequest request,
                                 std::string parse_label, std::string invalid_text, Accept accept,
                                 Write write) {
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  auto sending = minutes::send_meeting_request(command->sessions, std::move(request));
  auto body = co_await std::move(sending);
  if (!body) co_return rejected(body.error());
  auto data = minutes::read_meeting_answer<T>(*body, parse_label, invalid_text, accept);
  if (!data) co_return rejected(data.error());
  co_return write(*data);
}

constexpr auto kAnyData = [](const auto&) { return true; };
constexpr auto kNull = [](const auto&) { return std::string("null"); };
constexpr auto kAsJson = [](const auto& data) { return base::json::to_json(data); };

// An identifier argument, checked by the identifier rule.
template <class Read>
std::expected<std::string, Outcome> identifier(Read read, std::string_view name) {
  if (!read) return std::unexpected<Outcome>(ipc::fail_text(read.error()));
  if (auto bad = minutes::check_identifier(*read, name)) return std::unexpected<Outcome>(rejected(*bad));
  return std::move(*read);
}

std::expected<std::string, Outcome> meeting_id(const Call& call) {
  return identifier(call.args.required<std::string>("meetingId"), "meeting_id");
}

base::Task<Outcome> list_meetings(std::shared_ptr<Call> call) {
  // The page size is fixed; each filter given is sent as it is, an empty one included.
  std::string query;
  base::url::form_urlencoded_append(query, "limit", "20");
  for (const char* key : {"cursor", "keyword", "status", "createdFrom", "createdTo"}) {
    auto value = call->args.optional<std::string>(key);
    if (!value) co_return ipc::fail_text(value.error());
    if (*value) base::url::form_urlencoded_append(query, key, **value);
  }
  MeetingApiRequest request{.method = "GET",
                            .path = "native/v1/meetings?" + query,
                            .body = std::nullopt,
                            .limit = 8s,
                            .operation = "list Minutes meetings"};
  auto calling = meeting_call<ipc::MeetingsData>(call, std::move(request), "parse Minutes meetings",
                                                      "invalid Minutes meetings response", kAnyData,
                                                      kAsJson);
  co_return co_await std::move(calling);
}

base::Task<Outcome> create_meeting(std::shared_ptr<Call> call) {
  auto title = call->args.optional<std::string>("title");
  if (!title) co_return ipc::fail_text(title.error());
  const std::string command_id = minutes::new_command_id();
  const std::string meeting = minutes::new_command_id();
  const std::string client_session = minutes::new_command_id();
  std::optional<std::string> trimmed;
  if (*title) {
    std::string t(base::text::trim(**title));
    if (!t.empty()) trimmed = std::move(t);
  }
  std::string body = fmt::format(
      "{{\"command_id\":{},\"meeting_id\":{},\"client_session_id\":{},\"title\":{}}}",
      json_string(command_id), json_string(meeting), json_string(client_session), json_or_null(trimmed));
  MeetingApiRequest request{.method = "POST",
                            .path = "native/v1/meetings",
                            .body = std::move(body),
                            .limit = 8s,
                            .operation = "create Minutes meeting"};
  auto calling = meeting_call<ipc::MinutesMeetingSummary>(
      call, std::move(request), "parse created Minutes meeting", "invalid created Minutes meeting response",
      [meeting](const ipc::MinutesMeetingSummary& s) { return s.meeting_id == meeting; }, kAsJson);
  co_return co_await std::move(calling);
}

base::Task<Outcome> save_meeting_snapshot(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto stream = identifier(call->args.required<std::string>("streamId"), "stream_id");
  if (!stream) co_return std::move(stream.error());
  auto sequence = call->args.required<std::uint64_t>("sequence");
  if (!sequence) co_return ipc::fail_text(sequence.error());
  auto transcript = call->args.required<base::json::Value>("transcript");
  if (!transcript) co_return ipc::fail_text(transcript.error());
  auto live_summary = call->args.required<base::json::Value>("liveSummary");
  if (!live_summary) co_return ipc::fail_text(live_summary.error());
  std::string body = fmt::format(
      "{{\"command_id\":{},\"stream_id\":{},\"sequence\":{},\"transcript\":{},\"live_summary\":{}}}",
      json_string(minutes::new_command_id()), json_string(*stream), *sequence,
      transcript->to_string(), live_summary->to_string());
  MeetingApiRequest request{.method = "PUT",
                            .path = fmt::format("native/v1/meetings/{}/snapshot", *id),
                            .body = std::move(body),
                            .limit = 8s,
                            .operation = "save Minutes meeting snapshot"};
  auto calling = meeting_call<ipc::MinutesMeetingSnapshotResult>(
      call, std::move(request), "parse Minutes meeting snapshot", "invalid Minutes meeting snapshot response",
      [meeting = *id, sent = *sequence](const ipc::MinutesMeetingSnapshotResult& r) {
        return r.meeting.meeting_id == meeting && r.accepted_sequence == sent;
      },
      kAsJson);
  co_return co_await std::move(calling);
}

// The final audio of the meeting as the runtime ledger holds it: nothing without parts.
std::expected<std::optional<minutes::MinutesStopAudio>, MinutesCommandError> declared_audio(
    shell::App& app, const std::string& meeting) {
  auto root = minutes_directory(app);
  if (!root) return std::unexpected(std::move(root.error()));
  auto ledger = minutes::ledger::RuntimeLedger::open(*root);
  if (!ledger) return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", ledger.error()));
  auto declaration = ledger->capture_session_final_declaration(meeting);
  if (!declaration) {
    return std::unexpected(MinutesCommandError::from_ledger("read Minutes archive declaration", declaration.error()));
  }
  if (!*declaration || (*declaration)->part_count <= 0) return std::optional<minutes::MinutesStopAudio>();
  auto count = [](std::int64_t v) { return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)); };
  return std::optional(minutes::MinutesStopAudio{count((*declaration)->part_count),
                                                 count((*declaration)->byte_total),
                                                 count((*declaration)->duration_ms)});
}

base::Task<Outcome> stop_meeting(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto revision = call->args.required<std::uint64_t>("revision");
  if (!revision) co_return ipc::fail_text(revision.error());
  auto stream = call->args.optional<std::string>("streamId");
  if (!stream) co_return ipc::fail_text(stream.error());
  if (*stream) {
    if (auto bad = minutes::check_identifier(**stream, "stream_id")) co_return rejected(*bad);
  }
  auto artifact_sequence = call->args.optional<std::uint64_t>("artifactSequence");
  if (!artifact_sequence) co_return ipc::fail_text(artifact_sequence.error());
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  auto ensuring = minutes::ensure_minutes_session(command->sessions);
  auto session = co_await std::move(ensuring);
  if (!session) co_return rejected(session.error());
  auto audio = declared_audio(call->app, *id);
  if (!audio) co_return rejected(audio.error());
  std::string body = minutes::minutes_stop_body({.command_id = minutes::new_command_id(),
                                                 .revision = *revision,
                                                 .stream_id = *stream,
                                                 .artifact_sequence = *artifact_sequence,
                                                 .audio = *audio});
  MeetingApiRequest request{.method = "POST",
                            .path = fmt::format("native/v1/meetings/{}/stop", *id),
                            .body = std::move(body),
                            .limit = 8s,
                            .operation = "stop Minutes meeting"};
  auto sending = minutes::send_meeting_request_with(command->sessions, std::move(*session), std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return rejected(answer.error());
  auto summary = minutes::read_meeting_answer<ipc::MinutesMeetingSummary>(
      *answer, "parse stopped Minutes meeting", "invalid stopped Minutes meeting response",
      [meeting = *id](const ipc::MinutesMeetingSummary& s) { return s.meeting_id == meeting; });
  if (!summary) co_return rejected(summary.error());
  co_return base::json::to_json(*summary);
}

// Abandon and delete: the plain command body, the meeting's id echoed back.
template <class Echo>
base::Task<Outcome> meeting_command(std::shared_ptr<Call> call, std::string method,
                                    std::string suffix, std::string_view operation,
                                    std::string noun) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto revision = call->args.required<std::uint64_t>("revision");
  if (!revision) co_return ipc::fail_text(revision.error());
  MeetingApiRequest request{
      .method = std::move(method),
      .path = fmt::format("native/v1/meetings/{}{}", *id, suffix),
      .body = minutes::minutes_command_body({.command_id = minutes::new_command_id(), .revision = *revision}),
      .limit = 8s,
      .operation = operation};
  auto calling = meeting_call<Echo>(
      call, std::move(request), fmt::format("parse {} Minutes meeting", noun),
      fmt::format("invalid {} Minutes meeting response", noun),
      [meeting = *id](const Echo& e) { return e.meeting_id == meeting; }, kNull);
  co_return co_await std::move(calling);
}

base::Task<Outcome> abandon_meeting(std::shared_ptr<Call> call) {
  return meeting_command<ipc::AbandonedMeetingResult>(call, "POST", "/abandon", "abandon Minutes meeting",
                                                      "abandoned");
}

base::Task<Outcome> delete_meeting(std::shared_ptr<Call> call) {
  return meeting_command<ipc::DeletedMeetingResult>(call, "DELETE", "", "delete Minutes meeting", "deleted");
}

base::Task<Outcome> get_meeting_detail(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  MeetingApiRequest request{.method = "GET",
                            .path = fmt::format("native/v1/meetings/{}/detail", *id),
                            .body = std::nullopt,
                            .limit = 120s,
                            .operation = "get Minutes meeting detail"};
  auto calling = meeting_call<ipc::MinutesMeetingDetail>(call, std::move(request),
                                                             "parse Minutes meeting detail",
                                                             "invalid Minutes meeting detail response",
                                                             kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

base::Task<Outcome> share_meeting_summary(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  MeetingApiRequest request{.method = "POST",
                            .path = fmt::format("native/v1/meetings/{}/share", *id),
                            .body = std::nullopt,
                            .limit = 30s,
                            .operation = "share Minutes meeting summary"};
  auto calling = meeting_call<ipc::MinutesMeetingShare>(call, std::move(request),
                                                            "parse Minutes meeting share",
                                                            "invalid Minutes meeting share response",
                                                            kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

base::Task<Outcome> generate_live_summary(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  ipc::LiveSummaryRequestBody body;
  auto round = call->args.required<std::uint32_t>("round");
  if (!round) co_return ipc::fail_text(round.error());
  body.round = *round;
  for (auto [key, slot] : {std::pair{"conversationId", &body.conversation_id},
                           std::pair{"title", &body.title}, std::pair{"background", &body.background}}) {
    auto value = call->args.optional<std::string>(key);
    if (!value) co_return ipc::fail_text(value.error());
    *slot = std::move(*value);
  }
  auto segments = call->args.required<std::vector<ipc::RealtimeTranscriptSegment>>("transcriptSegments");
  if (!segments) co_return ipc::fail_text(segments.error());
  auto names = call->args.required<std::map<std::string, std::string>>("speakerNames");
  if (!names) co_return ipc::fail_text(names.error());
  if (body.conversation_id) {
    if (auto bad = minutes::check_identifier(*body.conversation_id, "conversation_id")) co_return rejected(*bad);
  }
  if (segments->empty()) {
    co_return rejected(MinutesCommandError::from(
        matrix_core::CoreError::invalid_argument("live summary transcript is empty")));
  }
  body.transcript_segments = std::move(*segments);
  body.speaker_names = std::move(*names);
  body.command_id = minutes::new_command_id();
  MeetingApiRequest request{.method = "POST",
                            .path = fmt::format("native/v1/meetings/{}/live-summary/commands", *id),
                            .body = base::json::to_json(body),
                            .limit = 130s,
                            .operation = "generate Minutes live summary"};
  auto calling = meeting_call<ipc::MinutesLiveSummaryResult>(
      call, std::move(request), "parse Minutes live summary", "invalid Minutes live summary response",
      [meeting = *id, sent = *round](const ipc::MinutesLiveSummaryResult& r) {
        return r.meeting_id == meeting && r.round == sent;
      },
      kAsJson);
  co_return co_await std::move(calling);
}

// The text with leading and trailing white space removed; nothing when none is left.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(base::text::trim(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

base::Task<Outcome> generate_meeting_insight(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  MeetingApiRequest request{.method = "POST",
                            .path = fmt::format("native/v1/meetings/{}/insight", *id),
                            .body = std::nullopt,
                            .limit = 120s,
                            .operation = "generate Minutes insight"};
  auto calling = meeting_call<ipc::MinutesMeetingInsight>(call, std::move(request), "parse Minutes insight response",
                                                          "invalid Minutes insight response", kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

constexpr auto kMeetingOfData = [](const auto& data) { return base::json::to_json(data.meeting); };

base::Task<Outcome> update_meeting_context(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto revision = call->args.required<std::uint64_t>("revision");
  if (!revision) co_return ipc::fail_text(revision.error());
  auto title = call->args.optional<std::string>("title");
  if (!title) co_return ipc::fail_text(title.error());
  auto background = call->args.optional<std::string>("background");
  if (!background) co_return ipc::fail_text(background.error());
  const std::optional<std::string> new_title = trimmed(*title);
  if (!new_title && !*background) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "至少提供标题或背景"));
  }
  std::string body = fmt::format("{{\"command_id\":{},\"revision\":{}", json_string(minutes::new_command_id()), *revision);
  if (new_title) body += ",\"title\":" + json_string(*new_title);
  if (*background) body += ",\"background\":" + json_string(**background);
  body += '}';
  MeetingApiRequest request{.method = "PUT",
                            .path = fmt::format("native/v1/meetings/{}/context", *id),
                            .body = std::move(body),
                            .limit = 8s,
                            .operation = "update Minutes meeting context"};
  auto calling = meeting_call<ipc::UpdateMeetingContextData>(
      call, std::move(request), "parse Minutes meeting context update",
      "invalid Minutes meeting context update response", kAnyData, kMeetingOfData);
  co_return co_await std::move(calling);
}

base::Task<Outcome> update_speaker_overrides(std::shared_ptr<Call> call) {
  using Names = std::map<std::string, std::string>;
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  // The meeting page passes the revision as it holds it, untyped: read as any value, then held to
  // an unsigned integer.
  auto given = call->args.required<base::json::Value>("revision");
  if (!given) co_return ipc::fail_text(given.error());
  const std::uint64_t* revision = given->as_u64();
  if (!revision) {
    co_return ipc::fail_text(ipc::invalid_args_text("revision", call->args.command(), "expected u64"));
  }
  auto annotations = call->args.optional<Names>("speakerAnnotations");
  if (!annotations) co_return ipc::fail_text(annotations.error());
  auto segment_names = call->args.optional<Names>("segmentSpeakerNames");
  if (!segment_names) co_return ipc::fail_text(segment_names.error());
  const Names speakers = annotations->value_or(Names{});
  const Names segments = segment_names->value_or(Names{});
  if (speakers.empty() && segments.empty()) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "至少提供一项发言人映射"));
  }
  std::string body = fmt::format(
      "{{\"command_id\":{},\"revision\":{},\"segment_speaker_names\":{},\"speaker_annotations\":{}}}",
      json_string(minutes::new_command_id()), *revision, base::json::to_json(segments),
      base::json::to_json(speakers));
  MeetingApiRequest request{.method = "PUT",
                            .path = fmt::format("native/v1/meetings/{}/speaker-overrides", *id),
                            .body = std::move(body),
                            .limit = 30s,
                            .operation = "update Minutes speaker overrides"};
  auto calling = meeting_call<ipc::UpdateSpeakerOverridesData>(
      call, std::move(request), "parse Minutes speaker overrides update",
      "invalid Minutes speaker overrides update response", kAnyData, kMeetingOfData);
  co_return co_await std::move(calling);
}

base::Task<Outcome> update_meeting_action_item(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto item = identifier(call->args.required<std::string>("actionItemId"), "action_item_id");
  if (!item) co_return std::move(item.error());
  auto content = call->args.required<std::string>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto owner = call->args.optional<std::string>("owner");
  if (!owner) co_return ipc::fail_text(owner.error());
  const std::optional<std::string> text = trimmed(*content);
  if (!text) co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "待办内容不能为空"));
  std::string body = fmt::format(
      "{{\"action_item\":{{\"content\":{},\"id\":{},\"owner\":{}}},\"command_id\":{},\"operation\":\"upsert\"}}",
      json_string(*text), json_string(*item), json_or_null(trimmed(*owner)), json_string(minutes::new_command_id()));
  MeetingApiRequest request{.method = "POST",
                            .path = fmt::format("native/v1/meetings/{}/artifacts/minutes/action-items", *id),
                            .body = std::move(body),
                            .limit = 8s,
                            .operation = "update Minutes action item"};
  auto calling = meeting_call<ipc::MinutesMeetingActionItemUpdateResult>(
      call, std::move(request), "parse Minutes action item update", "invalid Minutes action item update response",
      kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

// ---- workflow actions: the command id is the caller's, so that a repeat is the same action ----

// The meeting and command identifiers every action starts with.
struct ActionTarget {
  std::string meeting_id;
  std::string command_id;
};

std::expected<ActionTarget, Outcome> action_target(const Call& call) {
  auto meeting = call.args.required<std::string>("meetingId");
  if (!meeting) return std::unexpected<Outcome>(ipc::fail_text(meeting.error()));
  auto command = call.args.required<std::string>("commandId");
  if (!command) return std::unexpected<Outcome>(ipc::fail_text(command.error()));
  if (auto bad = minutes::check_identifier(*meeting, "meeting_id")) return std::unexpected<Outcome>(rejected(*bad));
  if (auto bad = minutes::check_identifier(*command, "command_id")) return std::unexpected<Outcome>(rejected(*bad));
  return ActionTarget{std::move(*meeting), std::move(*command)};
}

base::Task<Outcome> post_workflow_action(std::shared_ptr<Call> call, const ActionTarget& target,
                                         std::string_view segment, std::string_view operation,
                                         std::string body) {
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  MeetingApiRequest request{.method = "POST",
                            .path = fmt::format("native/v1/meetings/{}/{}", target.meeting_id, segment),
                            .body = std::move(body),
                            .limit = 30s,
                            .operation = operation};
  auto sending = minutes::send_meeting_request(command->sessions, std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return rejected(answer.error());
  const std::string op(operation);
  auto data = minutes::read_meeting_answer<ipc::MinutesWorkflowActionData>(
      *answer, op, op + ": invalid Minutes workflow action response", kAnyData);
  if (!data) co_return rejected(data.error());
  co_return base::json::to_json(*data);
}

Outcome own_check_failed(std::string message) {
  return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", std::move(message)));
}

// The revisions of the audio actions: the workflow's and the settlement's.
std::expected<std::pair<std::uint64_t, std::uint64_t>, Outcome> audio_revisions(const Call& call) {
  auto revision = call.args.required<std::uint64_t>("revision");
  if (!revision) return std::unexpected<Outcome>(ipc::fail_text(revision.error()));
  auto settlement = call.args.required<std::uint64_t>("settlementRevision");
  if (!settlement) return std::unexpected<Outcome>(ipc::fail_text(settlement.error()));
  return std::pair(*revision, *settlement);
}

base::Task<Outcome> audio_action(std::shared_ptr<Call> call, std::string_view segment,
                                 std::string_view operation, std::string_view confirmation) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto revisions = audio_revisions(*call);
  if (!revisions) co_return std::move(revisions.error());
  std::string body = fmt::format("{{\"command_id\":{},\"revision\":{},\"settlement_revision\":{}",
                                 json_string(target->command_id), revisions->first, revisions->second);
  if (!confirmation.empty()) body += ",\"confirmation\":" + json_string(confirmation);
  body += '}';
  auto posting = post_workflow_action(call, *target, segment, operation, std::move(body));
  co_return co_await std::move(posting);
}

base::Task<Outcome> abandon_audio(std::shared_ptr<Call> call) {
  return audio_action(call, "audio/abandon", "abandon Minutes audio recovery", "ABANDON_AUDIO_RECOVERY");
}

base::Task<Outcome> retry_audio_settlement(std::shared_ptr<Call> call) {
  return audio_action(call, "audio/settlement/retry", "retry Minutes audio settlement", "");
}

base::Task<Outcome> truncate_audio(std::shared_ptr<Call> call) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto revisions = audio_revisions(*call);
  if (!revisions) co_return std::move(revisions.error());
  auto preview_revision = call->args.required<std::uint64_t>("previewRevision");
  if (!preview_revision) co_return ipc::fail_text(preview_revision.error());
  auto preview_hash = call->args.required<std::string>("previewHash");
  if (!preview_hash) co_return ipc::fail_text(preview_hash.error());
  if (preview_hash->size() != 71 || !preview_hash->starts_with("sha256:")) {
    co_return own_check_failed("audio truncation preview hash 非法");
  }
  std::string body = fmt::format(
      "{{\"command_id\":{},\"revision\":{},\"settlement_revision\":{},\"preview_revision\":{},"
      "\"preview_hash\":{},\"confirmation\":\"TRUNCATE_MISSING_AUDIO\"}}",
      json_string(target->command_id), revisions->first, revisions->second, *preview_revision,
      json_string(*preview_hash));
  auto posting = post_workflow_action(call, *target, "audio/truncate", "truncate Minutes audio", std::move(body));
  co_return co_await std::move(posting);
}

base::Task<Outcome> retry_projection(std::shared_ptr<Call> call) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto posting = post_workflow_action(call, *target, "projection/retry", "retry Minutes projection",
                                      "{\"command_id\":" + json_string(target->command_id) + "}");
  co_return co_await std::move(posting);
}

base::Task<Outcome> retry_transcript(std::shared_ptr<Call> call) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto revision = call->args.required<std::uint64_t>("revision");
  if (!revision) co_return ipc::fail_text(revision.error());
  auto source = call->args.required<std::string>("source");
  if (!source) co_return ipc::fail_text(source.error());
  auto draft_id = call->args.optional<std::string>("draftId");
  if (!draft_id) co_return ipc::fail_text(draft_id.error());
  auto file_id = call->args.optional<std::string>("fileId");
  if (!file_id) co_return ipc::fail_text(file_id.error());
  auto draft_revision = call->args.optional<std::uint64_t>("draftRevision");
  if (!draft_revision) co_return ipc::fail_text(draft_revision.error());
  if (*source != "offline_recovery" && *source != "offline_retry") {
    co_return own_check_failed("transcript retry source 非法");
  }
  std::string body = fmt::format("{{\"command_id\":{},\"revision\":{},\"source\":{}",
                                 json_string(target->command_id), *revision, json_string(*source));
  if (*draft_id) body += ",\"draft_id\":" + json_string(**draft_id);
  if (*file_id) body += ",\"file_id\":" + json_string(**file_id);
  if (*draft_revision) body += fmt::format(",\"draft_revision\":{}", **draft_revision);
  body += '}';
  auto posting = post_workflow_action(call, *target, "transcript/retry", "retry Minutes transcript", std::move(body));
  co_return co_await std::move(posting);
}

std::expected<std::string, Outcome> client_instance_id(const Call& call) {
  return identifier(call.args.required<std::string>("clientInstanceId"), "client_instance_id");
}

base::Task<Outcome> retry_realtime(std::shared_ptr<Call> call) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto instance = client_instance_id(*call);
  if (!instance) co_return std::move(instance.error());
  auto epoch = call->args.required<std::uint64_t>("sessionEpoch");
  if (!epoch) co_return ipc::fail_text(epoch.error());
  auto posting = post_workflow_action(
      call, *target, "realtime/retry", "retry Minutes realtime",
      fmt::format("{{\"command_id\":{},\"client_instance_id\":{},\"session_epoch\":{}}}",
                  json_string(target->command_id), json_string(*instance), *epoch));
  co_return co_await std::move(posting);
}

base::Task<Outcome> acquire_recording_lease(std::shared_ptr<Call> call) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto instance = client_instance_id(*call);
  if (!instance) co_return std::move(instance.error());
  auto mode = call->args.required<std::string>("mode");
  if (!mode) co_return ipc::fail_text(mode.error());
  if (*mode != "stop" && *mode != "takeover" && *mode != "resume") co_return own_check_failed("lease mode 非法");
  auto posting = post_workflow_action(
      call, *target, "recording-lease/acquire", "acquire Minutes recording lease",
      fmt::format("{{\"command_id\":{},\"client_instance_id\":{},\"mode\":{}}}", json_string(target->command_id),
                  json_string(*instance), json_string(*mode)));
  co_return co_await std::move(posting);
}

// ---- regeneration and the truncation preview ----

base::Task<Outcome> regenerate(std::shared_ptr<Call> call, std::string id, std::string artifact,
                               std::string_view operation, std::string parse_label, std::string invalid_text) {
  auto revision = call->args.required<std::uint64_t>("revision");
  if (!revision) co_return ipc::fail_text(revision.error());
  auto version = call->args.required<std::uint64_t>("artifactVersion");
  if (!version) co_return ipc::fail_text(version.error());
  MeetingApiRequest request{
      .method = "POST",
      .path = fmt::format("native/v1/meetings/{}/artifacts/{}/regenerate", id, artifact),
      .body = fmt::format("{{\"artifact_version\":{},\"command_id\":{},\"revision\":{}}}", *version,
                          json_string(minutes::new_command_id()), *revision),
      .limit = 8s,
      .operation = operation};
  auto calling = meeting_call<ipc::MinutesArtifactRegenerateResult>(call, std::move(request), parse_label,
                                                                   invalid_text, kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

base::Task<Outcome> regenerate_artifact(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto artifact = call->args.required<std::string>("artifact");
  if (!artifact) co_return ipc::fail_text(artifact.error());
  // The viewpoint tree has a command of its own; the other artifacts are not regenerated.
  if (*artifact != "minutes" && *artifact != "chapters") {
    co_return own_check_failed("仅支持通过通用命令重新生成纪要或章节");
  }
  auto regenerating = regenerate(call, *id, *artifact, "regenerate Minutes artifact",
                                 "parse Minutes artifact regenerate", "invalid Minutes artifact regenerate response");
  co_return co_await std::move(regenerating);
}

base::Task<Outcome> regenerate_viewpoint_tree(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto regenerating = regenerate(call, *id, "viewpoint_tree", "regenerate Minutes viewpoint tree",
                                 "parse Minutes viewpoint tree regeneration",
                                 "invalid Minutes viewpoint tree regeneration response");
  co_return co_await std::move(regenerating);
}

base::Task<Outcome> preview_audio_truncation(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto revisions = audio_revisions(*call);
  if (!revisions) co_return std::move(revisions.error());
  constexpr std::string_view kOperation = "preview Minutes audio truncation";
  MeetingApiRequest request{
      .method = "POST",
      .path = fmt::format("native/v1/meetings/{}/audio/truncate/preview", *id),
      .body = fmt::format("{{\"revision\":{},\"settlement_revision\":{}}}", revisions->first, revisions->second),
      .limit = 30s,
      .operation = kOperation};
  const std::string op(kOperation);
  auto calling = meeting_call<ipc::MinutesAudioPreviewData>(call, std::move(request), op,
                                                            op + ": invalid Minutes audio preview response",
                                                            kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

}  // namespace

void register_minutes_meeting_api_commands(ipc::CommandTable& table) {
  table.add_async("minutes_list_meetings", list_meetings);
  table.add_async("minutes_create_meeting", create_meeting);
  table.add_async("minutes_save_meeting_snapshot", save_meeting_snapshot);
  table.add_async("minutes_stop_meeting", stop_meeting);
  table.add_async("minutes_abandon_meeting", abandon_meeting);
  table.add_async("minutes_delete_meeting", delete_meeting);
  table.add_async("minutes_get_meeting_detail", get_meeting_detail);
  table.add_async("minutes_share_meeting_summary", share_meeting_summary);
  table.add_async("minutes_generate_live_summary", generate_live_summary);
  table.add_async("minutes_generate_meeting_insight", generate_meeting_insight);
  table.add_async("minutes_update_meeting_context", update_meeting_context);
  table.add_async("minutes_update_speaker_overrides", update_speaker_overrides);
  table.add_async("minutes_update_meeting_action_item", update_meeting_action_item);
  table.add_async("minutes_abandon_audio", abandon_audio);
  table.add_async("minutes_truncate_audio", truncate_audio);
  table.add_async("minutes_retry_projection", retry_projection);
  table.add_async("minutes_retry_audio_settlement", retry_audio_settlement);
  table.add_async("minutes_retry_transcript", retry_transcript);
  table.add_async("minutes_retry_realtime", retry_realtime);
  table.add_async("minutes_acquire_recording_lease", acquire_recording_lease);
  table.add_async("minutes_regenerate_artifact", regenerate_artifact);
  table.add_async("minutes_regenerate_viewpoint_tree", regenerate_viewpoint_tree);
  table.add_async("minutes_preview_audio_truncation", preview_audio_truncation);
}

}  // namespace app::commands
