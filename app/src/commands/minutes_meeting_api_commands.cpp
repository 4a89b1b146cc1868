#include "app/commands/minutes_meeting_api_commands.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/commands/minutes_contract.hpp"
#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/records/minutes_meetings.hpp"
#include "minutes/records/minutes_results.hpp"
#include "minutes/records/minutes_share_export.hpp"
#include "minutes/records/minutes_workflow.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "base/runtime/blocking.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/service/meeting_requests.hpp"
#include "minutes/service/request_bodies.hpp"
#include "base/json/value.hpp"
#include "base/text/text.hpp"
#include "minutes_command_context.hpp"

namespace app::commands {
namespace {

using namespace std::chrono_literals;
using ipc::Call;
using ipc::Outcome;
using ipc::Reply;
namespace mc = minutes_contract;
namespace rec = minutes::records;
using minutes::MeetingApiRequest;
using minutes::MinutesCommandError;

// R3 to R12 for one request: the body of the answer read as MeetingEnvelope<T>, accepted by
// `accept`, and handed to `pick` for the answer.
template <class T, class Accept, class Pick>
auto typed_meeting_call(std::shared_ptr<Call> call, MeetingApiRequest request, std::string parse_label,
                        std::string invalid_text, Accept accept, Pick pick)
    -> base::Task<Reply<std::remove_cvref_t<std::invoke_result_t<Pick&, T&>>>> {
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  auto sending = minutes::send_meeting_request(command->sessions, std::move(request));
  auto body = co_await std::move(sending);
  if (!body) co_return rejected(body.error());
  auto data = minutes::read_meeting_answer<T>(*body, parse_label, invalid_text, accept);
  if (!data) co_return rejected(data.error());
  co_return pick(*data);
}

// The same for an untyped command: `write` gives the answer's JSON text.
template <class T, class Accept, class Write>
base::Task<Outcome> meeting_call(std::shared_ptr<Call> call, MeetingApiRequest request,
                                 std::string parse_label, std::string invalid_text, Accept accept,
                                 Write write) {
  return typed_meeting_call<T>(std::move(call), std::move(request), std::move(parse_label),
                               std::move(invalid_text), accept, write);
}

constexpr auto kAnyData = [](const auto&) { return true; };
constexpr auto kWhole = [](auto& data) { return std::move(data); };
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

// A typed request's identifier, checked by the identifier rule: the refusal when it breaks it.
std::optional<std::unexpected<std::string>> bad_identifier(const std::string& value, std::string_view name) {
  if (auto bad = minutes::check_identifier(value, name)) return rejected(*bad);
  return std::nullopt;
}

base::Task<Reply<rec::MeetingsData>> list_meetings(std::shared_ptr<Call> call, mc::ListMeetingsRequest given) {
  minutes::requests::MeetingListFilters filters;
  filters.cursor = std::move(given.cursor);
  filters.keyword = std::move(given.keyword);
  filters.status = std::move(given.status);
  filters.created_from = std::move(given.created_from);
  filters.created_to = std::move(given.created_to);
  MeetingApiRequest request = minutes::requests::list_meetings(filters);
  auto calling = typed_meeting_call<rec::MeetingsData>(call, std::move(request), "parse Minutes meetings",
                                                       "invalid Minutes meetings response", kAnyData, kWhole);
  co_return co_await std::move(calling);
}

base::Task<Reply<rec::MinutesMeetingSummary>> create_meeting(std::shared_ptr<Call> call,
                                                            mc::CreateMeetingRequest given) {
  const std::string command_id = minutes::new_command_id();
  const std::string meeting = minutes::new_command_id();
  const std::string client_session = minutes::new_command_id();
  MeetingApiRequest request = minutes::requests::create_meeting(command_id, meeting, client_session, given.title);
  auto calling = typed_meeting_call<rec::MinutesMeetingSummary>(
      call, std::move(request), "parse created Minutes meeting", "invalid created Minutes meeting response",
      [meeting](const rec::MinutesMeetingSummary& s) { return s.meeting_id == meeting; }, kWhole);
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
  MeetingApiRequest request = minutes::requests::save_snapshot(*id, *stream, *sequence, transcript->to_string(),
                                                               live_summary->to_string());
  auto calling = meeting_call<minutes::records::MinutesMeetingSnapshotResult>(
      call, std::move(request), "parse Minutes meeting snapshot", "invalid Minutes meeting snapshot response",
      [meeting = *id, sent = *sequence](const minutes::records::MinutesMeetingSnapshotResult& r) {
        return r.meeting.meeting_id == meeting && r.accepted_sequence == sent;
      },
      kAsJson);
  co_return co_await std::move(calling);
}

// The final audio of the meeting as the runtime ledger holds it: nothing without parts.
std::expected<std::optional<minutes::MinutesStopAudio>, MinutesCommandError> declared_audio(
    const std::filesystem::path& root, const std::string& meeting) {
  auto ledger = minutes::ledger::RuntimeLedger::open(root);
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

base::Task<Reply<rec::MinutesMeetingSummary>> stop_meeting(std::shared_ptr<Call> call,
                                                          mc::StopMeetingRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  if (given.stream_id) {
    if (auto bad = bad_identifier(*given.stream_id, "stream_id")) co_return *bad;
  }
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  auto ensuring = minutes::ensure_minutes_session(command->sessions);
  auto session = co_await std::move(ensuring);
  if (!session) co_return rejected(session.error());
  auto root = minutes_directory(call->app);
  if (!root) co_return rejected(root.error());
  auto reading = base::blocking([root = *root, meeting = given.meeting_id] { return declared_audio(root, meeting); });
  auto audio = co_await std::move(reading);
  if (!audio) co_return rejected(audio.error());
  MeetingApiRequest request = minutes::requests::stop_meeting(given.meeting_id, {.command_id = minutes::new_command_id(),
                                                                     .revision = given.revision,
                                                                     .stream_id = given.stream_id,
                                                                     .artifact_sequence = given.artifact_sequence,
                                                                     .audio = *audio});
  auto sending = minutes::send_meeting_request_with(command->sessions, std::move(*session), std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return rejected(answer.error());
  auto summary = minutes::read_meeting_answer<minutes::records::MinutesMeetingSummary>(
      *answer, "parse stopped Minutes meeting", "invalid stopped Minutes meeting response",
      [meeting = given.meeting_id](const minutes::records::MinutesMeetingSummary& s) { return s.meeting_id == meeting; });
  if (!summary) co_return rejected(summary.error());
  co_return std::move(*summary);
}

// Abandon and delete: the plain command body, the meeting's id echoed back.
template <class Echo>
base::Task<Reply<void>> meeting_command(std::shared_ptr<Call> call, mc::MeetingRevisionRequest given,
                                        MeetingApiRequest (*make)(std::string_view, std::uint64_t),
                                        std::string noun) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  MeetingApiRequest request = make(given.meeting_id, given.revision);
  auto calling = typed_meeting_call<Echo>(
      call, std::move(request), fmt::format("parse {} Minutes meeting", noun),
      fmt::format("invalid {} Minutes meeting response", noun),
      [meeting = given.meeting_id](const Echo& e) { return e.meeting_id == meeting; },
      [](const Echo&) { return true; });
  auto echoed = co_await std::move(calling);
  if (!echoed) co_return std::unexpected(std::move(echoed.error()));
  co_return Reply<void>{};
}

base::Task<Reply<void>> abandon_meeting(std::shared_ptr<Call> call, mc::MeetingRevisionRequest given) {
  return meeting_command<rec::AbandonedMeetingResult>(call, std::move(given), minutes::requests::abandon_meeting,
                                                      "abandoned");
}

base::Task<Reply<void>> delete_meeting(std::shared_ptr<Call> call, mc::MeetingRevisionRequest given) {
  return meeting_command<rec::DeletedMeetingResult>(call, std::move(given), minutes::requests::delete_meeting,
                                                    "deleted");
}

// A read of one meeting by its id: `make` builds the request, the answer is read as T.
template <class T>
base::Task<Reply<T>> meeting_read(std::shared_ptr<Call> call, mc::MeetingIdRequest given,
                                  MeetingApiRequest (*make)(std::string_view), std::string parse_label,
                                  std::string invalid_text) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  auto calling = typed_meeting_call<T>(call, make(given.meeting_id), std::move(parse_label),
                                       std::move(invalid_text), kAnyData, kWhole);
  co_return co_await std::move(calling);
}

base::Task<Reply<rec::MinutesMeetingDetail>> get_meeting_detail(std::shared_ptr<Call> call,
                                                               mc::MeetingIdRequest given) {
  return meeting_read<rec::MinutesMeetingDetail>(call, std::move(given), minutes::requests::meeting_detail,
                                                 "parse Minutes meeting detail",
                                                 "invalid Minutes meeting detail response");
}

base::Task<Reply<rec::MinutesMeetingShare>> share_meeting_summary(std::shared_ptr<Call> call,
                                                                 mc::MeetingIdRequest given) {
  return meeting_read<rec::MinutesMeetingShare>(call, std::move(given), minutes::requests::share_summary,
                                                "parse Minutes meeting share",
                                                "invalid Minutes meeting share response");
}

base::Task<Outcome> generate_live_summary(std::shared_ptr<Call> call) {
  // Every argument is read before any is checked.
  auto id = call->args.required<std::string>("meetingId");
  if (!id) co_return ipc::fail_text(id.error());
  minutes::records::LiveSummaryRequestBody body;
  auto round = call->args.required<std::uint32_t>("round");
  if (!round) co_return ipc::fail_text(round.error());
  body.round = *round;
  for (auto [key, slot] : {std::pair{"conversationId", &body.conversation_id},
                           std::pair{"title", &body.title}, std::pair{"background", &body.background}}) {
    auto value = call->args.optional<std::string>(key);
    if (!value) co_return ipc::fail_text(value.error());
    *slot = std::move(*value);
  }
  auto segments = call->args.required<std::vector<minutes::records::RealtimeTranscriptSegment>>("transcriptSegments");
  if (!segments) co_return ipc::fail_text(segments.error());
  auto names = call->args.required<std::map<std::string, std::string>>("speakerNames");
  if (!names) co_return ipc::fail_text(names.error());
  if (auto bad = minutes::check_identifier(*id, "meeting_id")) co_return rejected(*bad);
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
  MeetingApiRequest request = minutes::requests::live_summary(*id, body);
  auto calling = meeting_call<minutes::records::MinutesLiveSummaryResult>(
      call, std::move(request), "parse Minutes live summary", "invalid Minutes live summary response",
      [meeting = *id, sent = *round](const minutes::records::MinutesLiveSummaryResult& r) {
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

base::Task<Reply<rec::MinutesMeetingInsight>> generate_meeting_insight(std::shared_ptr<Call> call,
                                                                       mc::MeetingIdRequest given) {
  return meeting_read<rec::MinutesMeetingInsight>(call, std::move(given), minutes::requests::meeting_insight,
                                                  "parse Minutes insight response",
                                                  "invalid Minutes insight response");
}

constexpr auto kMeetingOfData = [](const auto& data) { return base::json::to_json(data.meeting); };

base::Task<Reply<rec::MinutesMeetingSummary>> update_meeting_context(std::shared_ptr<Call> call,
                                                                    mc::UpdateMeetingContextRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  const std::optional<std::string> new_title = trimmed(given.title);
  if (!new_title && !given.background) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "至少提供标题或背景"));
  }
  MeetingApiRequest request =
      minutes::requests::update_context(given.meeting_id, given.revision, new_title, given.background);
  auto calling = typed_meeting_call<rec::UpdateMeetingContextData>(
      call, std::move(request), "parse Minutes meeting context update",
      "invalid Minutes meeting context update response", kAnyData,
      [](rec::UpdateMeetingContextData& data) { return std::move(data.meeting); });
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
  MeetingApiRequest request = minutes::requests::update_speaker_overrides(*id, *revision, segments, speakers);
  auto calling = meeting_call<minutes::records::UpdateSpeakerOverridesData>(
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
  MeetingApiRequest request = minutes::requests::upsert_action_item(*id, *item, *text, *owner);
  auto calling = meeting_call<minutes::records::MinutesMeetingActionItemUpdateResult>(
      call, std::move(request), "parse Minutes action item update", "invalid Minutes action item update response",
      kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

// ---- workflow actions: the command id is the caller's, so that a repeat is the same action ----

using ActionTarget = minutes::requests::WorkflowTarget;

std::expected<ActionTarget, Outcome> action_target(const Call& call) {
  auto meeting = call.args.required<std::string>("meetingId");
  if (!meeting) return std::unexpected<Outcome>(ipc::fail_text(meeting.error()));
  auto command = call.args.required<std::string>("commandId");
  if (!command) return std::unexpected<Outcome>(ipc::fail_text(command.error()));
  if (auto bad = minutes::check_identifier(*meeting, "meeting_id")) return std::unexpected<Outcome>(rejected(*bad));
  if (auto bad = minutes::check_identifier(*command, "command_id")) return std::unexpected<Outcome>(rejected(*bad));
  return ActionTarget{std::move(*meeting), std::move(*command)};
}

base::Task<Outcome> post_workflow_action(std::shared_ptr<Call> call, MeetingApiRequest request) {
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  const std::string_view operation = request.operation;
  auto sending = minutes::send_meeting_request(command->sessions, std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return rejected(answer.error());
  const std::string op(operation);
  auto data = minutes::read_meeting_answer<minutes::records::MinutesWorkflowActionData>(
      *answer, op, op + ": invalid Minutes workflow action response", kAnyData);
  if (!data) co_return rejected(data.error());
  co_return base::json::to_json(*data);
}

std::unexpected<std::string> own_check_failed(std::string message) {
  return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", std::move(message)));
}

// The revisions of the audio actions: the workflow's and the settlement's.
std::expected<minutes::requests::AudioRevisions, Outcome> audio_revisions(const Call& call) {
  auto revision = call.args.required<std::uint64_t>("revision");
  if (!revision) return std::unexpected<Outcome>(ipc::fail_text(revision.error()));
  auto settlement = call.args.required<std::uint64_t>("settlementRevision");
  if (!settlement) return std::unexpected<Outcome>(ipc::fail_text(settlement.error()));
  return minutes::requests::AudioRevisions{*revision, *settlement};
}

using AudioAction = MeetingApiRequest (*)(const ActionTarget&, const minutes::requests::AudioRevisions&);

base::Task<Outcome> audio_action(std::shared_ptr<Call> call, AudioAction make) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto revisions = audio_revisions(*call);
  if (!revisions) co_return std::move(revisions.error());
  auto posting = post_workflow_action(call, make(*target, *revisions));
  co_return co_await std::move(posting);
}

base::Task<Outcome> abandon_audio(std::shared_ptr<Call> call) {
  return audio_action(call, minutes::requests::abandon_audio);
}

base::Task<Outcome> retry_audio_settlement(std::shared_ptr<Call> call) {
  return audio_action(call, minutes::requests::retry_audio_settlement);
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
  auto posting = post_workflow_action(
      call, minutes::requests::truncate_audio(*target, *revisions, *preview_revision, *preview_hash));
  co_return co_await std::move(posting);
}

base::Task<Outcome> retry_projection(std::shared_ptr<Call> call) {
  auto target = action_target(*call);
  if (!target) co_return std::move(target.error());
  auto posting = post_workflow_action(call, minutes::requests::retry_projection(*target));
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
  auto posting = post_workflow_action(
      call, minutes::requests::retry_transcript(*target, {.revision = *revision,
                                                          .source = std::move(*source),
                                                          .draft_id = std::move(*draft_id),
                                                          .file_id = std::move(*file_id),
                                                          .draft_revision = *draft_revision}));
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
  auto posting = post_workflow_action(call, minutes::requests::retry_realtime(*target, *instance, *epoch));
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
  auto posting = post_workflow_action(call, minutes::requests::acquire_recording_lease(*target, *instance, *mode));
  co_return co_await std::move(posting);
}

// ---- regeneration and the truncation preview ----

using RegenerateReply = Reply<rec::MinutesArtifactRegenerateResult>;

base::Task<RegenerateReply> regenerate(std::shared_ptr<Call> call, std::string id, std::string artifact,
                                       std::uint64_t revision, std::uint64_t version, std::string_view operation,
                                       std::string parse_label, std::string invalid_text) {
  MeetingApiRequest request = minutes::requests::regenerate_artifact(id, artifact, revision, version, operation);
  auto calling = typed_meeting_call<rec::MinutesArtifactRegenerateResult>(call, std::move(request), parse_label,
                                                                          invalid_text, kAnyData, kWhole);
  co_return co_await std::move(calling);
}

base::Task<RegenerateReply> regenerate_artifact(std::shared_ptr<Call> call, mc::RegenerateArtifactRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  // The viewpoint tree has a command of its own; the other artifacts are not regenerated.
  if (given.artifact != "minutes" && given.artifact != "chapters") {
    co_return own_check_failed("仅支持通过通用命令重新生成纪要或章节");
  }
  auto regenerating = regenerate(call, given.meeting_id, given.artifact, given.revision, given.artifact_version,
                                 "regenerate Minutes artifact", "parse Minutes artifact regenerate",
                                 "invalid Minutes artifact regenerate response");
  co_return co_await std::move(regenerating);
}

base::Task<RegenerateReply> regenerate_viewpoint_tree(std::shared_ptr<Call> call,
                                                      mc::RegenerateViewpointTreeRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  auto regenerating = regenerate(call, given.meeting_id, "viewpoint_tree", given.revision, given.artifact_version,
                                 "regenerate Minutes viewpoint tree", "parse Minutes viewpoint tree regeneration",
                                 "invalid Minutes viewpoint tree regeneration response");
  co_return co_await std::move(regenerating);
}

base::Task<Outcome> preview_audio_truncation(std::shared_ptr<Call> call) {
  auto id = meeting_id(*call);
  if (!id) co_return std::move(id.error());
  auto revisions = audio_revisions(*call);
  if (!revisions) co_return std::move(revisions.error());
  MeetingApiRequest request = minutes::requests::preview_audio_truncation(*id, *revisions);
  const std::string op(request.operation);
  auto calling = meeting_call<minutes::records::MinutesAudioPreviewData>(call, std::move(request), op,
                                                            op + ": invalid Minutes audio preview response",
                                                            kAnyData, kAsJson);
  co_return co_await std::move(calling);
}

}  // namespace

void register_minutes_meeting_api_commands(ipc::CommandTable& table) {
  table.add(mc::kListMeetings, list_meetings);
  table.add(mc::kCreateMeeting, create_meeting);
  table.add_async("minutes_save_meeting_snapshot", save_meeting_snapshot);
  table.add(mc::kStopMeeting, stop_meeting);
  table.add(mc::kAbandonMeeting, abandon_meeting);
  table.add(mc::kDeleteMeeting, delete_meeting);
  table.add(mc::kGetMeetingDetail, get_meeting_detail);
  table.add(mc::kShareMeetingSummary, share_meeting_summary);
  table.add_async("minutes_generate_live_summary", generate_live_summary);
  table.add(mc::kGenerateMeetingInsight, generate_meeting_insight);
  table.add(mc::kUpdateMeetingContext, update_meeting_context);
  table.add_async("minutes_update_speaker_overrides", update_speaker_overrides);
  table.add_async("minutes_update_meeting_action_item", update_meeting_action_item);
  table.add_async("minutes_abandon_audio", abandon_audio);
  table.add_async("minutes_truncate_audio", truncate_audio);
  table.add_async("minutes_retry_projection", retry_projection);
  table.add_async("minutes_retry_audio_settlement", retry_audio_settlement);
  table.add_async("minutes_retry_transcript", retry_transcript);
  table.add_async("minutes_retry_realtime", retry_realtime);
  table.add_async("minutes_acquire_recording_lease", acquire_recording_lease);
  table.add(mc::kRegenerateArtifact, regenerate_artifact);
  table.add(mc::kRegenerateViewpointTree, regenerate_viewpoint_tree);
  table.add_async("minutes_preview_audio_truncation", preview_audio_truncation);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::minutes_contract::ListMeetingsRequest>;
template struct base::json::Record<app::commands::minutes_contract::CreateMeetingRequest>;
template struct base::json::Record<app::commands::minutes_contract::MeetingIdRequest>;
template struct base::json::Record<app::commands::minutes_contract::MeetingRevisionRequest>;
template struct base::json::Record<app::commands::minutes_contract::StopMeetingRequest>;
template struct base::json::Record<app::commands::minutes_contract::UpdateMeetingContextRequest>;
template struct base::json::Record<app::commands::minutes_contract::RegenerateViewpointTreeRequest>;
template struct base::json::Record<app::commands::minutes_contract::RegenerateArtifactRequest>;
