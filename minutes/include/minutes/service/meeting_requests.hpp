#pragma once
// Every request on one meeting of the minutes service ("native/v1/meetings/..."): its method,
// path, body, time limit and the operation that names it. The identifiers passed in have been
// held to the identifier rule already (`check_identifier`); the bodies are compact JSON with
// their keys in the order the service reads them. Sending and reading the answer is
// `send_meeting_request` and `read_meeting_answer` (meeting_api.hpp).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/service/request_bodies.hpp"

namespace minutes::requests {

// The list's filters, each sent as it is given (an empty one included), 20 to a page.
struct MeetingListFilters {
  std::optional<std::string> cursor;
  std::optional<std::string> keyword;
  std::optional<std::string> status;
  std::optional<std::string> created_from;
  std::optional<std::string> created_to;
};
MeetingApiRequest list_meetings(const MeetingListFilters& filters);

// A new meeting with the ids the client chose; `title` trimmed, nothing when empty.
MeetingApiRequest create_meeting(std::string_view command_id, std::string_view meeting_id,
                                 std::string_view client_session_id,
                                 const std::optional<std::string>& title);

// `transcript` and `live_summary` are JSON texts, written as they are.
MeetingApiRequest save_snapshot(std::string_view meeting_id, std::string_view stream_id,
                                std::uint64_t sequence, std::string_view transcript,
                                std::string_view live_summary);

MeetingApiRequest stop_meeting(std::string_view meeting_id, const MinutesStopRequest& stop);
MeetingApiRequest abandon_meeting(std::string_view meeting_id, std::string command_id, std::uint64_t revision);
MeetingApiRequest delete_meeting(std::string_view meeting_id, std::string command_id, std::uint64_t revision);
MeetingApiRequest meeting_detail(std::string_view meeting_id);
MeetingApiRequest share_summary(std::string_view meeting_id);
MeetingApiRequest live_summary(std::string_view meeting_id, const records::LiveSummaryRequestBody& body);
MeetingApiRequest meeting_insight(std::string_view meeting_id);

// `title` trimmed and left out when empty; `background` sent as given.
MeetingApiRequest update_context(std::string_view meeting_id, std::uint64_t revision,
                                 const std::optional<std::string>& title,
                                 const std::optional<std::string>& background);
MeetingApiRequest update_speaker_overrides(std::string_view meeting_id, std::uint64_t revision,
                                           const std::map<std::string, std::string>& segment_speaker_names,
                                           const std::map<std::string, std::string>& speaker_annotations);
// An upsert of one action item; `owner` trimmed, null when empty.
MeetingApiRequest upsert_action_item(std::string_view meeting_id, std::string_view action_item_id,
                                     std::string_view content, const std::optional<std::string>& owner);

// A workflow action under the caller's command id, so that a repeat is the same action.
struct WorkflowTarget {
  std::string meeting_id;
  std::string command_id;
};
struct AudioRevisions {
  std::uint64_t revision = 0;
  std::uint64_t settlement_revision = 0;
};
MeetingApiRequest abandon_audio(const WorkflowTarget& target, const AudioRevisions& revisions);
MeetingApiRequest retry_audio_settlement(const WorkflowTarget& target, const AudioRevisions& revisions);
MeetingApiRequest truncate_audio(const WorkflowTarget& target, const AudioRevisions& revisions,
                                 std::uint64_t preview_revision, std::string_view preview_hash);
MeetingApiRequest retry_projection(const WorkflowTarget& target);
struct TranscriptRetry {
  std::uint64_t revision = 0;
  std::string source;
  std::optional<std::string> draft_id;
  std::optional<std::string> file_id;
  std::optional<std::uint64_t> draft_revision;
};
MeetingApiRequest retry_transcript(const WorkflowTarget& target, const TranscriptRetry& retry);
MeetingApiRequest retry_realtime(const WorkflowTarget& target, std::string_view client_instance_id,
                                 std::uint64_t session_epoch);
MeetingApiRequest acquire_recording_lease(const WorkflowTarget& target, std::string_view client_instance_id,
                                          std::string_view mode);

// "minutes", "chapters" or "viewpoint_tree".
MeetingApiRequest regenerate_artifact(std::string_view meeting_id, std::string_view artifact,
                                      std::uint64_t revision, std::uint64_t artifact_version,
                                      std::string_view operation);
MeetingApiRequest preview_audio_truncation(std::string_view meeting_id, const AudioRevisions& revisions);

// The address of a meeting's realtime session on `backend`, with the source as its query when one
// is given (an empty one is left out).
matrix_core::CoreResult<std::string> realtime_session_url(std::string_view backend, std::string_view meeting_id,
                                                          const std::optional<std::string>& source);

}  // namespace minutes::requests
