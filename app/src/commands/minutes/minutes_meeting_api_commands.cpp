/*
 * Answers the page's commands on Minutes meetings: listing, creating, saving, stopping, reading,
 * editing and removing them. Most handlers check the identifiers, build a request and let
 * typed_meeting_call send it and read the answer, with one function to accept the answer and
 * another to choose what is returned from it. Stopping a meeting takes a longer path, since the
 * local archive has to be recovered and its final audio read before the request can be made. The
 * one state kept between calls is a short list of recent creations, guarded by a mutex.
 */
#include "app/commands/minutes/minutes_meeting_api_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/commands/minutes/minutes_actions_contract.hpp"
#include "app/commands/minutes/minutes_contract.hpp"
#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/records/minutes_meetings.hpp"
#include "minutes/records/minutes_results.hpp"
#include "minutes/records/minutes_share_export.hpp"
#include "minutes/records/minutes_workflow.hpp"
#include "minutes/archive/archive_transfers.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "base/runtime/blocking.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/service/meeting_requests.hpp"
#include "minutes/service/request_bodies.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "base/json/value.hpp"
#include "base/text/text.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"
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

// The filters are handed on as the page gave them, without a check here. The cursor is among them,
// so a further page of the list is asked for through this same command.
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

// The meeting and client session a creation names. A creation the page gives its own command id
// names the same ones on every retry (the latest creations are remembered), so that a retry whose
// first try reached the service finds the meeting made then instead of making a second one.
struct CreationIds {
  // The lookup key: the id given by the page, or a generated one that is not remembered.
  std::string command;
  std::string meeting;
  std::string client_session;
};

// Without a command id there is nothing to recognise a retry by, so three new ids are made and
// none is stored. With one, the stored entry is returned, or a new one is added under that id.
CreationIds creation_ids(const std::optional<std::string>& command_id) {
  if (!command_id) {
    CreationIds made;
    made.command = minutes::new_command_id();
    made.meeting = minutes::new_command_id();
    made.client_session = minutes::new_command_id();
    return made;
  }
  // The list is bounded, since it would otherwise grow for as long as the process runs.
  constexpr std::size_t kRemembered = 32;
  static std::mutex mutex;
  static std::deque<CreationIds> recent;
  // Held over both the search and the insertion. Two simultaneous calls with one command id would
  // otherwise both miss and draw different meeting ids.
  std::lock_guard lock(mutex);
  auto known = std::ranges::find(recent, *command_id, &CreationIds::command);
  if (known != recent.end()) return *known;
  recent.push_back({*command_id, minutes::new_command_id(), minutes::new_command_id()});
  // The 33rd distinct command id pushes out the oldest entry, and a later retry of that one would
  // draw new ids. The newest entry is at the back, so the return below still finds it.
  if (recent.size() > kRemembered) recent.pop_front();
  return recent.back();
}

base::Task<Reply<rec::MinutesMeetingSummary>> create_meeting(std::shared_ptr<Call> call,
                                                            mc::CreateMeetingRequest given) {
  // Checked before creation_ids, so a malformed command id is not remembered and takes no place in
  // the list.
  if (given.command_id) {
    if (auto bad = bad_identifier(*given.command_id, "command_id")) co_return *bad;
  }
  // A copy, so the ids stay valid even if another call drops the entry from the list meanwhile.
  const CreationIds ids = creation_ids(given.command_id);
  MeetingApiRequest request = minutes::requests::create_meeting(ids.command, ids.meeting, ids.client_session, given.title);
  auto calling = typed_meeting_call<rec::MinutesMeetingSummary>(
      call, std::move(request), "parse created Minutes meeting", "invalid created Minutes meeting response",
      [meeting = ids.meeting](const rec::MinutesMeetingSummary& s) { return s.meeting_id == meeting; }, kWhole);
  co_return co_await std::move(calling);
}

base::Task<Reply<rec::MinutesMeetingSnapshotResult>> save_meeting_snapshot(
    std::shared_ptr<Call> call, ac::SaveMeetingSnapshotRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  if (auto bad = bad_identifier(given.stream_id, "stream_id")) co_return *bad;
  // The transcript and the live summary go in as serialised JSON text, so their structure is not
  // looked into at this point.
  MeetingApiRequest request = minutes::requests::save_snapshot(given.meeting_id, given.stream_id, given.sequence,
                                                               given.transcript.to_string(),
                                                               given.live_summary.to_string());
  auto calling = typed_meeting_call<rec::MinutesMeetingSnapshotResult>(
      call, std::move(request), "parse Minutes meeting snapshot", "invalid Minutes meeting snapshot response",
      [meeting = given.meeting_id, sent = given.sequence](const rec::MinutesMeetingSnapshotResult& r) {
        // Both the meeting and the sequence must match. If sequence 7 was sent, an answer
        // accepting 6 or 8 does not confirm this snapshot.
        return r.meeting.meeting_id == meeting && r.accepted_sequence == sent;
      },
      kWhole);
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
  // No declaration and one with zero parts both give an empty optional, which is a success: the
  // meeting is stopped without audio. Just a failed open or read of the ledger is an error.
  if (!*declaration || (*declaration)->part_count <= 0) return std::optional<minutes::MinutesStopAudio>();
  // The ledger's numbers are signed and the request's are unsigned. A value of -1 becomes 0 here,
  // where a bare cast would give 18446744073709551615.
  auto count = [](std::int64_t v) { return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)); };
  return std::optional(minutes::MinutesStopAudio{count((*declaration)->part_count),
                                                 count((*declaration)->byte_total),
                                                 count((*declaration)->duration_ms)});
}

// The order matters: session, then archive recovery, then the ledger, then the request. The audio
// figures in the request come from the ledger, so reading it before the recovery could declare
// less than the archive ends up holding. An error at any of these steps returns before the stop is
// sent.
base::Task<Reply<rec::MinutesMeetingSummary>> stop_meeting(std::shared_ptr<Call> call,
                                                          mc::StopMeetingRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  if (given.stream_id) {
    if (auto bad = bad_identifier(*given.stream_id, "stream_id")) co_return *bad;
  }
  if (given.command_id) {
    if (auto bad = bad_identifier(*given.command_id, "command_id")) co_return *bad;
  }
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  // This one session is used for the lock's key, for the recovery and for the final send, so all
  // three concern the same user and workspace.
  auto ensuring = minutes::ensure_minutes_session(command->sessions);
  auto session = co_await std::move(ensuring);
  if (!session) co_return rejected(session.error());
  auto data_dir = minutes_data_dir(call->app);
  if (!data_dir) {
    co_return rejected(MinutesCommandError::from(
        matrix_core::CoreError::storage(fmt::format("resolve Minutes archive root: {}", data_dir.error()))));
  }
  // A recording still running here is not declared, and one left unfinished is finished first:
  // the declaration below is read from what the archive holds then.
  {
    // The meeting's archive transfer lock: an upload pass of the meeting is not recovering or
    // sending it meanwhile.
    auto transfer = minutes::archive_transfer::ArchiveTransfers::for_meeting(
        session->workspace_platform, session->identity.subject, session->identity.workspace_id, given.meeting_id);
    auto locking = transfer->lock();
    // The guard lives to the end of this block, so the lock is held across the awaited recovery
    // and released before the ledger is read. It is declared after `transfer` and is therefore
    // destroyed before it.
    base::AsyncMutex::Guard transfer_guard = co_await std::move(locking);
    auto recovering = minutes::upload::recover_archive_reconciled(
        command->sessions, *session, *data_dir, given.meeting_id,
        [&app = call->app](minutes::MinutesNativeSession s, std::filesystem::path dir, std::string meeting) {
          return recover_meeting_archive(app, std::move(s), std::move(dir), std::move(meeting));
        });
    // A failed recovery ends the command here, so the meeting is not stopped with figures from an
    // archive in an unknown state.
    if (auto recovered = co_await std::move(recovering); !recovered) co_return rejected(recovered.error());
  }
  // Opening and reading the ledger is file work and goes to a blocking task. The folder is built
  // from data_dir as minutes_directory builds it, and the lambda owns its copies.
  auto reading = base::blocking([root = *data_dir / "minutes", meeting = given.meeting_id] {
    return declared_audio(root, meeting);
  });
  auto audio = co_await std::move(reading);
  if (!audio) co_return rejected(audio.error());
  // A command id from the page is kept, so its retry can carry the same one; without it each call
  // sends a new id. An empty `audio` is passed on as it is.
  MeetingApiRequest request = minutes::requests::stop_meeting(given.meeting_id, {.command_id = given.command_id.value_or(minutes::new_command_id()),
                                                                     .revision = given.revision,
                                                                     .stream_id = given.stream_id,
                                                                     .artifact_sequence = given.artifact_sequence,
                                                                     .audio = *audio});
  // The session is moved away here, so nothing after this line may read it. The lock and the
  // recovery are done with it by then.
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
                                        MeetingApiRequest (*make)(std::string_view, std::string, std::uint64_t),
                                        std::string noun) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  if (given.command_id) {
    if (auto bad = bad_identifier(*given.command_id, "command_id")) co_return *bad;
  }
  // `make` is the one step that differs in substance between abandoning and deleting. The meeting
  // id is copied into the predicate below, which compares it with the id echoed in the answer.
  MeetingApiRequest request =
      make(given.meeting_id, given.command_id.value_or(minutes::new_command_id()), given.revision);
  // The noun completes both messages: "deleted" gives "parse deleted Minutes meeting" and "invalid
  // deleted Minutes meeting response".
  auto calling = typed_meeting_call<Echo>(
      call, std::move(request), fmt::format("parse {} Minutes meeting", noun),
      fmt::format("invalid {} Minutes meeting response", noun),
      [meeting = given.meeting_id](const Echo& e) { return e.meeting_id == meeting; },
      [](const Echo&) { return true; });
  auto echoed = co_await std::move(calling);
  // The echo has been checked and reduced to a bare true, so just success or failure is left to
  // pass on.
  if (!echoed) co_return std::unexpected(std::move(echoed.error()));
  co_return Reply<void>{};
}

base::Task<Reply<void>> abandon_meeting(std::shared_ptr<Call> call, mc::MeetingRevisionRequest given) {
  return meeting_command<rec::AbandonedMeetingResult>(call, std::move(given), minutes::requests::abandon_meeting,
                                                      "abandoned");
}

// Differs from abandon_meeting in the record read, the request builder and the noun. It returns
// the shared coroutine's task directly, and `given` is moved into that coroutine.
base::Task<Reply<void>> delete_meeting(std::shared_ptr<Call> call, mc::MeetingRevisionRequest given) {
  return meeting_command<rec::DeletedMeetingResult>(call, std::move(given), minutes::requests::delete_meeting,
                                                    "deleted");
}

// A read of one meeting by its id: `make` builds the request, the answer is read as T.
template <class T>
base::Task<Reply<T>> meeting_read(std::shared_ptr<Call> call, mc::MeetingIdRequest given,
                                  MeetingApiRequest (*make)(std::string_view), std::string parse_label,
                                  std::string invalid_text) {
  // The one check the commands built on meeting_read get, so the wrappers can pass their request
  // on untouched. A read that needs further arguments has to be written out as its own handler.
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

base::Task<Reply<rec::MinutesLiveSummaryResult>> generate_live_summary(std::shared_ptr<Call> call,
                                                                      ac::GenerateLiveSummaryRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  // Optional, but held to the identifier rule when present. The check stands before the value is
  // moved into the body.
  if (given.conversation_id) {
    if (auto bad = bad_identifier(*given.conversation_id, "conversation_id")) co_return *bad;
  }
  // Refused here because there would be nothing to summarise; the segments' own text is not
  // examined, just their number.
  if (given.transcript_segments.empty()) {
    co_return rejected(MinutesCommandError::from(
        matrix_core::CoreError::invalid_argument("live summary transcript is empty")));
  }
  rec::LiveSummaryRequestBody body;
  // The round and the meeting id are copied, not moved, because the predicate below compares them
  // with the answer.
  body.round = given.round;
  body.conversation_id = std::move(given.conversation_id);
  body.title = std::move(given.title);
  body.background = std::move(given.background);
  body.transcript_segments = std::move(given.transcript_segments);
  body.speaker_names = std::move(given.speaker_names);
  // The page has no say in this id, so asking again for the same round sends a new command.
  body.command_id = minutes::new_command_id();
  MeetingApiRequest request = minutes::requests::live_summary(given.meeting_id, body);
  auto calling = typed_meeting_call<rec::MinutesLiveSummaryResult>(
      call, std::move(request), "parse Minutes live summary", "invalid Minutes live summary response",
      [meeting = given.meeting_id, sent = given.round](const rec::MinutesLiveSummaryResult& r) {
        // The round tells answers for one meeting apart: an answer for round 3 is not taken for
        // round 4.
        return r.meeting_id == meeting && r.round == sent;
      },
      kWhole);
  co_return co_await std::move(calling);
}

// The text with leading and trailing white space removed; nothing when none is left.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(base::text::trim(*text));
  // Text of nothing but white space counts as absent, so callers test one condition for both: "
  // Plan " gives "Plan", and "   " gives nullopt.
  if (t.empty()) return std::nullopt;
  return t;
}

base::Task<Reply<rec::MinutesMeetingInsight>> generate_meeting_insight(std::shared_ptr<Call> call,
                                                                       mc::MeetingIdRequest given) {
  return meeting_read<rec::MinutesMeetingInsight>(call, std::move(given), minutes::requests::meeting_insight,
                                                  "parse Minutes insight response",
                                                  "invalid Minutes insight response");
}

base::Task<Reply<rec::MinutesMeetingSummary>> update_meeting_context(std::shared_ptr<Call> call,
                                                                    mc::UpdateMeetingContextRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  const std::optional<std::string> new_title = trimmed(given.title);
  // The title counts after trimming, the background as soon as it is present. A blank title with a
  // background updates the background alone, a blank title by itself is refused, and an empty
  // background is let through, which leaves room for clearing it.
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

base::Task<Reply<rec::MinutesMeetingSummary>> update_speaker_overrides(std::shared_ptr<Call> call,
                                                                      ac::UpdateSpeakerOverridesRequest given) {
  using Names = std::map<std::string, std::string>;
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  // A missing map is read as an empty one, so leaving both out and sending both empty are refused
  // alike. One non-empty map is enough.
  const Names speakers = given.speaker_annotations.value_or(Names{});
  const Names segments = given.segment_speaker_names.value_or(Names{});
  if (speakers.empty() && segments.empty()) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "至少提供一项发言人映射"));
  }
  MeetingApiRequest request =
      minutes::requests::update_speaker_overrides(given.meeting_id, given.revision, segments, speakers);
  auto calling = typed_meeting_call<rec::UpdateSpeakerOverridesData>(
      call, std::move(request), "parse Minutes speaker overrides update",
      "invalid Minutes speaker overrides update response", kAnyData,
      [](rec::UpdateSpeakerOverridesData& data) { return std::move(data.meeting); });
  co_return co_await std::move(calling);
}

base::Task<Reply<rec::MinutesMeetingActionItemUpdateResult>> update_meeting_action_item(
    std::shared_ptr<Call> call, ac::UpdateActionItemRequest given) {
  if (auto bad = bad_identifier(given.meeting_id, "meeting_id")) co_return *bad;
  if (auto bad = bad_identifier(given.action_item_id, "action_item_id")) co_return *bad;
  // The trimmed text is what gets sent, so surrounding white space is not stored with the item.
  // The owner is passed on unchanged.
  const std::optional<std::string> text = trimmed(given.content);
  if (!text) co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "待办内容不能为空"));
  MeetingApiRequest request =
      minutes::requests::upsert_action_item(given.meeting_id, given.action_item_id, *text, given.owner);
  auto calling = typed_meeting_call<rec::MinutesMeetingActionItemUpdateResult>(
      call, std::move(request), "parse Minutes action item update", "invalid Minutes action item update response",
      kAnyData, kWhole);
  co_return co_await std::move(calling);
}

}  // namespace

// Ties each command name to its handler. The request type in a handler's signature has to fit the
// contract entry it is added under.
void register_minutes_meeting_api_commands(ipc::CommandTable& table) {
  table.add(mc::kListMeetings, list_meetings);
  table.add(mc::kCreateMeeting, create_meeting);
  table.add(ac::kSaveMeetingSnapshot, save_meeting_snapshot);
  table.add(mc::kStopMeeting, stop_meeting);
  table.add(mc::kAbandonMeeting, abandon_meeting);
  table.add(mc::kDeleteMeeting, delete_meeting);
  table.add(mc::kGetMeetingDetail, get_meeting_detail);
  table.add(mc::kShareMeetingSummary, share_meeting_summary);
  table.add(ac::kGenerateLiveSummary, generate_live_summary);
  table.add(mc::kGenerateMeetingInsight, generate_meeting_insight);
  table.add(mc::kUpdateMeetingContext, update_meeting_context);
  table.add(ac::kUpdateSpeakerOverrides, update_speaker_overrides);
  table.add(ac::kUpdateActionItem, update_meeting_action_item);
  // Brings in the workflow actions, the regeneration commands and the truncation preview, so one
  // call to this function registers both groups.
  register_minutes_meeting_action_commands(table);
}

}  // namespace app::commands
