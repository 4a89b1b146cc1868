#pragma once
// The minutes service on loopback: for now its native session API, with the one-time tickets
// that the homeserver issues for it (HomeserverOptions::minutes_ticket).
//
// - The homeserver's side (issue_ticket): for an authenticated Matrix user, a body of exactly
//   {"client_state"} (32 lower-case hexadecimal digits) gets {"ticket", "expires_in"}; each ticket
//   is bound to that user and client state, lives `ticket_lifetime` seconds of the service's
//   clock and is spent by the first exchange that names it, whatever that exchange's outcome.
// - POST /native/v1/session: Content-Type "application/json", no Authorization header, and a body
//   that is exactly the compact object {"ticket","client_state","workspace_id",
//   "workspace_platform"} in that order, platform "wexel" or "tovra". Answers
//   {"code":"SUCCESS","data":{"accessToken","tokenType":"Bearer","expiresIn","identity",
//   "featureFlags"}} with a new bearer token.
// - GET /native/v1/session with "Authorization: Bearer <token>": {"code":"SUCCESS","data":
//   {"identity"}} for a token it issued and has not revoked.
// - Meeting audio, every route with "Authorization: Bearer <token>" of a live session:
//   GET /native/v1/meetings/{id}/audio gives the recording with its content type (one byte range
//   of a Range header answered 206);
//   POST /native/v1/meetings/{id}/audio/exports/mp3 with exactly {"commandId": a lower-case UUID v4}
//   asks for an MP3 rendition (the same command id gives the same export) and answers
//   {"code":"SUCCESS","data":{"exportId","status"[,"retryAfterMs"]}};
//   GET .../audio/exports/{exportId} polls it; GET .../audio/exports/{exportId}/download gives the
//   MP3 once it is ready. The MP3 is encoded with LAME from a WAV recording of 16-bit PCM.
//   A meeting without a recording put there is answered with its archive's parts put together
//   once they are complete (see archive parts).
// Refusals are {"code","message"} with 400, 401 or 404 (409 for an export that cannot be made).
//
// Offline drafts (offline_drafts.cpp), for a bearer token it issued, each draft visible to the
// user who created it only; answers {"code":"SUCCESS","data":...}:
// - POST /native/v1/offline-drafts {"commandId"}: a new draft at revision 1; the same command id
//   gives the same draft again.
// - GET /native/v1/offline-drafts/{draft}: the draft and its files.
// - POST .../{draft}/files {"revision","commandId","name","contentType"}: a new file, "uploading",
//   and the next revision; a command id seen before answers as it did the first time.
// - GET .../files/{file}/upload/chunks: {"completed","parts":[{"number","byteLength","sha256"}]}.
// - POST .../files/{file}/upload/chunks/{n}: Content-Type application/octet-stream and
//   x-minutes-content-length equal to the body's size; at most 5 MiB; chunk n only once chunks
//   1..n-1 are held; a chunk held already is refused unless its bytes are the same (counted).
// - POST .../files/{file}/upload/chunks/complete {"partCount","totalBytes"}: every chunk but the
//   last exactly 5 MiB, the count and the sum matching.
// - POST .../files/{file}/complete {"revision","commandId"[,"durationMs"]}: once the chunks are
//   complete; the file goes to "analyzing" and, after `analysis_reads` reads of the draft, to
//   "ready" (or "failed" with the planned code).
// - POST .../files/{file}/retry-analysis {"revision","commandId"}: a failed file back to analysis.
// - DELETE .../files/{file} {"revision","commandId"}: the file goes; {"revision","cancelled"}.
// - POST .../{draft}/confirm {"revision","commandId","sourceLanguage":"fspk","initiatorName",
//   "files":[{"fileId","meetingId"}]}: every named file ready; one workflow per file, and each
//   file's meeting joins the list, "processing", with the file's name as its title.
// A stale revision is 409 {"code":"REVISION_CONFLICT"}; malformed requests 400, unknown drafts or
// files 404.
//
// Recording leases (heartbeats.cpp): POST /native/v1/meetings/{meeting}/heartbeat with a bearer
// token, Content-Type application/json and exactly {"connected":true,"pcmActive":true,
// "clientInstanceId","sessionEpoch"} in that order; each accepted beat is recorded, and one of the
// lease's holder (instance and epoch) keeps the lease for `kLeaseLifetime` more. A meeting made by
// a client is leased to its client session at epoch 1; "recording-lease/acquire" with the mode
// "takeover" or "resume" hands a recording's lease to the caller's instance under the next epoch
// (409 "NOT_RECORDING" for a meeting that no longer records).
//
// The detail page's web sign-in (web_sso.cpp):
// - POST /native/v1/meetings/{meeting}/web-ticket with a Native bearer token and no body:
//   {"code":"SUCCESS","data":{"ticket","expiresIn"}}; the ticket is one-time, bound to the user,
//   workspace and meeting, and lives `ticket_lifetime` seconds.
// - GET /web/v1/sso/redeem?ticket=... without Authorization and without a body: spends the ticket;
//   {"code":"SUCCESS","data":{"tokenType":"Bearer","accessToken","expiresIn","meetingId"}}.
// - GET /web/v1/sso/me with a web bearer token and no query:
//   {"code":"SUCCESS","data":{"identity":{"subject","organizationId","workspaceId"[,"email"]
//   [,"name"]}}}; a Native token is refused there, as a web token is on the native routes.
// Archive parts (archive_parts.cpp), for a bearer token it issued, each meeting's audio visible to
// the user who sent it first; JSON bodies with Content-Type application/json, keys in order:
// - POST /native/v1/meetings/{m}/audio/parts/{n}/upload {"audioBase64" (standard, padded),
//   "byteLength" (the decoded size),"contentType":"audio/wav"}: the part's bytes are held;
//   {"code":"SUCCESS","data":{"partNumber","uploaded":true}}. The same bytes again are taken again
//   (counted); other bytes for a part held already are 409 "AUDIO_PART_CONFLICT".
// - POST .../audio/parts/{n} {"sha256","byteLength","durationMs"[,"clientInstanceId",
//   "sessionEpoch"]}: registers a held part whose digest and length match (409 otherwise, 404 for
//   a part never uploaded).
// - POST .../stop {"command_id","revision","stream_id","artifact_sequence":null,"audio":
//   {"finalPartNumber","totalBytes","estimatedDurationMs"}}: the declaration, at the current
//   workflow revision (409 "REVISION_CONFLICT" otherwise); the revision moves on.
// - GET .../audio/recovery: {"settlementState","settlementRevision","workflowRevision",
//   "missingPartNumbers","recoveryExpiresAt"}. The audio is "complete" once it is declared and
//   parts 1..final are held and registered with the declared total; until then the state is
//   absent (nothing declared) or "awaiting_parts", and the parts not held are missing.
// - POST .../audio/settlement/retry {"commandId","revision","settlementRevision"}.
// Faults on these routes: server().fail_route with archive_route(): drop (cut mid-part, nothing
// held), drop_answer (the part held, the answer lost), respond 5xx, truncated.
// Realtime transcription (realtime.cpp): realtime_ws_url(meeting, session) grants a WebSocket URL
// "ws://127.0.0.1:{port}/native/v1/realtime/{meeting}/{session}?token={token}"; each token opens
// one connection only. POST /native/v1/meetings/{meeting}/realtime-sessions/{session}/ws-token
// with a bearer token of a live session and no body answers {"code":"SUCCESS","data":{"wsUrl"}}
// with a new one. Each connection is served by the next planned ConnectionPlan (the default plan
// once none is left): the ready message, segments for the audio, faults, and the answer to "stop".
// A recovery request {"reason","type":"recover_upstream"} is answered as the service's upstream
// recogniser reconnects: {"type":"upstream_reconnecting"} at once, then {"type":"upstream_reconnected"}
// once the upstream is up (at once when it is; see stall_realtime_upstream).
//
// Fault hooks: the next exchange's answer bent in one way (SessionTweak); the harness's faults on
// the server (status answers once, delays, holds) through server().
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/fault_plan.hpp"
#include "testkit/http_server.hpp"

namespace testkit {

namespace realtime_ws {
class Server;

// How one connection is served. Every step is optional; they run in this order.
struct ConnectionPlan {
  // The opening handshake is refused with this HTTP status (no WebSocket).
  std::optional<int> refuse_status;
  // {"type":"ready"} once open.
  bool send_ready = true;
  // Text frames sent right after the ready message.
  std::vector<std::string> after_ready;
  // A text frame of this many bytes after the ready message (a client must refuse it).
  std::size_t oversized_frame = 0;
  // Frames after the ready message go out in pieces of 3 bytes with this pause between them.
  std::chrono::milliseconds slow_frames{0};
  // Once this many audio bytes have come: the final segment "segment {n}" (n from 1) is sent for
  // every `segment_every` bytes.
  std::size_t segment_every = 0;
  // Members added to each of those segments, e.g. R"("sessionEpoch":1,"speakerId":"7")".
  std::string segment_members;
  // Those segments carry "startMs" and "endMs": the audio they answer, at 32 bytes a millisecond.
  bool segment_times = false;
  // Once this many audio bytes have come, the TCP connection is dropped without a close frame.
  std::optional<std::uint64_t> drop_after_audio;
  // Once this many audio bytes have come, the service closes with this reason (code 1011).
  std::optional<std::uint64_t> close_after_audio;
  std::string close_reason;
  // Answering "stop": a ping with this payload first (when not empty), then these final segments,
  // then {"type":"completed"} unless `complete_on_stop` is false.
  std::string ping_on_stop;
  std::vector<std::string> final_segments;
  bool complete_on_stop = true;
};

// What one connection saw.
struct ConnectionLog {
  std::string target;
  std::vector<std::string> headers;  // lower-case names of the opening request's headers
  std::vector<std::string> texts;
  std::uint64_t audio_bytes = 0;
  std::size_t audio_frames = 0;
  std::size_t max_audio_frame = 0;
  std::vector<std::string> pongs;
  bool stop_received = false;
  bool audio_after_stop = false;
  bool closed_by_client = false;
  bool ended = false;
};

}  // namespace realtime_ws

class TestCa;

class MinutesService {
 public:
  struct Options {
    // Serves HTTPS with the CA's server certificate when set.
    const TestCa* tls = nullptr;
    std::string organization_id = "org-1";
    std::uint64_t ticket_lifetime = 60;
    std::uint64_t session_expires_in = 3600;
    // The session exchange's "featureFlags" object.
    std::string feature_flags = R"({"liveSummary":true})";
  };

  // How the next successful exchange's answer is bent.
  enum class SessionTweak {
    None,
    // The envelope's "code" is a number.
    MalformedEnvelope,
    // "tokenType" is "bearer".
    LowerCaseTokenType,
    // The identity names another workspace.
    WrongWorkspace,
    // "expiresIn" is 0.
    ZeroExpiry,
    // No "featureFlags" member.
    NoFeatureFlags,
  };

  struct Exchange {
    std::string user_id;  // empty when the ticket was unknown
    std::string workspace_id;
    std::string workspace_platform;
    int status = 0;
  };

  static std::expected<std::unique_ptr<MinutesService>, std::string> start(Options options);
  static std::expected<std::unique_ptr<MinutesService>, std::string> start() {
    return start(Options{});
  }

  MinutesService(const MinutesService&) = delete;
  MinutesService& operator=(const MinutesService&) = delete;
  // Stops the server before its state goes, so that a request still held ends first.
  ~MinutesService();

  HttpServer& server() { return *server_; }
  // The base URL the messenger is configured with: the server's base URL and "/".
  std::string base_url() const;

  // The homeserver's side of the ticket, for an authenticated caller: the request body as it
  // came; the status and the JSON body to answer.
  std::pair<int, std::string> issue_ticket(std::string_view user_id, std::string_view body);

  void set_next_session_tweak(SessionTweak tweak);
  // The next exchange's lifetime instead of the configured one.
  void set_next_expires_in(std::uint64_t seconds);
  // The subject the service gives a Matrix user (by default "sub-" and the user id).
  void set_subject(std::string matrix_user_id, std::string subject);
  // The workspace role the identities of the user's sessions carry ("member" unless set).
  void set_workspace_role(std::string matrix_user_id, std::string role);
  // Moves the service's clock on, so that tickets can run out without waiting.
  void advance(std::chrono::seconds by);
  // Every access token issued so far is refused from now on.
  void revoke_sessions();

  // ---- meeting audio ----
  // How the service treats the next MP3 exports.
  struct ExportPlan {
    enum class Outcome {
      Ready,
      Failed,
      Superseded,
      // The ensure request is refused with this code (409).
      SourceUnsupported,
      SourceNotReady,
      // A status word the protocol does not have.
      UnknownStatus,
    };
    Outcome outcome = Outcome::Ready;
    // Polls answered "processing" before the outcome shows.
    std::size_t polls_before_outcome = 0;
    std::optional<std::uint64_t> retry_after_ms;
  };
  // A WAV file of a 440 Hz tone: 8 kHz mono 16-bit PCM, one second.
  static std::string tone_wav();
  // The meeting's recording as the service keeps it.
  void put_meeting_audio(std::string meeting_id, std::string bytes, std::string content_type);
  void set_export_plan(ExportPlan plan);
  // Downloads (original and MP3) send this many bytes and then stop sending until `release` is
  // raised or the server stops; nothing resets it but another call.
  void stall_downloads_after(std::size_t bytes, std::shared_ptr<StopSignal> release);
  // From now on a meeting's audio is answered whole (200) whatever range is asked, as a server
  // without range support answers.
  void answer_audio_whole();
  // The Range header of every request for a meeting's audio, oldest first ("" for none).
  std::vector<std::string> audio_ranges() const;
  // The command ids of the ensure requests, oldest first; the polls answered.
  std::vector<std::string> export_command_ids() const;
  std::size_t export_polls() const;
  // The MP3 of the meeting's latest ready export; empty before.
  std::string exported_mp3(std::string_view meeting_id) const;

  std::size_t tickets_issued() const;
  // The exchanges tried, oldest first, refused ones included.
  std::vector<Exchange> exchanges() const;
  // The number of verifications (GET) answered, refused ones included.
  std::size_t verifications() const;

  // A bearer token for `user_id`, as an exchange would issue, for tests of the later requests.
  std::string issue_session(std::string user_id, std::string workspace_id = "ws-1",
                            std::string workspace_platform = "wexel");

  // ---- the detail page's web sign-in ----
  // The text of the next web ticket instead of a new one (an empty or blank one, say).
  void set_next_web_ticket(std::string ticket);
  // The e-mail address and name the web identity of a Matrix user carries (none by default).
  void set_web_profile(std::string matrix_user_id, std::optional<std::string> email,
                       std::optional<std::string> name);
  std::size_t web_tickets_issued() const;
  std::size_t web_sessions_redeemed() const;

  struct Heartbeat {
    std::string meeting_id;
    std::string client_instance_id;
    std::uint64_t session_epoch = 0;
  };
  // The heartbeats accepted, oldest first.
  std::vector<Heartbeat> heartbeats() const;

  // ---- realtime transcription ----
  // A URL with a new token, as a session grant or a refresh gives.
  std::string realtime_ws_url(std::string_view meeting_id, std::string_view session_id);
  // The plans of the next connections, in order; then the default plan.
  void plan_realtime_connections(std::vector<realtime_ws::ConnectionPlan> plans);
  void set_default_realtime_plan(realtime_ws::ConnectionPlan plan);
  // Every connection opened so far (refused ones included), oldest first.
  std::vector<realtime_ws::ConnectionLog> realtime_connections() const;
  // The upstream recogniser behind every connection stalls (true) or is back (false). While it
  // stalls, audio is still taken but no segment answers it, and a recovery request gets
  // {"type":"upstream_reconnecting"} alone. Once it is back, each connection, on its next frame
  // from the client, answers a recovery still waiting with {"type":"upstream_reconnected"} and then
  // sends the segments of the audio taken meanwhile: none is lost.
  void stall_realtime_upstream(bool stalled);
  // The ws-token refreshes answered with a URL.
  std::size_t ws_token_refreshes() const;
  // From now on POST /native/v1/meetings/{meeting}/realtime-session is granted: a new session
  // "rt-{n}" with its WebSocket URL, {"code":"SUCCESS","data":{"sessionId","meetingId","wsUrl"}}.
  // The grants answered so far.
  void grant_realtime_sessions();
  std::size_t realtime_grants() const;
  // The regex of the ws-token route, for server().fail_route.
  static std::string ws_token_route();

  // One file of a draft as the service holds it.
  struct DraftFile {
    std::string file_id;
    std::string name;
    std::string content_type;
    std::string status;
    std::map<std::uint64_t, std::string> chunks;
    bool chunks_complete = false;
    std::uint64_t total_bytes = 0;
    std::size_t reads_since_complete = 0;
    std::optional<std::string> error_code;
  };
  struct DraftView {
    std::string draft_id;
    std::int64_t revision = 0;
    std::vector<DraftFile> files;
  };
  // How the next completed files' analysis ends: after `reads` reads of the draft, "ready", or
  // "failed" with `fail_code`.
  void set_analysis(std::size_t reads, std::optional<std::string> fail_code = std::nullopt);
  // Moves a draft's revision on, as another client changing it would.
  void bump_revision(std::string_view draft_id);
  // Forgets a draft, as an expired one is.
  void expire_draft(std::string_view draft_id);
  std::vector<DraftView> drafts() const;
  // The bytes of a file's chunks put together.
  std::optional<std::string> assembled(std::string_view draft_id, std::string_view file_id) const;
  // Chunks sent although the service held them already.
  std::size_t repeated_chunks() const;
  // The regex of the route of chunk `n` of any file, for server().fail_route.
  static std::string chunk_route(std::uint64_t n);

  // ---- archive parts ----
  struct ArchivePart {
    std::string bytes;
    // Set once the part is registered.
    std::optional<std::string> sha256;
    std::uint64_t duration_ms = 0;
    std::optional<std::string> client_instance_id;
    std::optional<std::uint64_t> session_epoch;
    std::size_t uploads = 0;
    std::size_t registrations = 0;
  };
  struct ArchiveDeclaration {
    std::string stream_id;
    std::uint64_t final_part_number = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t duration_ms = 0;
  };
  struct ArchiveView {
    std::string meeting_id;
    std::map<std::uint64_t, ArchivePart> parts;
    std::optional<ArchiveDeclaration> declaration;
    std::optional<std::string> settlement_state;
    std::uint64_t workflow_revision = 0;
    std::uint64_t settlement_revision = 0;
    std::vector<std::string> stop_command_ids;
    std::vector<std::string> retry_command_ids;
  };
  std::optional<ArchiveView> archive(std::string_view meeting_id) const;
  // The meeting's settlement state from now on, whatever the parts say (none: computed again).
  void set_settlement_state(std::string meeting_id, std::optional<std::string> state);
  void set_recovery_expires_at(std::string meeting_id, std::optional<std::string> at);
  // ---- meetings ----
  // GET/POST /native/v1/meetings list (query "limit=20" first, then cursor, keyword, status,
  // createdFrom, createdTo) and create ({"command_id","meeting_id","client_session_id","title"}
  // with UUIDs; the client names the meeting); PUT .../snapshot, POST .../abandon, DELETE ...,
  // GET .../detail, POST .../share, POST .../insight, PUT .../context, PUT .../speaker-overrides,
  // POST .../artifacts/minutes/action-items, POST .../live-summary/commands (a summary of the
  // segments given, the round echoed) and the workflow actions (audio/abandon, audio/truncate,
  // projection/retry, transcript/retry, realtime/retry, recording-lease/acquire), the artifact
  // regenerations (the artifact's version must be current) and the truncation preview (the parts
  // held from the first on are kept) of one meeting. The changing requests carry snake_case
  // bodies in the documented order and the meeting's current revision (409 "REVISION_CONFLICT"
  // otherwise); each moves the revision on. A meeting the archive's stop request names is
  // answered with its summary; the recovery inventory and the settlement retry use the meeting's
  // revision as the workflow revision. A stopped meeting is "processing" until its declared audio
  // is settled (at once when it was stopped with no audio held), then "completed": its detail
  // carries the transcript of its last snapshot and the minutes made of it.
  struct MeetingView {
    std::string meeting_id;
    std::string title;
    std::string status;
    std::uint64_t revision = 0;
    std::string created_at;
    // The bodies of the snapshots saved, in order.
    std::vector<std::string> snapshots;
    // The path segment and body of every workflow action accepted, in order.
    std::vector<std::pair<std::string, std::string>> actions;
    bool deleted = false;
  };
  // A meeting of the user's, as one made by another client; its creation time orders the list.
  // A "recording" meeting is recorded by that client: it holds the recording lease from now on
  // (until `kLeaseLifetime` passes without its heartbeat, see `advance`).
  // A "completed" meeting has its transcript (one line a speaker's turn: "Name: words") and the
  // minutes made of it. Ids are the service's own: a meeting put under an id already held
  // replaces that meeting, whoever's it was.
  void put_meeting(std::string matrix_user_id, std::string meeting_id, std::string title,
                   std::string status, std::string created_at,
                   std::vector<std::string> transcript_lines = {});
  // How long a recording lease lasts without a heartbeat of its holder: three missed beats.
  static constexpr std::chrono::seconds kLeaseLifetime{90};
  // A time as the service writes it ("2026-12-28T04:50:00.123Z"), `from_now` from the wall clock.
  static std::string time_text(std::chrono::seconds from_now);
  std::vector<MeetingView> meetings() const;

  // The regex of an archive route of any meeting, for server().fail_route: "upload" and
  // "register" of part `n`, "stop", "recovery", "retry".
  static std::string archive_route(std::string_view which, std::uint64_t n = 0);

 private:
  struct Draft {
    std::string user_id;
    std::string draft_id;
    std::string create_command_id;
    std::int64_t revision = 1;
    std::vector<DraftFile> files;
    // Answers of the changing requests by command id, replayed for a repeated id.
    std::map<std::string, std::string> answers;
  };
  void add_draft_routes();
  void add_heartbeat_routes();
  void add_web_sso_routes();
  // The subject the service gives a Matrix user.
  std::string subject_of(const std::string& matrix_user_id) const;
  struct Meeting {
    std::string user_id;
    MeetingView view;
    // The minutes artifact's action items by id, as written back, and its version.
    std::map<std::string, std::string> action_items;
    std::uint64_t artifact_version = 1;
    // Once completed: the transcript and minutes artifacts' contents (JSON), the list's excerpt.
    std::optional<std::string> transcript;
    std::optional<std::string> minutes;
    std::optional<std::string> excerpt;
    std::optional<std::uint64_t> duration_ms;
    // Who records the meeting: the client instance and session epoch that hold the recording
    // lease, kept alive by the holder's heartbeats until it expires.
    struct Lease {
      std::string client_instance_id;
      std::uint64_t session_epoch = 0;
      std::chrono::steady_clock::time_point expires;
    };
    std::optional<Lease> lease;
  };
  struct Archive;
  // Completes a "processing" meeting whose audio the archive holds settled; the lock is held.
  static void finish_processing(Meeting& meeting, const Archive& archive);
  // The meeting's transcript and minutes from its last snapshot (or `lines`), and "completed".
  static void complete_meeting(Meeting& meeting, const std::vector<std::string>& lines,
                               std::optional<std::uint64_t> duration_ms);
  void add_meeting_routes();
  std::pair<int, std::string> meeting_request(std::string_view route, const std::string& meeting,
                                              std::string_view authorization,
                                              std::string_view content_type,
                                              const std::string& query, const std::string& body);
  // The meeting summary as the service writes it: a recording names its lease, and its workflow
  // offers "takeover" while the holder records and "resume" as well once the holder is gone (its
  // lease expired).
  std::string meeting_summary_json(const Meeting& meeting) const;
  // The lease of a recording granted to `client_instance_id` under the next session epoch.
  void grant_lease(Meeting& meeting, std::string client_instance_id);
  // The meeting of `user` named `id` that is not deleted, or none.
  Meeting* live_meeting(const std::string& user, const std::string& id);
  std::vector<std::string> meeting_order_;
  std::map<std::string, Meeting> meetings_;
  void add_archive_routes();
  struct Archive {
    std::string user_id;
    ArchiveView view;
    std::optional<std::string> forced_state;
    std::optional<std::string> recovery_expires_at;
    std::map<std::string, std::uint64_t> stop_revisions;
  };
  std::pair<int, std::string> archive_request(std::string_view route, const std::string& meeting,
                                              std::uint64_t part, std::string_view authorization,
                                              std::string_view content_type,
                                              const std::string& body);
  static void settle(Archive& archive);
  // The bytes of the parts of the meeting's archive put together, when its audio is complete and
  // the archive is the caller's; the lock is held.
  std::optional<std::string> settled_archive_audio(const std::string& meeting,
                                                   std::string_view authorization) const;
  void add_realtime_routes();
  bool accept_realtime_target(const std::string& target);
  // The user of a bearer token it issued and has not revoked; empty when there is none.
  std::string user_of(std::string_view authorization) const;
  std::pair<int, std::string> draft_request(std::string_view route,
                                            const std::vector<std::string>& ids,
                                            std::string_view authorization,
                                            std::string_view content_type,
                                            std::string_view length_header,
                                            const std::string& body);
  std::string draft_json(Draft& draft, bool reading);

  struct Ticket {
    std::string user_id;
    std::string client_state;
    std::chrono::steady_clock::time_point expires;
    bool spent = false;
  };
  struct Session {
    std::string user_id;
    std::string workspace_id;
    std::string workspace_platform;
    bool valid = true;
  };

  struct MeetingAudio {
    std::string bytes;
    std::string content_type;
  };
  struct AudioExport {
    std::string meeting_id;
    std::string command_id;
    ExportPlan plan;
    std::size_t polls_left = 0;
    std::string mp3;
  };

  explicit MinutesService(Options options) : options_(std::move(options)) {}
  void add_routes();
  void add_audio_routes();
  // The session of a bearer header; nothing for a missing, unknown or revoked one.
  const Session* bearer_session(std::string_view authorization) const;
  std::pair<int, std::string> ensure_export(std::string_view meeting_id, std::string_view body,
                                            std::string_view content_type);
  std::pair<int, std::string> poll_export(std::string_view meeting_id, std::string_view export_id);
  std::pair<int, std::string> export_answer(const std::string& export_id, AudioExport& e);
  // The bytes as the answer, the one range of a "Range: bytes=" header honoured (206, or 416).
  void send_audio(httplib::Response& res, std::string bytes, std::string content_type,
                  std::string_view range = {});
  std::chrono::steady_clock::time_point now() const;
  std::pair<int, std::string> exchange(std::string_view body, std::string_view content_type,
                                       bool has_authorization);
  std::pair<int, std::string> verify(std::string_view authorization);
  std::string identity_json(const Session& session, std::string_view workspace_id) const;

  Options options_;
  std::unique_ptr<HttpServer> server_;
  mutable std::mutex mutex_;
  std::chrono::seconds skew_{0};
  std::map<std::string, Ticket> tickets_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, std::string> subjects_;
  std::map<std::string, std::string> roles_;
  std::vector<Exchange> exchanges_;
  std::size_t tickets_issued_ = 0;
  std::size_t verifications_ = 0;
  std::map<std::string, MeetingAudio> audio_;
  std::map<std::string, AudioExport> exports_;
  std::map<std::string, std::string> export_by_command_;
  std::vector<std::string> export_command_ids_;
  std::size_t export_polls_ = 0;
  ExportPlan export_plan_;
  std::optional<std::size_t> stall_after_;
  bool audio_whole_ = false;
  std::vector<std::string> audio_ranges_;
  std::shared_ptr<StopSignal> stall_release_;
  SessionTweak next_tweak_ = SessionTweak::None;
  std::map<std::string, Draft> drafts_;
  std::size_t analysis_reads_ = 0;
  std::optional<std::string> analysis_fail_code_;
  std::size_t repeated_chunks_ = 0;
  std::vector<Heartbeat> heartbeats_;
  std::map<std::string, Archive> archives_;
  std::optional<std::uint64_t> next_expires_in_;

  struct WebTicket {
    Session session;
    std::string meeting_id;
    std::chrono::steady_clock::time_point expires;
    bool spent = false;
  };
  struct WebProfile {
    std::optional<std::string> email;
    std::optional<std::string> name;
  };
  std::map<std::string, WebTicket> web_tickets_;
  // Web access tokens and the ticket each was redeemed from.
  std::map<std::string, WebTicket> web_sessions_;
  std::map<std::string, WebProfile> web_profiles_;
  std::optional<std::string> next_web_ticket_;
  std::size_t web_tickets_issued_ = 0;
  struct WsToken {
    std::string meeting_id;
    std::string session_id;
    bool spent = false;
  };
  std::map<std::string, WsToken> ws_tokens_;
  std::deque<realtime_ws::ConnectionPlan> realtime_plans_;
  realtime_ws::ConnectionPlan default_realtime_plan_;
  std::size_t ws_token_refreshes_ = 0;
  std::size_t realtime_grants_ = 0;
  // Last: stopped before the state its connections read.
  std::shared_ptr<realtime_ws::Server> realtime_server_;
};

}  // namespace testkit
