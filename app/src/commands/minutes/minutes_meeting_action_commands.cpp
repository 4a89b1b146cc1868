// The Minutes meeting's workflow actions (audio, retries, the recording lease), the regeneration
// of its artifacts and the audio truncation preview.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands/minutes/minutes_actions_contract.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"
#include "app/commands/minutes/minutes_contract.hpp"
#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/records/minutes_workflow.hpp"
#include "minutes/service/meeting_requests.hpp"
#include "minutes_meeting_calls.hpp"

namespace app::commands {
namespace {

using namespace std::chrono_literals;
using ipc::Call;
using ipc::Outcome;
using ipc::Reply;
namespace mc = minutes_contract;
namespace ac = minutes_actions_contract;
namespace rec = minutes::records;
using minutes::MeetingApiRequest;
using minutes::MinutesCommandError;

using namespace minutes_calls;

// ---- workflow actions: the command id is the caller's, so that a repeat is the same action ----

using ActionTarget = minutes::requests::WorkflowTarget;
using ActionReply = Reply<rec::MinutesWorkflowActionData>;

// The action's meeting and command, each held to the identifier rule.
std::expected<ActionTarget, std::string> action_target(std::string meeting, std::string command) {
  // A failed check yields a ready error to return. The meeting is tested first, so when both
  // identifiers are bad the answer speaks of meeting_id.
  if (auto bad = bad_identifier(meeting, "meeting_id")) return *bad;
  if (auto bad = bad_identifier(command, "command_id")) return *bad;
  return ActionTarget{std::move(meeting), std::move(command)};
}

// The common tail of the workflow actions: it gets the session context, sends the request and
// reads the answer as workflow action data. Callers finish their own argument checks first, so a
// malformed request is refused without needing a running core.
base::Task<ActionReply> post_minutes_workflow_action(std::shared_ptr<Call> call, MeetingApiRequest request) {
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  // Taken before the request is moved into the send, since the moved-from request should not be
  // read afterwards.
  const std::string_view operation = request.operation;
  auto sending = minutes::send_meeting_request(command->sessions, std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return rejected(answer.error());
  // The operation name serves twice, as the label for parsing and as the prefix of the message for
  // an invalid answer, so each action's errors tell which one failed without texts of its own.
  const std::string op(operation);
  auto data = minutes::read_meeting_answer<rec::MinutesWorkflowActionData>(
      *answer, op, op + ": invalid Minutes workflow action response", kAnyData);
  if (!data) co_return rejected(data.error());
  co_return std::move(*data);
}

// For arguments refused here before sending. The code MINUTES_INVALID_ARGUMENT sets them apart
// from failures of the native side, which use MINUTES_NATIVE_FAILURE.
std::unexpected<std::string> own_check_failed(std::string message) {
  return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", std::move(message)));
}

using AudioAction = MeetingApiRequest (*)(const ActionTarget&, const minutes::requests::AudioRevisions&);

// Abandoning audio and retrying its settlement take the same arguments and differ just in the
// request builder, passed as `make`. The builder runs only once both identifiers have passed.
base::Task<ActionReply> audio_action(std::shared_ptr<Call> call, ac::AudioActionRequest given, AudioAction make) {
  auto target = action_target(std::move(given.meeting_id), std::move(given.command_id));
  if (!target) co_return std::unexpected(std::move(target.error()));
  // The braces fill AudioRevisions by position: the audio revision first, the settlement revision
  // second.
  auto posting = post_minutes_workflow_action(call, make(*target, {given.revision, given.settlement_revision}));
  co_return co_await std::move(posting);
}

// Not a coroutine itself: it returns the task of audio_action. That coroutine takes its parameters
// by value, so moving `given` in keeps the data alive after this function has returned.
base::Task<ActionReply> abandon_audio(std::shared_ptr<Call> call, ac::AudioActionRequest given) {
  return audio_action(call, std::move(given), minutes::requests::abandon_audio);
}

base::Task<ActionReply> retry_audio_settlement(std::shared_ptr<Call> call, ac::AudioActionRequest given) {
  return audio_action(call, std::move(given), minutes::requests::retry_audio_settlement);
}

// Does not go through audio_action, because its request also carries the revision and hash of a
// preview, and the hash needs a check of its own.
base::Task<ActionReply> truncate_audio(std::shared_ptr<Call> call, ac::TruncateAudioRequest given) {
  auto target = action_target(std::move(given.meeting_id), std::move(given.command_id));
  if (!target) co_return std::unexpected(std::move(target.error()));
  // The length 71 is the 7 characters of "sha256:" plus 64, the number of hexadecimal digits in a
  // SHA-256 digest. A bare digest of 64 characters is refused, and so is the prefix in capitals.
  if (given.preview_hash.size() != 71 || !given.preview_hash.starts_with("sha256:")) {
    co_return own_check_failed("audio truncation preview hash 非法");
  }
  auto posting = post_minutes_workflow_action(
      call, minutes::requests::truncate_audio(*target, {given.revision, given.settlement_revision},
                                              given.preview_revision, given.preview_hash));
  co_return co_await std::move(posting);
}

// The plainest of the actions: the meeting and command identifiers are the whole request, with no
// revision to send along.
base::Task<ActionReply> retry_projection(std::shared_ptr<Call> call, ac::WorkflowActionRequest given) {
  auto target = action_target(std::move(given.meeting_id), std::move(given.command_id));
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto posting = post_minutes_workflow_action(call, minutes::requests::retry_projection(*target));
  co_return co_await std::move(posting);
}

base::Task<ActionReply> retry_transcript(std::shared_ptr<Call> call, ac::RetryTranscriptRequest given) {
  auto target = action_target(std::move(given.meeting_id), std::move(given.command_id));
  if (!target) co_return std::unexpected(std::move(target.error()));
  // The comparison is exact, so an empty source or another spelling is refused. The test must come
  // before the request is built, because the source is moved out there.
  if (given.source != "offline_recovery" && given.source != "offline_retry") {
    co_return own_check_failed("transcript retry source 非法");
  }
  // The designated initializers name each field, which keeps the two revisions apart: `revision`
  // and `draft_revision` come from different fields of the request. The draft and file values are
  // handed on as they came.
  auto posting = post_minutes_workflow_action(
      call, minutes::requests::retry_transcript(*target, {.revision = given.revision,
                                                          .source = std::move(given.source),
                                                          .draft_id = std::move(given.draft_id),
                                                          .file_id = std::move(given.file_id),
                                                          .draft_revision = given.draft_revision}));
  co_return co_await std::move(posting);
}

base::Task<ActionReply> retry_realtime(std::shared_ptr<Call> call, ac::RetryRealtimeRequest given) {
  auto target = action_target(std::move(given.meeting_id), std::move(given.command_id));
  if (!target) co_return std::unexpected(std::move(target.error()));
  // The client instance is held to the same identifier rule as the meeting and the command, and is
  // tested after them, so their errors win.
  if (auto bad = bad_identifier(given.client_instance_id, "client_instance_id")) co_return *bad;
  auto posting = post_minutes_workflow_action(
      call, minutes::requests::retry_realtime(*target, given.client_instance_id, given.session_epoch));
  co_return co_await std::move(posting);
}

base::Task<ActionReply> acquire_recording_lease(std::shared_ptr<Call> call, ac::AcquireRecordingLeaseRequest given) {
  auto target = action_target(std::move(given.meeting_id), std::move(given.command_id));
  if (!target) co_return std::unexpected(std::move(target.error()));
  if (auto bad = bad_identifier(given.client_instance_id, "client_instance_id")) co_return *bad;
  // One command covers the three modes, told apart by this string alone. A missing choice is not
  // defaulted: an empty mode is refused like an unknown one.
  if (given.mode != "stop" && given.mode != "takeover" && given.mode != "resume") {
    co_return own_check_failed("lease mode 非法");
  }
  auto posting = post_minutes_workflow_action(
      call, minutes::requests::acquire_recording_lease(*target, given.client_instance_id, given.mode));
  co_return co_await std::move(posting);
}

// ---- regeneration and the truncation preview ----

using RegenerateReply = Reply<rec::MinutesArtifactRegenerateResult>;

// Shared by both regeneration commands, which have checked the meeting identifier and settled the
// artifact name before calling. Unlike the workflow actions, they pass an operation name and
// separate texts for the parse and invalid-answer messages.
base::Task<RegenerateReply> regenerate(std::shared_ptr<Call> call, std::string id, std::string artifact,
                                       std::uint64_t revision, std::uint64_t version, std::string_view operation,
                                       std::string parse_label, std::string invalid_text) {
  // The meeting's revision and the artifact's version are two separate numbers. Both are unsigned
  // integers standing side by side, so swapping them would still compile.
  MeetingApiRequest request = minutes::requests::regenerate_artifact(id, artifact, revision, version, operation);
  auto calling = typed_meeting_call<rec::MinutesArtifactRegenerateResult>(call, std::move(request), parse_label,
                                                                          invalid_text, kAnyData, kWhole);
  co_return co_await std::move(calling);
}

base::Task<RegenerateReply> regenerate_artifact(std::shared_ptr<Call> call, mc::RegenerateArtifactRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  // The viewpoint tree has a command of its own; the other artifacts are not regenerated.
  if (given.artifact != "minutes" && given.artifact != "chapters") {
    // Also reached for "viewpoint_tree": that name is sent by regenerate_viewpoint_tree, so a page
    // has to use that command for it.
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
  // The artifact name is fixed here instead of being taken from the page, so no check of it is
  // needed.
  auto regenerating = regenerate(call, given.meeting_id, "viewpoint_tree", given.revision, given.artifact_version,
                                 "regenerate Minutes viewpoint tree", "parse Minutes viewpoint tree regeneration",
                                 "invalid Minutes viewpoint tree regeneration response");
  co_return co_await std::move(regenerating);
}

// Needs a meeting and its two audio revisions but no command identifier, unlike the actions above.
// It therefore checks the meeting alone and does not use action_target.
base::Task<Reply<rec::MinutesAudioPreviewData>> preview_audio_truncation(
    std::shared_ptr<Call> call, ac::PreviewAudioTruncationRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  MeetingApiRequest request =
      minutes::requests::preview_audio_truncation(given.meeting_id, {given.revision, given.settlement_revision});
  // Copied before the request is moved into the call below. The copy then labels the parse step
  // and, with the text appended, the invalid answer.
  const std::string op(request.operation);
  auto calling = typed_meeting_call<rec::MinutesAudioPreviewData>(
      call, std::move(request), op, op + ": invalid Minutes audio preview response", kAnyData, kWhole);
  co_return co_await std::move(calling);
}

}  // namespace

// Called by register_minutes_meeting_api_commands, which adds its own commands to the same table
// first.
void register_minutes_meeting_action_commands(ipc::CommandTable& table) {
  table.add(ac::kAbandonAudio, abandon_audio);
  table.add(ac::kTruncateAudio, truncate_audio);
  table.add(ac::kRetryProjection, retry_projection);
  table.add(ac::kRetryAudioSettlement, retry_audio_settlement);
  table.add(ac::kRetryTranscript, retry_transcript);
  table.add(ac::kRetryRealtime, retry_realtime);
  table.add(ac::kAcquireRecordingLease, acquire_recording_lease);
  table.add(mc::kRegenerateArtifact, regenerate_artifact);
  table.add(mc::kRegenerateViewpointTree, regenerate_viewpoint_tree);
  table.add(ac::kPreviewAudioTruncation, preview_audio_truncation);
}

}  // namespace app::commands
