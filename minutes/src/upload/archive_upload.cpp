/*
 * Sends a meeting's recorded audio from the local ledger and recording file to the service and
 * follows the service's settlement of it. The main run takes a process-wide lock and then the
 * meeting's own, reads the service's inventory, picks the outbox rows of this account, checks each
 * part's bytes against its hash and uploads the parts one at a time. It then declares the final
 * totals, reads the inventory again and marks the sent parts uploaded once the audio is settled.
 * Other entry points read the inventory, retry a settlement, or wrap a recovery so that delivered
 * parts do not stay pending.
 */
#include "minutes/upload/archive_upload.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "minutes/archive/archive_transfers.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/service/request_bodies.hpp"
#include "minutes/upload/upload_context.hpp"
#include "base/crypto/base64.hpp"
#include "base/crypto/uuid.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/text/text.hpp"

namespace minutes::upload {
namespace {

// The wire form of the two answers read here.
struct AckEnvelope {
  std::string code;
  minutes::records::AudioUploadAckData data;
};
struct InventoryEnvelope {
  std::string code;
  minutes::records::AudioRecoveryInventoryData data;
};

}  // namespace
}  // namespace minutes::upload

namespace base::json {
// The codec specialisations have to stand outside minutes::upload and before the first read of
// either envelope, so the namespaces are closed above and opened again below. The envelope types
// stay reachable because all of this is one translation unit.
template <>
struct Codec<minutes::upload::AckEnvelope> : Record<minutes::upload::AckEnvelope> {
  using R = minutes::upload::AckEnvelope;
  static constexpr std::string_view name = "AudioUploadAck";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
template <>
struct Codec<minutes::upload::InventoryEnvelope>
    : Record<minutes::upload::InventoryEnvelope> {
  using R = minutes::upload::InventoryEnvelope;
  static constexpr std::string_view name = "AudioRecoveryInventoryEnvelope";
  static constexpr auto fields = Fields{field("code", &R::code), field("data", &R::data)};
};
}  // namespace base::json

namespace minutes::upload {
namespace {

using namespace std::chrono_literals;
using matrix_core::CoreError;

constexpr std::string_view kLog = "minutes::upload";
constexpr std::string_view kUploadLabel = "upload Minutes audio part";
constexpr std::string_view kRegisterLabel = "register Minutes audio part";
constexpr std::string_view kStopLabel = "submit recovered Minutes audio declaration";
constexpr std::string_view kInventoryLabel = "inspect Minutes audio inventory";
constexpr std::string_view kRetryLabel = "retry Minutes audio settlement";

// Returns the unexpected value and not a full result, so tasks with different success types can
// co_return it directly.
std::unexpected<MinutesCommandError> native_failure(std::string message) {
  return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", std::move(message)));
}

std::string json_string(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

// How a request's 2xx answer is taken.
enum class AnswerUse {
  // The body is read: one that breaks off after the head is unreadable, under the parse label.
  Read,
  // The body is read, and one that breaks off is a network failure (a part's upload, whose retry
  // costs nothing).
  ReadRetrying,
  // The status is the answer: the body is not read.
  StatusOnly,
};

// One request of the archive under `session`: the answer's body when it is 2xx.
base::Task<SessionResult<std::string>> exchange(MinutesSessionContext& context,
                                                const MinutesNativeSession& session, std::string method,
                                                std::string path, std::optional<std::string> body,
                                                std::string_view label, std::chrono::seconds limit,
                                                AnswerUse use, std::string_view parse_label = {}) {
  // Under `ReadRetrying` and `StatusOnly` the parse label is left empty, so a label passed with
  // them has no effect; that empty label is all that sets `ReadRetrying` apart from `Read`. The
  // task refers to the caller's context and session, which must live until it has been awaited.
  auto sending = send_meeting_request_with(context, session,
                                           MeetingApiRequest{.method = std::move(method),
                                                             .path = std::move(path),
                                                             .body = std::move(body),
                                                             .limit = limit,
                                                             .operation = label,
                                                             .decode_label = use == AnswerUse::Read
                                                                                 ? std::string(parse_label)
                                                                                 : std::string(),
                                                             .status_only = use == AnswerUse::StatusOnly,
                                                             .tried_afresh = true});
  co_return co_await std::move(sending);
}

// Meeting ids are placed in request paths as a single segment, so this runs before such a path is
// built. An empty optional means the id may be used.
std::optional<MinutesCommandError> check_meeting_id(std::string_view meeting_id) {
  if (is_minutes_path_segment(meeting_id)) return std::nullopt;
  return MinutesCommandError::from(CoreError::invalid_argument("invalid Minutes meeting_id"));
}

// Reads the whole recording. A file that is not there is an error like any other: the parts it
// should hold stay queued for a later run instead of being failed for good.
std::expected<std::string, std::string> read_recording(const std::filesystem::path& path) {
  // Cleared first so that a value left by an earlier call is not reported as the reason for this
  // failure. If the open fails and errno is still 0, the plain text is used.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int cause = errno;
    return std::unexpected(cause != 0 ? std::generic_category().message(cause)
                                      : std::string("cannot open the file"));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file sets other stream flags; `bad` singles out a real read error, so
  // a half-read recording is not returned as a whole one.
  if (in.bad()) return std::unexpected(std::string("read failed"));
  return bytes;
}

// The wording is the same as the one reconcile_archive_parts records, so a missing range reads
// alike wherever it was noticed.
std::string missing_bytes_text(std::int64_t start, std::int64_t end, std::int64_t part) {
  return fmt::format("Minutes recording archive is missing bytes {}..{} for part {}", start, end,
                     part);
}

}  // namespace

// An absent state is not settled, and neither is a name outside these three, so a state unknown
// here keeps the upload going.
bool is_settled(const std::optional<std::string>& state) {
  return state && (*state == "complete" || *state == "truncated" || *state == "abandoned");
}

// `byteLength` counts the raw bytes and not the encoded text: 3 bytes travel as 4 base64
// characters with a `byteLength` of 3.
std::string minutes_audio_part_proxy_payload(std::string_view bytes) {
  return fmt::format("{{\"audioBase64\":{},\"byteLength\":{},\"contentType\":\"audio/wav\"}}",
                     json_string(base::crypto::base64_encode(bytes)), bytes.size());
}

// With the flag true, an absent state and "pending" both give true, while "truncated" gives false.
// With the flag false the state does not matter.
bool should_submit_audio_declaration(bool declaration_and_stream_known,
                                     const std::optional<std::string>& state) {
  return declaration_and_stream_known && !is_settled(state);
}

// Settlement outranks failures: "complete" gives "settled" even when `any_failed` is true.
// Failures count only while the audio is unsettled.
std::string_view archive_phase_after_upload(const std::optional<std::string>& state,
                                            bool any_failed) {
  if (is_settled(state)) return "settled";
  return any_failed ? "attention_required" : "pending";
}

std::string archive_upload_result_json(const minutes::records::ArchiveUploadResult& result) {
  return base::json::to_json(result);
}

base::AsyncMutex& minutes_upload_lock() {
  // Created on first use and shared by all callers; the language makes sure it is initialised once
  // even if two threads arrive together.
  static base::AsyncMutex lock;
  return lock;
}

// The parameters are taken by value, so they live in this coroutine's frame, and the references
// handed to `exchange` stay valid while it is suspended.
base::Task<SessionResult<AudioInventory>> inspect_audio_inventory(MinutesSessionContext context,
                                                                  MinutesNativeSession session,
                                                                  std::string meeting_id) {
  if (auto bad = check_meeting_id(meeting_id)) co_return std::unexpected(std::move(*bad));
  auto sending = exchange(context, session, "GET",
                          fmt::format("native/v1/meetings/{}/audio/recovery", meeting_id),
                          std::nullopt, kInventoryLabel, 20s, AnswerUse::Read, "parse Minutes audio inventory");
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto envelope = base::json::read<InventoryEnvelope>(*answer);
  if (!envelope) {
    co_return native_failure(
        fmt::format("parse Minutes audio inventory: {}", envelope.error().message));
  }
  // An answer can parse well and still carry another code, so the code is checked before its data
  // is used.
  if (envelope->code != "SUCCESS") {
    co_return native_failure(fmt::format("{}: invalid Minutes audio inventory response", kInventoryLabel));
  }
  minutes::records::AudioRecoveryInventoryData& d = envelope->data;
  // An absent revision becomes 0 and an absent list of missing parts becomes empty, so callers
  // cannot tell these from a 0 or an empty list that was sent. The settlement state stays
  // optional, because its absence has a meaning of its own in `is_settled`.
  co_return AudioInventory{.settlement_state = std::move(d.settlement_state),
                           .settlement_revision = d.settlement_revision.value_or(0),
                           .workflow_revision = d.workflow_revision.value_or(0),
                           .missing_part_numbers = std::move(d.missing_part_numbers).value_or(
                               std::vector<std::uint32_t>{}),
                           .recovery_expires_at = std::move(d.recovery_expires_at)};
}

// A part is delivered by two requests: the audio first, then a registration with its hash, length
// and duration. Success needs both. When the second fails the whole call fails, so a later attempt
// sends the audio again as well.
base::Task<SessionResult<void>> upload_archive_part(
    MinutesSessionContext context, MinutesNativeSession session, std::string meeting_id,
    ledger::PendingPartUpload part, std::string bytes,
    std::optional<ledger::CaptureSessionLease> lease) {
  if (auto bad = check_meeting_id(meeting_id)) co_return std::unexpected(std::move(*bad));
  const std::string base = fmt::format("native/v1/meetings/{}/audio/parts/{}", meeting_id,
                                       part.part_number);
  auto uploading = exchange(context, session, "POST", base + "/upload",
                            minutes_audio_part_proxy_payload(bytes), kUploadLabel, 120s, AnswerUse::ReadRetrying);
  auto uploaded = co_await std::move(uploading);
  if (!uploaded) co_return std::unexpected(std::move(uploaded.error()));
  auto ack = base::json::read<AckEnvelope>(*uploaded);
  if (!ack) {
    co_return native_failure(
        fmt::format("parse Minutes audio part upload: {}", ack.error().message));
  }
  // The acknowledgement has to name the very part that was sent. Sending part 4 and getting a
  // success answer for part 3 is an error, and nothing is registered.
  if (ack->code != "SUCCESS" || !ack->data.uploaded ||
      static_cast<std::int64_t>(ack->data.part_number) != part.part_number) {
    co_return native_failure(
        fmt::format("{}: invalid Minutes audio part upload response", kUploadLabel));
  }

  std::string body = fmt::format("{{\"sha256\":{},\"byteLength\":{},\"durationMs\":{}",
                                 json_string(part.sha256), part.byte_length, part.duration_ms);
  // With a lease the registration also names the client instance and its session epoch; without
  // one both members are left out. The closing brace is added afterwards, so the object is
  // complete either way.
  if (lease) {
    body += fmt::format(",\"clientInstanceId\":{},\"sessionEpoch\":{}",
                        json_string(lease->client_instance_id), lease->session_epoch);
  }
  body += "}";
  auto registering =
      exchange(context, session, "POST", base, std::move(body), kRegisterLabel, 30s, AnswerUse::StatusOnly);
  auto registered = co_await std::move(registering);
  if (!registered) co_return std::unexpected(std::move(registered.error()));
  co_return SessionResult<void>{};
}

base::Task<SessionResult<void>> submit_recovered_audio_declaration(
    MinutesSessionContext context, MinutesNativeSession session, std::string meeting_id,
    std::string stream_id, ledger::FinalDeclaration declaration) {
  // The stop body needs the workflow revision, which is taken from an inventory read just before
  // and not from the ledger. That read also checks the meeting id, so the path below is built from
  // an id that passed.
  auto inspecting = inspect_audio_inventory(context, session, meeting_id);
  auto inventory = co_await std::move(inspecting);
  if (!inventory) co_return std::unexpected(std::move(inventory.error()));
  // The ledger keeps these as signed counts; none is below zero.
  auto count = [](std::int64_t v) { return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)); };
  // The artifact sequence is not known in a recovery and goes out as null. The final part number
  // is the declared part count: 12 parts give `finalPartNumber` 12.
  std::string body = minutes_stop_body(
      {.command_id = new_command_id(),
       .revision = inventory->workflow_revision,
       .stream_id = stream_id,
       .artifact_sequence = std::nullopt,
       .audio = MinutesStopAudio{count(declaration.part_count), count(declaration.byte_total),
                                 count(declaration.duration_ms)}});
  auto sending = exchange(context, session, "POST",
                          fmt::format("native/v1/meetings/{}/stop", meeting_id), std::move(body),
                          kStopLabel, 20s, AnswerUse::StatusOnly);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return SessionResult<void>{};
}

// Sends both revisions exactly as the caller gives them, without reading the inventory first. Each
// call makes a new command id, and the status alone decides success, since the body is not read.
base::Task<SessionResult<void>> retry_audio_settlement(MinutesSessionContext context,
                                                       MinutesNativeSession session,
                                                       std::string meeting_id,
                                                       std::uint64_t workflow_revision,
                                                       std::uint64_t settlement_revision) {
  if (auto bad = check_meeting_id(meeting_id)) co_return std::unexpected(std::move(*bad));
  std::string body = fmt::format("{{\"commandId\":{},\"revision\":{},\"settlementRevision\":{}}}",
                                 json_string(new_command_id()), workflow_revision,
                                 settlement_revision);
  auto sending = exchange(context, session, "POST",
                          fmt::format("native/v1/meetings/{}/audio/settlement/retry", meeting_id),
                          std::move(body), kRetryLabel, 20s, AnswerUse::StatusOnly);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return SessionResult<void>{};
}

namespace {

// The inventory's settlement, missing parts and expiry into the result; unchanged on failure.
base::Task<SessionResult<void>> refresh_archive_inventory(MinutesSessionContext context,
                                                          MinutesNativeSession session,
                                                          std::string meeting_id,
                                                          minutes::records::ArchiveUploadResult& result) {
  auto inspecting = inspect_audio_inventory(context, std::move(session), std::move(meeting_id));
  auto inventory = co_await std::move(inspecting);
  if (!inventory) co_return std::unexpected(std::move(inventory.error()));
  // The three fields are replaced and not merged, so a state or expiry that the new inventory
  // lacks becomes empty in the result. The part lists of this run are left alone.
  result.settlement_state = std::move(inventory->settlement_state);
  result.missing_part_numbers = std::move(inventory->missing_part_numbers);
  result.recovery_expires_at = std::move(inventory->recovery_expires_at);
  co_return SessionResult<void>{};
}

// A failed part: retried after 2, 4, 8, 16, 32 and then 64 seconds while its error may pass,
// failed for good otherwise.
SessionResult<void> record_part_upload_failure(ledger::RuntimeLedger& ledger, base::Clock& clock,
                                               const ledger::PendingPartUpload& row,
                                               const MinutesCommandError& error,
                                               minutes::records::ArchiveUploadResult& result) {
  std::optional<std::string> next;
  if (error.retryable) {
    // The exponent counts the present failure too and stops at 6. A row with 0 earlier attempts
    // waits 2^1 = 2 seconds, one with 2 waits 8, and one with 5 or more waits 64.
    const std::int64_t exponent = std::min<std::int64_t>(row.attempts + 1, 6);
    const auto delay = std::chrono::seconds(std::min<std::int64_t>(std::int64_t{1} << exponent, 64));
    // Wall time is used because the due time is stored in the ledger and has to keep its meaning
    // after a restart.
    next = ledger::ledger_timestamp(clock.wall_now() + delay);
  }
  auto recorded = ledger.record_upload_failure(row.meeting_id, row.stream_id, row.part_number,
                                               error.retryable, next, error.message);
  if (!recorded) return std::unexpected(MinutesCommandError::from_ledger("record Minutes upload failure", recorded.error()));
  base::log::warn(kLog, "Minutes archive part upload failed",
                  {{"meeting_id", row.meeting_id},
                   {"part_number", row.part_number},
                   {"code", error.code},
                   {"retryable", error.retryable}});
  // The part is listed as failed only once the ledger holds the failure, whether or not it will be
  // retried. A ledger error returns before this and ends the run.
  result.failed_part_numbers.push_back(static_cast<std::uint32_t>(row.part_number));
  return {};
}

}  // namespace

// Wraps a recovery that may set parts back to pending. Uploaded parts that the service does not
// miss are noted first; those that come back pending with the same content afterwards are marked
// uploaded again. A failure of the inventory or the ledger before the recovery means it is not
// started.
base::Task<SessionResult<void>> recover_archive_reconciled(
    MinutesSessionContext sessions, MinutesNativeSession session, std::filesystem::path data_dir,
    std::string meeting_id,
    std::function<base::Task<SessionResult<void>>(MinutesNativeSession session, std::filesystem::path data_dir,
                                                  std::string meeting_id)>
        recover) {
  if (auto bad = check_meeting_id(meeting_id)) co_return std::unexpected(std::move(*bad));
  auto inspecting = inspect_audio_inventory(sessions, session, meeting_id);
  auto inventory = co_await std::move(inspecting);
  if (!inventory) co_return std::unexpected(std::move(inventory.error()));
  // The lambda owns its path, since `data_dir` itself is moved into the recovery further down.
  auto opening = base::blocking([root = data_dir / "minutes"] { return ledger::RuntimeLedger::open(root); });
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", opened.error()));
  ledger::RuntimeLedger& ledger = *opened;
  auto reading_before = base::blocking([&] { return ledger.meeting_parts(meeting_id); });
  auto before = co_await std::move(reading_before);
  if (!before) co_return std::unexpected(MinutesCommandError::from_ledger("read Minutes archive parts", before.error()));
  std::vector<ledger::PartRecord> delivered;
  for (auto& p : *before) {
    // Both sides must agree that a part has arrived: the ledger says uploaded and the service does
    // not list it as missing. With parts 1 to 3 uploaded and part 2 missing at the service, 1 and
    // 3 are kept and 2 is left to be sent again.
    if (p.part.status == "uploaded" &&
        std::ranges::find(inventory->missing_part_numbers, static_cast<std::uint32_t>(p.part.part_number)) ==
            inventory->missing_part_numbers.end()) {
      delivered.push_back(std::move(p.part));
    }
  }
  auto recovering = recover(std::move(session), std::move(data_dir), meeting_id);
  if (auto recovered = co_await std::move(recovering); !recovered) co_return std::unexpected(std::move(recovered.error()));
  // With no delivered part there is no mark to restore, so the ledger is not read a second time.
  if (delivered.empty()) co_return SessionResult<void>{};
  // The recovery is given the directory and not this ledger object, so what it changed is learnt
  // by reading the parts again.
  auto reading_after = base::blocking([&] { return ledger.meeting_parts(meeting_id); });
  auto after = co_await std::move(reading_after);
  if (!after) co_return std::unexpected(MinutesCommandError::from_ledger("read Minutes archive parts", after.error()));
  for (const auto& [part, queued] : *after) {
    if (part.status != "pending") continue;
    // The number alone does not prove that a part is the same, because a rebuild may cut the
    // recording differently. If part 3 covered 6400..9600 and comes back as 6400..9000, range and
    // hash differ, and it stays pending.
    const bool already_there = std::ranges::any_of(delivered, [&part](const ledger::PartRecord& p) {
      return p.stream_id == part.stream_id && p.part_number == part.part_number && p.sha256 == part.sha256 &&
             p.start_byte == part.start_byte && p.end_byte == part.end_byte;
    });
    if (!already_there) continue;
    auto marking = base::blocking([&] { return ledger.mark_part_uploaded(part.meeting_id, part.stream_id, part.part_number); });
    if (auto marked = co_await std::move(marking); !marked) {
      co_return std::unexpected(MinutesCommandError::from_ledger("mark delivered Minutes part uploaded", marked.error()));
    }
  }
  co_return SessionResult<void>{};
}

// Failures come out in two ways. A part whose bytes or upload fail is recorded in the ledger and
// listed in the result, and the run goes on with the next one; a failure of the ledger, the
// session, the declaration or an inventory ends the run with an error. A returned result can
// therefore still contain failed parts.
base::Task<SessionResult<minutes::records::ArchiveUploadResult>> upload_pending_archives_for_meeting(
    ArchiveUploadContext context, std::string meeting_id) {
  using Result = SessionResult<minutes::records::ArchiveUploadResult>;
  // The guard lives until the coroutine ends, so one upload run is active at a time in this
  // process, whatever its meeting. The meeting's transfer lock is taken after it.
  auto locking = minutes_upload_lock().lock();
  base::AsyncMutex::Guard upload_guard = co_await std::move(locking);
  if (auto bad = check_meeting_id(meeting_id)) co_return std::unexpected(std::move(*bad));

  auto data_dir = context.data_dir();
  if (!data_dir) {
    co_return std::unexpected(MinutesCommandError::from(
        CoreError::storage(fmt::format("resolve Minutes archive root: {}", data_dir.error()))));
  }
  const std::filesystem::path root = *data_dir / "minutes";
  // The ledger and the recording file block: every access runs on the blocking pool while this
  // task waits for it.
  auto opening = base::blocking([&root] { return ledger::RuntimeLedger::open(root); });
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(MinutesCommandError::from_ledger("open Minutes ledger", opened.error()));
  ledger::RuntimeLedger& ledger = *opened;
  auto from_ledger = [](std::string_view step, const ledger::LedgerError& e) -> Result {
    return std::unexpected(MinutesCommandError::from_ledger(step, e));
  };

  // The platform stored with the capture decides which session is used. If the ledger holds none,
  // `ensure_minutes_session` chooses the session.
  auto reading_platform = base::blocking([&] { return ledger.capture_session_platform(meeting_id); });
  auto platform = co_await std::move(reading_platform);
  if (!platform) co_return from_ledger("read Minutes capture platform", platform.error());
  auto finding = *platform ? minutes_session_for_platform(context.sessions, **platform)
                           : ensure_minutes_session(context.sessions);
  auto found = co_await std::move(finding);
  if (!found) co_return std::unexpected(std::move(found.error()));
  MinutesNativeSession session = std::move(*found);
  // Copied out because `session` is replaced inside the loop below, while the row filter, the file
  // path and each renewal have to keep to the platform and identity the run began with.
  const std::string session_platform = session.workspace_platform;
  const MinutesNativeIdentity identity = session.identity;

  // Runs before the inventory is read or a part is sent, so a refusal for this session's backend
  // ends the run with the archive untouched.
  auto binding = base::blocking([&] { return verify_upload_backend(root, "archive", meeting_id, session.backend_url); });
  if (auto bound = co_await std::move(binding); !bound) co_return std::unexpected(std::move(bound.error()));
  // The lock is keyed by platform, subject, workspace and meeting, so it cannot be taken until the
  // session is known. `transfer` is declared before the guard and is therefore destroyed after it,
  // which keeps it in place until the lock is released.
  auto transfer = archive_transfer::ArchiveTransfers::for_meeting(
      session_platform, identity.subject, identity.workspace_id, meeting_id);
  auto transferring = transfer->lock();
  base::AsyncMutex::Guard transfer_guard = co_await std::move(transferring);

  // The outbox rows carry this derived key and not the subject itself, so the identity is
  // converted before the two are compared.
  const std::string subject = ledger::subject_key(identity.subject);
  minutes::records::ArchiveUploadResult result{.meeting_id = meeting_id,
                                  .uploaded_part_numbers = {},
                                  .failed_part_numbers = {},
                                  .settlement_state = std::nullopt,
                                  .missing_part_numbers = {},
                                  .recovery_expires_at = std::nullopt};
  // The service's inventory is read before a recovery offers the recording again: a part the
  // ledger had seen through to the service, unchanged by the rebuild and not missing there, is
  // not sent twice.
  auto first_inventory = refresh_archive_inventory(context.sessions, session, meeting_id, result);
  // Without this inventory the delivered parts could not be told from the missing ones, so a
  // failure stops the run before the recovery starts.
  if (auto read = co_await std::move(first_inventory); !read) co_return std::unexpected(std::move(read.error()));
  std::vector<ledger::PartRecord> delivered;
  if (context.recover_local_archive) {
    auto reading_parts = base::blocking([&] { return ledger.meeting_parts(meeting_id); });
    auto parts = co_await std::move(reading_parts);
    if (!parts) co_return from_ledger("read Minutes archive parts", parts.error());
    for (auto& p : *parts) {
      // The same choice as in recover_archive_reconciled, but here it is applied to the outbox
      // rows further down and not to the ledger's parts.
      if (p.part.status == "uploaded" &&
          std::ranges::find(result.missing_part_numbers, static_cast<std::uint32_t>(p.part.part_number)) ==
              result.missing_part_numbers.end()) {
        delivered.push_back(std::move(p.part));
      }
    }
    auto recovering = context.recover_local_archive(session, *data_dir, meeting_id);
    auto recovered = co_await std::move(recovering);
    if (!recovered) co_return std::unexpected(std::move(recovered.error()));
  }
  // The lease and the outbox are read after the recovery, so rows it has queued are seen in this
  // same run.
  auto reading_lease = base::blocking([&] { return ledger.capture_session_lease(meeting_id); });
  auto lease = co_await std::move(reading_lease);
  if (!lease) co_return from_ledger("read Minutes recording lease", lease.error());
  auto reading_due = base::blocking([&] { return ledger.pending_uploads(); });
  auto due = co_await std::move(reading_due);
  if (!due) co_return from_ledger("read Minutes upload outbox", due.error());
  std::vector<ledger::PendingPartUpload> pending;
  for (auto& row : *due) {
    // The outbox is not limited to one meeting or account, so a row has to match in meeting,
    // subject, workspace and platform. A row of another account is neither sent nor changed under
    // this session.
    if (row.meeting_id == meeting_id && row.subject_key == subject &&
        row.workspace_id == identity.workspace_id && row.workspace_platform == session_platform) {
      const bool already_there = std::ranges::any_of(delivered, [&row](const ledger::PartRecord& p) {
        return p.stream_id == row.stream_id && p.part_number == row.part_number && p.sha256 == row.sha256 &&
               p.start_byte == row.start_byte && p.end_byte == row.end_byte;
      });
      // The part is marked uploaded but not added to the result's uploaded numbers, since this run
      // did not send it.
      if (already_there) {
        auto marking = base::blocking([&] { return ledger.mark_part_uploaded(row.meeting_id, row.stream_id, row.part_number); });
        auto marked = co_await std::move(marking);
        if (!marked) co_return from_ledger("mark delivered Minutes part uploaded", marked.error());
        continue;
      }
      pending.push_back(std::move(row));
    }
  }
  std::vector<std::int64_t> pending_numbers;
  for (const auto& row : pending) pending_numbers.push_back(row.part_number);
  base::log::info(kLog, "Minutes archive upload inventory inspected",
                  {{"meeting_id", meeting_id},
                   {"platform", session_platform},
                   {"pending_parts", fmt::format("{}", pending_numbers)},
                   {"server_missing_parts", fmt::format("{}", result.missing_part_numbers)},
                   {"settlement_state", result.settlement_state.value_or("")}});

  auto reading_declaration = base::blocking([&] { return ledger.capture_session_final_declaration(meeting_id); });
  auto declaration = co_await std::move(reading_declaration);
  if (!declaration) co_return from_ledger("read Minutes archive declaration", declaration.error());
  auto reading_stream = base::blocking([&] { return ledger.capture_session_stream_id(meeting_id); });
  auto capture_stream = co_await std::move(reading_stream);
  if (!capture_stream) co_return from_ledger("read Minutes archive stream", capture_stream.error());
  // The callback is optional; without one the run goes the same way and its phase is not reported.
  auto set_phase = [&](std::string_view phase, std::optional<std::string> error) {
    if (context.set_archive_phase) context.set_archive_phase(phase, std::move(error));
  };

  // Once the service has settled the audio, the remaining rows need no upload. They are marked and
  // reported as uploaded, and the run ends without opening the recording or sending a declaration.
  if (is_settled(result.settlement_state)) {
    for (const auto& row : pending) {
      auto marking = base::blocking([&] { return ledger.mark_part_uploaded(row.meeting_id, row.stream_id, row.part_number); });
      auto marked = co_await std::move(marking);
      if (!marked) co_return from_ledger("mark settled Minutes part uploaded", marked.error());
      result.uploaded_part_numbers.push_back(static_cast<std::uint32_t>(row.part_number));
    }
    set_phase("settled", std::nullopt);
    co_return result;
  }

  // Having nothing to send does not mean the meeting is finished: the ledger may hold a
  // declaration for audio the service has not settled. It is submitted here if the stream id is
  // known too.
  if (pending.empty()) {
    if (should_submit_audio_declaration(*declaration && *capture_stream, result.settlement_state)) {
      auto declaring = submit_recovered_audio_declaration(context.sessions, session, meeting_id,
                                                          **capture_stream, **declaration);
      if (auto declared = co_await std::move(declaring); !declared) {
        co_return std::unexpected(std::move(declared.error()));
      }
      // The earlier inventory predates the declaration, so it is read again to learn whether the
      // audio is settled now.
      auto refreshing = refresh_archive_inventory(context.sessions, session, meeting_id, result);
      if (auto read = co_await std::move(refreshing); !read) co_return std::unexpected(std::move(read.error()));
    }
    const bool settled = is_settled(result.settlement_state);
    // No part was tried on this path, so `any_failed` is false and the phase is either "settled"
    // or "pending". The explanatory text goes with "pending" alone.
    set_phase(archive_phase_after_upload(result.settlement_state, false),
              settled ? std::nullopt
                      : std::optional<std::string>("Minutes archive settlement is pending"));
    co_return result;
  }

  const std::filesystem::path recording =
      archive::recording_file_path(*data_dir, identity.subject, identity.workspace_id, meeting_id);
  // The file is read once for all parts. The string stays alive to the end of the run, and each
  // part's `bytes` is a view into it.
  auto reading_file = base::blocking([&recording] { return read_recording(recording); });
  auto file = co_await std::move(reading_file);
  if (!file) {
    co_return native_failure(fmt::format("read Minutes recording archive: {}",
                                         fmt::format("{}: {}", recording.string(), file.error())));
  }
  // `pending` is not empty at this point, so its first row can stand in when the ledger has no
  // stream id for the capture.
  const std::string declared_stream = capture_stream->value_or(pending.front().stream_id);

  // Holds pointers into `pending`, so that vector must not grow or be reordered from here on.
  std::vector<const ledger::PendingPartUpload*> sent;
  for (const auto& row : pending) {
    std::optional<std::string> local_failure;
    std::string_view bytes;
    // Reversed and negative ranges are ruled out before the casts to unsigned types, where a
    // negative value would become a huge one. The end is exclusive: in a file of 9600 bytes
    // 6400..9600 passes and 6400..9601 does not.
    if (row.end_byte < row.start_byte || row.start_byte < 0 ||
        static_cast<std::uint64_t>(row.end_byte) > file->size()) {
      local_failure = missing_bytes_text(row.start_byte, row.end_byte, row.part_number);
    } else {
      bytes = std::string_view(*file).substr(static_cast<std::size_t>(row.start_byte),
                                             static_cast<std::size_t>(row.end_byte - row.start_byte));
      auto hashing = base::blocking([bytes] { return ledger::sha256_hex(bytes); });
      // A file of the right size can still hold other content. The hash ties the bytes to the
      // ledger's record, so a mismatch is noticed before anything is sent.
      if (auto digest = co_await std::move(hashing); digest != row.sha256) {
        local_failure =
            fmt::format("Minutes recording archive checksum mismatch for part {}", row.part_number);
      }
    }
    // Waiting does not repair the local file, so the failure is recorded as not retryable and
    // without a next time. No request is made for this part, and the others still get their turn.
    if (local_failure) {
      auto recording_failure = base::blocking([&] {
        return ledger.record_upload_failure(row.meeting_id, row.stream_id, row.part_number, false, std::nullopt,
                                            *local_failure);
      });
      auto recorded = co_await std::move(recording_failure);
      if (!recorded) {
        co_return from_ledger("record Minutes upload failure", recorded.error());
      }
      result.failed_part_numbers.push_back(static_cast<std::uint32_t>(row.part_number));
      continue;
    }

    // The session is asked for again before each part, since a run over many parts can outlast one
    // access token. The lookup keeps to the platform the run began with.
    auto renewing = minutes_session_for_platform(context.sessions, session_platform);
    auto renewed = co_await std::move(renewing);
    if (!renewed) co_return std::unexpected(std::move(renewed.error()));
    session = std::move(*renewed);

    // Row, bytes and lease are passed as copies, so the second attempt below can send the same
    // values again.
    auto uploading = upload_archive_part(context.sessions, session, meeting_id, row,
                                         std::string(bytes), *lease);
    auto uploaded = co_await std::move(uploading);
    // These two codes get one more try within the run, because a new session may cure them. It is
    // established for the same workspace and platform and stored before it is used. If the second
    // upload fails too, its error goes the same way as that of a first attempt.
    if (!uploaded && (uploaded.error().code == "UNAUTHORIZED" || uploaded.error().code == "FORBIDDEN")) {
      base::log::info(kLog, "refreshing Minutes session after archive upload authorization failure",
                      {{"meeting_id", meeting_id}, {"part_number", row.part_number}});
      auto establishing = establish_minutes_native_session(context.sessions, identity.workspace_id,
                                                           session_platform);
      auto established = co_await std::move(establishing);
      if (!established) co_return std::unexpected(std::move(established.error()));
      if (auto stored = context.sessions.sessions.store(*established); !stored) {
        co_return std::unexpected(MinutesCommandError::from(stored.error()));
      }
      session = std::move(*established);
      auto again = upload_archive_part(context.sessions, session, meeting_id, row,
                                       std::string(bytes), *lease);
      uploaded = co_await std::move(again);
    }
    if (uploaded) {
      // The part is not marked in the ledger yet. It stays pending there until the service reports
      // the audio as settled, so an interruption before that leaves it for a later run.
      sent.push_back(&row);
      result.uploaded_part_numbers.push_back(static_cast<std::uint32_t>(row.part_number));
      continue;
    }
    auto noting = base::blocking([&] {
      // This changes `result` from a pool thread. The coroutine waits for it to finish, so the two
      // do not touch the result at the same time.
      return record_part_upload_failure(ledger, *context.sessions.clock, row, uploaded.error(), result);
    });
    if (auto recorded = co_await std::move(noting); !recorded) co_return std::unexpected(std::move(recorded.error()));
  }

  // `declared_stream` may come from a pending row, so a declaration can be sent here even when the
  // ledger has no stream id for the capture. Failed parts do not hold it back; the condition looks
  // at the settlement alone.
  if (should_submit_audio_declaration(declaration->has_value() && !declared_stream.empty(),
                                      result.settlement_state)) {
    auto declaring = submit_recovered_audio_declaration(context.sessions, session, meeting_id,
                                                        declared_stream, **declaration);
    if (auto declared = co_await std::move(declaring); !declared) {
      co_return std::unexpected(std::move(declared.error()));
    }
  }
  auto refreshing = refresh_archive_inventory(context.sessions, session, meeting_id, result);
  if (auto read = co_await std::move(refreshing); !read) {
    // Parts may already have been sent, but how the service took them is unknown, so the phase
    // asks for attention before the error is returned.
    set_phase("attention_required", read.error().message);
    co_return std::unexpected(std::move(read.error()));
  }
  // Settlement is what confirms the sent parts. Failed parts are not in `sent`, so they keep the
  // failure recorded for them and the phase still becomes "settled".
  if (is_settled(result.settlement_state)) {
    for (const ledger::PendingPartUpload* row : sent) {
      auto marking = base::blocking([&] { return ledger.mark_part_uploaded(row->meeting_id, row->stream_id, row->part_number); });
      auto marked = co_await std::move(marking);
      if (!marked) {
        co_return from_ledger("mark Minutes part uploaded", marked.error());
      }
    }
    set_phase("settled", std::nullopt);
  } else if (!result.failed_part_numbers.empty()) {
    // Reached when the audio is unsettled and at least one part failed, including parts that have
    // a retry scheduled.
    set_phase("attention_required", std::string("Minutes archive upload needs attention"));
  } else {
    // No part failed in this run and the service has simply not settled yet, so no error text is
    // given.
    set_phase("pending", std::nullopt);
  }
  co_return result;
}

}  // namespace minutes::upload
