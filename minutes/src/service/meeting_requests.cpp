/*
 * Builds the requests to the meeting API as plain values: method, path, JSON body, time limit and
 * the operation name used in errors. Nothing is sent here; send_meeting_request and
 * send_meeting_request_with turn such values into HTTP calls. Many bodies are put together as
 * text, where strings pass through json_string while numbers and ready JSON go in bare. Some
 * builders take the command id from the caller, who can then repeat it in a retry, and others make
 * a new one at each call. realtime_session_url stands apart and returns a full URL.
 */
#include "minutes/service/meeting_requests.hpp"

#include <fmt/format.h>

#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"

namespace minutes::requests {
namespace {

using namespace std::chrono_literals;

// The result brings its own quotes, so the format strings below put it in bare; quotes added there
// would break the JSON.
std::string json_string(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

// Keeps the member in the body with a null value, unlike optional members that are left out when
// missing.
std::string json_or_null(const std::optional<std::string>& text) {
  return text ? json_string(*text) : std::string("null");
}

// The text with leading and trailing white space removed; nothing when none is left.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  // "  Standup " becomes "Standup", and a text of spaces becomes nothing, so blank input counts as
  // missing.
  if (!text) return std::nullopt;
  std::string t(base::text::trim(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

// `rest` brings its own leading slash: "m1" and "/stop" give "native/v1/meetings/m1/stop". The id
// goes in unescaped, so it must already fit a path segment.
std::string meeting_path(std::string_view meeting_id, std::string_view rest = {}) {
  return fmt::format("native/v1/meetings/{}{}", meeting_id, rest);
}

// `segment` has no leading slash, unlike `rest` in meeting_path. If the request goes out and times
// out unanswered, send_meeting_request_with reports an unknown outcome, and the caller can retry
// with the same target.command_id.
MeetingApiRequest workflow_action(const WorkflowTarget& target, std::string_view segment,
                                  std::string_view operation, std::string body) {
  return {.method = "POST",
          .path = fmt::format("native/v1/meetings/{}/{}", target.meeting_id, segment),
          .body = std::move(body),
          .limit = 30s,
          .operation = operation,
          // An answer whose body breaks off after its 2xx head is the action's decode failure: the
          // action has probably been carried out, so it is not told as a network failure.
          .decode_label = std::string(operation)};
}

// The object stays open after the fixed members so that the confirmation can follow, and the brace
// is added last. An empty confirmation leaves the member out instead of sending an empty string.
std::string audio_action_body(const WorkflowTarget& target, const AudioRevisions& revisions,
                              std::string_view confirmation) {
  std::string body = fmt::format("{{\"command_id\":{},\"revision\":{},\"settlement_revision\":{}",
                                 json_string(target.command_id), revisions.revision,
                                 revisions.settlement_revision);
  if (!confirmation.empty()) body += ",\"confirmation\":" + json_string(confirmation);
  body += '}';
  return body;
}

}  // namespace

MeetingApiRequest list_meetings(const MeetingListFilters& filters) {
  std::string query;
  base::url::form_urlencoded_append(query, "limit", "20");
  // The pairs hold pointers, so a value is dereferenced twice: to the optional, then to the
  // string. Only an unset filter is skipped; one set to an empty string is still sent.
  for (auto [key, value] : {std::pair{"cursor", &filters.cursor}, std::pair{"keyword", &filters.keyword},
                            std::pair{"status", &filters.status}, std::pair{"createdFrom", &filters.created_from},
                            std::pair{"createdTo", &filters.created_to}}) {
    if (*value) base::url::form_urlencoded_append(query, key, **value);
  }
  return {.method = "GET",
          .path = "native/v1/meetings?" + query,
          .body = std::nullopt,
          .limit = 8s,
          .operation = "list Minutes meetings"};
}

// All ids come from the caller, so a repeated call with the same arguments yields the same body. A
// title that is blank after trimming is sent as null.
MeetingApiRequest create_meeting(std::string_view command_id, std::string_view meeting_id,
                                 std::string_view client_session_id,
                                 const std::optional<std::string>& title) {
  std::string body = fmt::format(
      "{{\"command_id\":{},\"meeting_id\":{},\"client_session_id\":{},\"title\":{}}}",
      json_string(command_id), json_string(meeting_id), json_string(client_session_id),
      json_or_null(trimmed(title)));
  return {.method = "POST",
          .path = "native/v1/meetings",
          .body = std::move(body),
          .limit = 8s,
          .operation = "create Minutes meeting"};
}

// `transcript` and `live_summary` must already be valid JSON, since they go in unquoted and
// unchecked; plain text would break the body. The command id is new at each call, so building the
// request again makes a different command.
MeetingApiRequest save_snapshot(std::string_view meeting_id, std::string_view stream_id,
                                std::uint64_t sequence, std::string_view transcript,
                                std::string_view live_summary) {
  std::string body = fmt::format(
      "{{\"command_id\":{},\"stream_id\":{},\"sequence\":{},\"transcript\":{},\"live_summary\":{}}}",
      json_string(new_command_id()), json_string(stream_id), sequence, transcript, live_summary);
  return {.method = "PUT",
          .path = meeting_path(meeting_id, "/snapshot"),
          .body = std::move(body),
          .limit = 8s,
          .operation = "save Minutes meeting snapshot"};
}

MeetingApiRequest stop_meeting(std::string_view meeting_id, const MinutesStopRequest& stop) {
  return {.method = "POST",
          .path = meeting_path(meeting_id, "/stop"),
          .body = minutes_stop_body(stop),
          .limit = 8s,
          .operation = "stop Minutes meeting"};
}

MeetingApiRequest abandon_meeting(std::string_view meeting_id, std::string command_id, std::uint64_t revision) {
  return {.method = "POST",
          .path = meeting_path(meeting_id, "/abandon"),
          .body = minutes_command_body({.command_id = std::move(command_id), .revision = revision}),
          .limit = 8s,
          .operation = "abandon Minutes meeting"};
}

// The command id and revision travel in the body of the DELETE, in the same form abandon_meeting
// uses, and not in the URL.
MeetingApiRequest delete_meeting(std::string_view meeting_id, std::string command_id, std::uint64_t revision) {
  return {.method = "DELETE",
          .path = meeting_path(meeting_id),
          .body = minutes_command_body({.command_id = std::move(command_id), .revision = revision}),
          .limit = 8s,
          .operation = "delete Minutes meeting"};
}

// As this is a GET, send_meeting_request_with reports a timeout as a network failure and not as an
// unknown outcome.
MeetingApiRequest meeting_detail(std::string_view meeting_id) {
  return {.method = "GET",
          .path = meeting_path(meeting_id, "/detail"),
          .body = std::nullopt,
          .limit = 120s,
          .operation = "get Minutes meeting detail"};
}

MeetingApiRequest share_summary(std::string_view meeting_id) {
  return {.method = "POST",
          .path = meeting_path(meeting_id, "/share"),
          .body = std::nullopt,
          .limit = 30s,
          .operation = "share Minutes meeting summary"};
}

// Has the longest time limit here, 130 seconds. As a POST that is not marked read_only, it can end
// in an unknown outcome when that limit passes.
MeetingApiRequest live_summary(std::string_view meeting_id, const records::LiveSummaryRequestBody& body) {
  return {.method = "POST",
          .path = meeting_path(meeting_id, "/live-summary/commands"),
          .body = base::json::to_json(body),
          .limit = 130s,
          .operation = "generate Minutes live summary"};
}

MeetingApiRequest meeting_insight(std::string_view meeting_id) {
  return {.method = "POST",
          .path = meeting_path(meeting_id, "/insight"),
          .body = std::nullopt,
          .limit = 120s,
          .operation = "generate Minutes insight"};
}

// The two texts are treated differently: a blank title is left out, while a background that is set
// is sent untrimmed, even when empty.
MeetingApiRequest update_context(std::string_view meeting_id, std::uint64_t revision,
                                 const std::optional<std::string>& title,
                                 const std::optional<std::string>& background) {
  // Members in ascending byte order of their keys.
  std::string body = "{";
  // The comma trails here because command_id always follows; the title comes last and may be
  // missing, so it brings its comma in front.
  if (background) body += "\"background\":" + json_string(*background) + ",";
  body += fmt::format("\"command_id\":{},\"revision\":{}", json_string(new_command_id()), revision);
  if (auto new_title = trimmed(title)) body += ",\"title\":" + json_string(*new_title);
  body += '}';
  return {.method = "PUT",
          .path = meeting_path(meeting_id, "/context"),
          .body = std::move(body),
          .limit = 8s,
          .operation = "update Minutes meeting context"};
}

// Both maps are sent at each call, even when empty. to_json already yields complete JSON, so they
// go in without quotes.
MeetingApiRequest update_speaker_overrides(std::string_view meeting_id, std::uint64_t revision,
                                           const std::map<std::string, std::string>& segment_speaker_names,
                                           const std::map<std::string, std::string>& speaker_annotations) {
  std::string body = fmt::format(
      "{{\"command_id\":{},\"revision\":{},\"segment_speaker_names\":{},\"speaker_annotations\":{}}}",
      json_string(new_command_id()), revision, base::json::to_json(segment_speaker_names),
      base::json::to_json(speaker_annotations));
  return {.method = "PUT",
          .path = meeting_path(meeting_id, "/speaker-overrides"),
          .body = std::move(body),
          .limit = 30s,
          .operation = "update Minutes speaker overrides"};
}

// The item id comes from the caller, while the command id is new at each call. A blank owner
// becomes null; the content goes in untrimmed.
MeetingApiRequest upsert_action_item(std::string_view meeting_id, std::string_view action_item_id,
                                     std::string_view content, const std::optional<std::string>& owner) {
  std::string body = fmt::format(
      "{{\"action_item\":{{\"content\":{},\"id\":{},\"owner\":{}}},\"command_id\":{},\"operation\":\"upsert\"}}",
      json_string(content), json_string(action_item_id), json_or_null(trimmed(owner)),
      json_string(new_command_id()));
  return {.method = "POST",
          .path = meeting_path(meeting_id, "/artifacts/minutes/action-items"),
          .body = std::move(body),
          .limit = 8s,
          .operation = "update Minutes action item"};
}

// Sends a fixed confirmation word, which retry_audio_settlement leaves out by passing an empty
// one.
MeetingApiRequest abandon_audio(const WorkflowTarget& target, const AudioRevisions& revisions) {
  return workflow_action(target, "audio/abandon", "abandon Minutes audio recovery",
                         audio_action_body(target, revisions, "ABANDON_AUDIO_RECOVERY"));
}

MeetingApiRequest retry_audio_settlement(const WorkflowTarget& target, const AudioRevisions& revisions) {
  return workflow_action(target, "audio/settlement/retry", "retry Minutes audio settlement",
                         audio_action_body(target, revisions, ""));
}

// Builds its own body because the preview's revision and hash have to go along with the two audio
// revisions, which audio_action_body has no room for.
MeetingApiRequest truncate_audio(const WorkflowTarget& target, const AudioRevisions& revisions,
                                 std::uint64_t preview_revision, std::string_view preview_hash) {
  std::string body = fmt::format(
      "{{\"command_id\":{},\"revision\":{},\"settlement_revision\":{},\"preview_revision\":{},"
      "\"preview_hash\":{},\"confirmation\":\"TRUNCATE_MISSING_AUDIO\"}}",
      json_string(target.command_id), revisions.revision, revisions.settlement_revision, preview_revision,
      json_string(preview_hash));
  return workflow_action(target, "audio/truncate", "truncate Minutes audio", std::move(body));
}

MeetingApiRequest retry_projection(const WorkflowTarget& target) {
  return workflow_action(target, "projection/retry", "retry Minutes projection",
                         "{\"command_id\":" + json_string(target.command_id) + "}");
}

// The optional members are independent of each other: each is appended with its leading comma when
// set, and nothing here checks them against `source`. The commas fit because three fixed members
// come first.
MeetingApiRequest retry_transcript(const WorkflowTarget& target, const TranscriptRetry& retry) {
  std::string body = fmt::format("{{\"command_id\":{},\"revision\":{},\"source\":{}",
                                 json_string(target.command_id), retry.revision, json_string(retry.source));
  if (retry.draft_id) body += ",\"draft_id\":" + json_string(*retry.draft_id);
  if (retry.file_id) body += ",\"file_id\":" + json_string(*retry.file_id);
  if (retry.draft_revision) body += fmt::format(",\"draft_revision\":{}", *retry.draft_revision);
  body += '}';
  return workflow_action(target, "transcript/retry", "retry Minutes transcript", std::move(body));
}

MeetingApiRequest retry_realtime(const WorkflowTarget& target, std::string_view client_instance_id,
                                 std::uint64_t session_epoch) {
  return workflow_action(target, "realtime/retry", "retry Minutes realtime",
                         fmt::format("{{\"command_id\":{},\"client_instance_id\":{},\"session_epoch\":{}}}",
                                     json_string(target.command_id), json_string(client_instance_id),
                                     session_epoch));
}

// `mode` is passed on as given; its value is not checked here.
MeetingApiRequest acquire_recording_lease(const WorkflowTarget& target, std::string_view client_instance_id,
                                          std::string_view mode) {
  return workflow_action(target, "recording-lease/acquire", "acquire Minutes recording lease",
                         fmt::format("{{\"command_id\":{},\"client_instance_id\":{},\"mode\":{}}}",
                                     json_string(target.command_id), json_string(client_instance_id),
                                     json_string(mode)));
}

// `artifact` becomes a path segment as it stands, and the caller supplies the operation name for
// errors. Unlike workflow_action, this sets no decode label.
MeetingApiRequest regenerate_artifact(std::string_view meeting_id, std::string_view artifact,
                                      std::uint64_t revision, std::uint64_t artifact_version,
                                      std::string_view operation) {
  return {.method = "POST",
          .path = fmt::format("native/v1/meetings/{}/artifacts/{}/regenerate", meeting_id, artifact),
          .body = fmt::format("{{\"artifact_version\":{},\"command_id\":{},\"revision\":{}}}", artifact_version,
                              json_string(new_command_id()), revision),
          .limit = 8s,
          .operation = operation};
}

// Marked read_only although it is a POST: send_meeting_request_with then sets the request
// idempotent and reports a timeout as a network failure, not as an unknown outcome. It carries no
// command id.
MeetingApiRequest preview_audio_truncation(std::string_view meeting_id, const AudioRevisions& revisions) {
  return {.method = "POST",
          .path = meeting_path(meeting_id, "/audio/truncate/preview"),
          .body = fmt::format("{{\"revision\":{},\"settlement_revision\":{}}}", revisions.revision,
                              revisions.settlement_revision),
          .limit = 30s,
          .operation = "preview Minutes audio truncation",
          .read_only = true};
}

matrix_core::CoreResult<std::string> realtime_session_url(std::string_view backend, std::string_view meeting_id,
                                                          const std::optional<std::string>& source) {
  auto url = minutes_url(backend, meeting_path(meeting_id, "/realtime-session"));
  if (!url) return url;
  // An empty source counts as none, and the URL is then returned without the parameter.
  if (source && !source->empty()) {
    // If the URL already has a query, the parameter must join it with "&", since a second "?"
    // would be read as part of the value before it.
    url->push_back(url->find('?') == std::string::npos ? '?' : '&');
    base::url::form_urlencoded_append(*url, "source", *source);
  }
  return url;
}

}  // namespace minutes::requests
