/*
 * Carries a saved upload session from local files to analysed drafts and can pick it up again
 * after an interruption. A run creates the draft if needed, then adds, uploads and completes the
 * files one after another, and finally polls the draft until no file is in progress or time runs
 * out. The session is saved between steps, with command ids written before the requests that use
 * them, because a cancelled run answers from what was saved. The guarded entry takes the upload
 * lock, then the cancellable one races the run against a cancellation signal.
 */
#include "minutes/upload/offline_upload_run.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#include "minutes/ledger/archive_files.hpp"
#include "base/runtime/time.hpp"

namespace minutes::upload {
namespace fs = std::filesystem;
namespace {

// Draft refreshes after a revision conflict, per request kind.
constexpr int kConflictRefreshes = 2;

// Problems with local files or session state share the invalid argument code and are not
// retryable.
OfflineDraftError local_error(std::string message) {
  return OfflineDraftError::invalid_argument(std::move(message));
}

// Command errors carry no HTTP status, so it stays empty here.
OfflineDraftError from_command(const MinutesCommandError& e) {
  return OfflineDraftError{.code = e.code,
                           .message = e.message,
                           .request_id = e.request_id,
                           .status = std::nullopt,
                           .retryable = e.retryable};
}

// The save between two steps; its failure ends the upload.
std::optional<OfflineDraftError> save(const fs::path& dir, AudioUploadSession& session) {
  // Nothing returned means the save worked, so callers can test the result directly as a failure.
  if (auto saved = save_session(dir, session); !saved) return from_command(saved.error());
  return std::nullopt;
}

// Reads errno as the last failing call left it, so it must be called right at the failure, before
// another library call changes it.
std::string errno_text() { return std::strerror(errno); }

// Sends `request(revision)`; on a revision conflict the draft is read again, its revision adopted
// and the same request repeated, at most twice.
template <class T, class Request>
base::Task<DraftResult<T>> with_conflict_refresh(AudioUploadSession& session,
                                                 const OfflineDraftClient& client,
                                                 std::int64_t& revision, Request request) {
  // Allows three sends and two reads at most. If revision 4 conflicts and the draft is read at 6,
  // the request is repeated with 6; a third conflict is returned to the caller.
  for (int refreshes = 0;; ++refreshes) {
    auto sending = request(revision);
    DraftResult<T> answer = co_await std::move(sending);
    if (answer || !is_revision_conflict(answer.error()) || refreshes == kConflictRefreshes) {
      co_return answer;
    }
    // The session must already have a draft id. If this read fails, its error is returned in place
    // of the conflict.
    auto reading = client.get_draft(*session.draft_id);
    auto draft = co_await std::move(reading);
    if (!draft) co_return std::unexpected(std::move(draft.error()));
    // Both copies move together: the session's for the next save, and the caller's variable so
    // that its later requests start from the adopted revision.
    session.draft_revision = draft->revision;
    revision = draft->revision;
  }
}

}  // namespace

// Works on the caller's session by reference, so session and client must outlive the task. On
// failure it returns the error and leaves it to run_upload to mark the file as failed.
base::Task<DraftResult<void>> upload_file(fs::path dir, AudioUploadSession& session,
                                          const OfflineDraftClient& client,
                                          std::string client_file_id,
                                          AudioUploadProgressSink sink) {
  auto found = find_file(session, client_file_id);
  if (!found) co_return std::unexpected(from_command(found.error()));
  AudioUploadFile* file = *found;
  // Files in these states are left alone, so a repeated run does not send them again.
  if (file->status == "confirmed" || file->status == "analyzing" || file->status == "ready") {
    co_return DraftResult<void>{};
  }
  if (!session.draft_id) co_return std::unexpected(local_error("音频草稿尚未创建"));

  std::error_code ec;
  const std::uintmax_t length = fs::file_size(file->local_path, ec);
  if (ec) {
    co_return std::unexpected(
        local_error(fmt::format("读取本地音频失败（{}）：{}", file->display_name, ec.message())));
  }
  // Chunk offsets and the reported total come from the recorded size, so the file on disk must
  // still have exactly that length. A change that keeps the length is noticed only for chunks the
  // server already holds, by hash.
  if (length != file->size_bytes) {
    co_return std::unexpected(
        local_error(fmt::format("本地文件已在选择后发生变化：{}", file->display_name)));
  }
  const std::string draft_id = *session.draft_id;
  // A session without a revision starts at 1; if the server disagrees, the conflict refresh
  // fetches the current one.
  std::int64_t revision = session.draft_revision.value_or(1);
  const std::uint64_t total = file->size_bytes;

  // A resumed file that already has its server id skips this step, so it is not added to the draft
  // twice.
  if (!file->file_id) {
    const std::string command_id = ensure_command_id(file->add_file_command_id);
    set_file_status(session, client_file_id, "adding", std::nullopt);
    emit(sink, session, *file, "adding", 0, total, std::nullopt);
    // Puts the command id on disk before the request goes out, so it is not lost if the run stops
    // while waiting for the answer.
    if (auto bad = save(dir, session)) co_return std::unexpected(std::move(*bad));
    const std::string name = file->display_name;
    const std::string type = file->content_type;
    auto adding = with_conflict_refresh<minutes::records::AddOfflineDraftFileDto>(
        session, client, revision, [&](std::int64_t rev) {
          return client.add_file(draft_id, rev, command_id, name, type);
        });
    auto added = co_await std::move(adding);
    if (!added) co_return std::unexpected(std::move(added.error()));
    // Looked up again after the await instead of relying on the earlier pointer into the session's
    // files.
    file = minutes::records::find_upload_file(session.files, client_file_id);
    session.draft_revision = added->revision;
    revision = added->revision;
    file->file_id = added->file_id;
    file->status = "uploading";
    // Saved before any chunk is sent, so that a later run finds the server's file id and continues
    // with the same file.
    if (auto bad = save(dir, session)) co_return std::unexpected(std::move(*bad));
  }
  const std::string file_id = *file->file_id;

  set_file_status(session, client_file_id, "uploading", std::nullopt);
  emit(sink, session, *file, "uploading", 0, total, std::nullopt);
  if (auto bad = save(dir, session)) co_return std::unexpected(std::move(*bad));

  auto listing = client.list_chunks(draft_id, file_id);
  auto inventory = co_await std::move(listing);
  if (!inventory) co_return std::unexpected(std::move(inventory.error()));
  // Once the server reports the chunks as completed, the local file is not read at all and only
  // the file's completion remains.
  if (!inventory->completed) {
    std::map<std::int64_t, minutes::records::OfflineChunkPartDto> listed;
    std::uint64_t uploaded = 0;
    for (const auto& part : inventory->parts) listed[part.number] = part;
    // Progress starts from what the server already holds: with parts of 10 and 4 bytes listed, a
    // new chunk of 10 reports 24. Lengths below 1 are skipped, as a negative one would turn into a
    // huge unsigned number.
    for (const auto& part : inventory->parts) {
      if (part.byte_length >= 1) uploaded += static_cast<std::uint64_t>(part.byte_length);
    }
    const std::string path = file->local_path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      co_return std::unexpected(local_error(fmt::format("读取本地音频失败（{}）：{}", path, errno_text())));
    }
    const std::uint64_t count = chunk_count(total);
    std::string bytes;
    // Chunk numbers start at 1. An empty file has a count of 0, so nothing is sent here and
    // complete_chunks reports zero parts.
    for (std::uint64_t n = 1; n <= count; ++n) {
      const auto [offset, chunk_length] = chunk_span(n, total);
      in.seekg(static_cast<std::streamoff>(offset));
      if (!in) {
        co_return std::unexpected(local_error(fmt::format("定位本地音频失败（{}）：{}", path, errno_text())));
      }
      // Needed in every round: the buffer may have been moved into the previous upload, and the
      // last chunk can be shorter. The read then overwrites the whole content.
      bytes.resize(static_cast<std::size_t>(chunk_length));
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Catches a file that was shortened after the size check, instead of uploading a chunk with
      // leftover bytes.
      if (static_cast<std::uint64_t>(in.gcount()) != chunk_length) {
        co_return std::unexpected(local_error(fmt::format(
            "读取本地音频分片失败（{}）：{}", path, in.eof() ? "unexpected end of file" : errno_text())));
      }
      // Chunks the server already holds are still read and compared, so a resumed upload cannot
      // mix two versions of the file. The length is compared first, which saves hashing when it
      // already differs. A mismatch ends the upload rather than replacing the chunk.
      if (auto held = listed.find(static_cast<std::int64_t>(n)); held != listed.end()) {
        if (held->second.byte_length != static_cast<std::int64_t>(chunk_length) ||
            held->second.sha256 != ledger::sha256_hex(bytes)) {
          co_return std::unexpected(local_error(fmt::format("本地音频与已上传分片不一致：{}", path)));
        }
        continue;
      }
      auto sending = client.upload_chunk(draft_id, file_id, n, std::move(bytes));
      auto sent = co_await std::move(sending);
      if (!sent) co_return std::unexpected(std::move(sent.error()));
      // Capped so that the reported progress cannot exceed the file size, whatever lengths the
      // server listed.
      uploaded = std::min(uploaded + chunk_length, total);
      file = minutes::records::find_upload_file(session.files, client_file_id);
      emit(sink, session, *file, "uploading", uploaded, total, std::nullopt);
    }
    in.close();
    auto finishing = client.complete_chunks(draft_id, file_id, count, total);
    auto finished = co_await std::move(finishing);
    if (!finished) co_return std::unexpected(std::move(finished.error()));
  }

  file = minutes::records::find_upload_file(session.files, client_file_id);
  set_file_status(session, client_file_id, "analyzing", std::nullopt);
  emit(sink, session, *file, "analyzing", total, total, std::nullopt);
  // As with adding, the id is stored in the session and saved before the request that uses it.
  const std::string complete_id = ensure_command_id(file->complete_command_id);
  if (auto bad = save(dir, session)) co_return std::unexpected(std::move(*bad));

  // The revision passed in may already be newer than at the start, through the added file or a
  // conflict refresh.
  auto completing = with_conflict_refresh<minutes::records::OfflineDraftDto>(
      session, client, revision, [&](std::int64_t rev) {
        return client.complete_file(draft_id, file_id, rev, complete_id, std::nullopt);
      });
  auto completed = co_await std::move(completing);
  if (!completed) co_return std::unexpected(std::move(completed.error()));
  apply_draft(session, *completed);
  // The draft has just been merged into the session, so the file is looked up again and its
  // absence is reported as an error.
  auto again = find_file(session, client_file_id);
  if (!again) co_return std::unexpected(from_command(again.error()));
  file = *again;
  // A status other than ready is reported as analyzing at this point, together with the file's
  // error code if it has one.
  emit(sink, session, *file, file->status == "ready" ? "ready" : "analyzing", total, total,
       file->error_code);
  if (auto bad = save(dir, session)) co_return std::unexpected(std::move(*bad));
  co_return DraftResult<void>{};
}

base::Task<DraftResult<minutes::records::OfflineDraftDto>> fetch_offline_upload_draft(
    const AudioUploadSession& session, const OfflineDraftClient& client) {
  if (!session.draft_id) co_return std::unexpected(local_error("音频草稿尚未创建"));
  auto reading = client.get_draft(*session.draft_id);
  auto draft = co_await std::move(reading);
  // A draft the server no longer knows becomes an expired session with its own code, not
  // retryable. Other errors pass through unchanged.
  if (!draft && draft.error().status == 404) {
    co_return std::unexpected(OfflineDraftError{.code = "OFFLINE_UPLOAD_SESSION_EXPIRED",
                                                .message = "上传会话已过期，请重新选择音频",
                                                .request_id = std::nullopt,
                                                .status = std::nullopt,
                                                .retryable = false});
  }
  co_return draft;
}

namespace {

// Decides whether polling goes on. Ready and failed files do not count, so a session with only
// those skips the polling loop.
bool in_analysis(const AudioUploadSession& session) {
  return std::ranges::any_of(session.files, [](const AudioUploadFile& f) {
    return f.status == "uploading" || f.status == "analyzing";
  });
}

}  // namespace

base::Task<SessionResult<AudioUploadSession>> run_upload(fs::path dir, OfflineUploadOwner owner,
                                                         const OfflineDraftClient& client,
                                                         AudioUploadProgressSink sink,
                                                         UploadRunOptions options) {
  auto loaded = load_session(dir, owner);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  if (!*loaded) co_return std::unexpected(MinutesCommandError::invalid_argument("没有待上传的音频会话"));
  AudioUploadSession session = std::move(**loaded);
  if (session.files.empty()) co_return std::unexpected(MinutesCommandError::invalid_argument("请先选择音频文件"));
  // One file with a meeting id is enough to return the session unchanged, without any request.
  if (std::ranges::any_of(session.files, [](const AudioUploadFile& f) { return f.meeting_id.has_value(); })) {
    co_return session;
  }
  if (!session.draft_id) {
    const std::string command_id = ensure_command_id(session.create_command_id);
    // The create command id is on disk before the request, and the draft id right after the
    // answer, so an interruption later on does not lead to a second draft.
    if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
    auto creating = client.create_draft(command_id);
    auto draft = co_await std::move(creating);
    if (!draft) co_return std::unexpected(to_command_error(draft.error()));
    session.draft_id = draft->draft_id;
    session.draft_revision = draft->revision;
    if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
  }

  // The ids are copied because upload_file changes the session's files while this loop runs.
  std::vector<std::string> ids;
  for (const AudioUploadFile& f : session.files) ids.push_back(f.client_file_id);
  for (const std::string& id : ids) {
    auto uploading = upload_file(dir, session, client, id, sink);
    auto uploaded = co_await std::move(uploading);
    // A cancelled run stops where it stands: the request it abandoned is no failure of the file.
    if (options.cancellation && options.cancellation->cancelled()) co_return session;
    // One failed file does not stop the others: its error code is recorded and the loop goes on.
    // Only a failed save ends the run here.
    if (!uploaded) {
      set_file_status(session, id, "failed", uploaded.error().code);
      if (const AudioUploadFile* f = minutes::records::find_upload_file(session.files, id)) {
        emit(sink, session, *f, "failed", 0, f->size_bytes, uploaded.error().code);
      }
    }
    if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
  }

  // Following the analysis: a failed read stops it, a failed save does not.
  base::Clock* clock = options.clock ? options.clock : &base::SystemClock::instance();
  // Measured on the monotonic clock, so a change of the system time neither shortens nor extends
  // the polling.
  const auto deadline = clock->monotonic_now() + options.poll_for;
  while (in_analysis(session)) {
    auto reading = fetch_offline_upload_draft(session, client);
    auto draft = co_await std::move(reading);
    if (options.cancellation && options.cancellation->cancelled()) co_return session;
    // Leaves the files in their last known state; the run still ends with a save and returns the
    // session.
    if (!draft) break;
    apply_draft(session, *draft);
    // Finished files are reported again on each round while another is still in progress, so the
    // sink must accept repeated events.
    for (const AudioUploadFile& f : session.files) {
      if (f.status == "ready" || f.status == "failed") {
        emit(sink, session, f, f.status, f.size_bytes, f.size_bytes, f.error_code);
      }
    }
    (void)save_session(dir, session);
    // Checked after the read, so at least one read happens even with a zero limit. With a 5 second
    // limit, a 2 second pause and instant answers, reads fall at 0, 2, 4 and 6 seconds.
    if (clock->monotonic_now() >= deadline) break;
    auto pausing = clock->sleep_for(options.poll_every);
    co_await std::move(pausing);
  }
  // Unlike the save inside the polling loop, a failure here is returned, so a success means the
  // final state was saved.
  if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
  co_return session;
}

base::Task<SessionResult<AudioUploadSession>> run_upload_guarded(fs::path dir,
                                                                 OfflineUploadOwner owner,
                                                                 const OfflineDraftClient& client,
                                                                 AudioUploadProgressSink sink,
                                                                 UploadRunOptions options) {
  auto locking = upload_operation_lock().lock();
  // The guard lives in this coroutine's frame until the run below has finished, so runs started
  // through this function do not overlap. The cancellation signal is registered only once the lock
  // is held.
  base::AsyncMutex::Guard guard = co_await std::move(locking);
  auto running = run_upload_cancellable(std::move(dir), std::move(owner), client, std::move(sink),
                                        options);
  co_return co_await std::move(running);
}

base::Task<SessionResult<AudioUploadSession>> run_upload_cancellable(
    fs::path dir, OfflineUploadOwner owner, const OfflineDraftClient& client,
    AudioUploadProgressSink sink, UploadRunOptions options) {
  UploadCancellation handle = begin_upload_cancellation();
  // Must be set before run_upload is called, because that copies the options. The pointer refers
  // to this frame, which stays alive while the race is awaited.
  options.cancellation = &handle;
  // Directory and owner are passed as copies because both are needed again below to load the
  // session.
  auto racing = base::race(run_upload(dir, owner, client, std::move(sink), options), handle.wait());
  auto raced = co_await std::move(racing);
  // A run that finished before any cancellation answers for itself. Once the signal is raised, the
  // answer is what the steps already taken saved, also when the routine, seeing the signal (or
  // ending on its own before it looked), returned first with what it held in memory. The signal
  // stays registered while the session is read, so a cancellation asked for meanwhile lands on
  // this run rather than waiting for the next one.
  if (raced.index() == 0 && !handle.cancelled()) {
    finish_upload_cancellation(handle);
    co_return std::get<0>(std::move(raced));
  }
  auto loaded = load_session(dir, owner);
  // Placed before the checks on the loaded session, so that their early returns cannot leave the
  // signal registered.
  finish_upload_cancellation(handle);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  // The session can be gone from disk by now; this is reported as an invalid state instead of
  // returning an empty session.
  if (!*loaded) {
    co_return std::unexpected(MinutesCommandError::make("MINUTES_INVALID_STATE", "上传会话已被清理"));
  }
  co_return std::move(**loaded);
}

}  // namespace minutes::upload
