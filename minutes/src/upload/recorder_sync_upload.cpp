/*
 * Carries recorder files, already converted to WAV, into a draft on the service, waits for their
 * analysis, confirms them into meetings and removes single files from a batch. upload_batch drives
 * a BatchRun: it obtains the draft, brings each file forward from the state the service reports,
 * then polls until the analysis ends or time runs out. confirm_recorder_sync_batch comes after
 * that and needs files that are ready and bound to draft files. Progress and command ids go into
 * the shared SQLite ledger as the work proceeds, which lets a later call take up a run that was
 * cut off. Requests that change the draft carry its revision, so they go out one after another.
 */
#include "minutes/upload/recorder_sync_upload.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "minutes/ledger/archive_files.hpp"
#include "minutes/upload/recorder_sync_upload_codecs.hpp"
#include "minutes/upload/upload_context.hpp"
#include "base/crypto/uuid.hpp"
#include "base/fs/unique_fd.hpp"
#include "base/runtime/blocking.hpp"

namespace minutes::upload {
namespace {

using matrix_core::CoreError;
using recorder_sync::RecorderSyncErrorCode;
using recorder_sync::SyncResult;

// Two refreshes allow three sends of one request in all.
constexpr int kConflictRefreshes = 2;

std::unexpected<RecorderSyncError> failure(RecorderSyncErrorCode code, std::string message) {
  return std::unexpected(recorder_sync::sync_error(code, std::move(message)));
}
std::unexpected<RecorderSyncError> storage_error(std::string message) {
  return failure(RecorderSyncErrorCode::LocalStorageFailed, std::move(message));
}
// A draft request's failure: NATIVE_UPLOAD_FAILED with "<code>: <message>" of its error.
std::unexpected<RecorderSyncError> draft_failure(const OfflineDraftError& e) {
  return failure(RecorderSyncErrorCode::NativeUploadFailed, fmt::format("{}: {}", e.code, e.message));
}

// One ledger access under the shared mutex, named by its step. Ledger calls block on SQLite:
// the run's tasks make them inside `base::blocking` jobs, never on a runtime worker.
template <class F>
auto ledger_step(SharedLedger& shared, std::string_view step, F&& access)
    -> SyncResult<typename std::invoke_result_t<F, ledger::RuntimeLedger&>::value_type> {
  // Held for the whole access, so the callback should make its ledger calls and nothing slow, and
  // must not enter ledger_step again, which would ask for the same mutex.
  std::lock_guard lock(shared.mutex);
  auto done = access(shared.ledger);
  if (!done) return storage_error(fmt::format("{}: {}", step, done.error().display()));
  // A ledger call without a value has nothing to move out, so success is returned empty.
  if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
    return {};
  } else {
    return std::move(*done);
  }
}

// The stored command id of (batch, file, operation), or a new one stored before it is used.
SyncResult<std::string> command_id(SharedLedger& shared, const std::string& batch_id,
                                   const std::optional<std::string>& file_id,
                                   const std::string& operation) {
  auto stored = ledger_step(shared, "read recorder sync command", [&](ledger::RuntimeLedger& l) {
    return l.recorder_sync_command_id(batch_id, operation, file_id);
  });
  if (!stored) return std::unexpected(stored.error());
  // A repeat, even by a later run, goes out under the id of the first attempt. A new id comes only
  // after clear_recorder_sync_commands has dropped the stored one.
  if (*stored) return **stored;
  auto uuid = base::crypto::Uuid::generate();
  // The system's random source failing leaves nothing sound to go on with.
  if (!uuid) std::abort();
  std::string id = uuid->to_simple();
  auto recorded = ledger_step(shared, "record recorder sync command", [&](ledger::RuntimeLedger& l) {
    return l.record_recorder_sync_command(batch_id, file_id, operation, id, std::nullopt);
  });
  // An id that could not be stored is not handed out, since after a restart nothing would know
  // that it had been used.
  if (!recorded) return std::unexpected(recorded.error());
  return id;
}

SyncResult<void> set_file_status(SharedLedger& shared, const std::string& file_id,
                                 const std::string& status,
                                 const std::optional<std::string>& error_code) {
  return ledger_step(shared, "update recorder sync file", [&](ledger::RuntimeLedger& l) {
    return l.update_recorder_sync_file_status(file_id, status, error_code);
  });
}

// One draft file may be bound to several local rows, and each of them takes its status and error
// code. The rows are written one by one: a failure midway leaves the earlier ones updated, and a
// repeat simply writes them again.
SyncResult<void> apply_server_statuses(SharedLedger& shared, const minutes::records::OfflineDraftDto& draft) {
  for (const auto& server : draft.files) {
    auto bound = ledger_step(shared, "find recorder draft file", [&](ledger::RuntimeLedger& l) {
      return l.recorder_sync_files_for_draft_file(draft.draft_id, server.file_id);
    });
    if (!bound) return std::unexpected(bound.error());
    for (const auto& local : *bound) {
      if (auto set = set_file_status(shared, local.id, server.status, server.error_code); !set) {
        return set;
      }
    }
  }
  return {};
}

SyncResult<std::vector<ledger::RecorderSyncFileRecord>> batch_files(SharedLedger& shared,
                                                                   const std::string& batch_id) {
  return ledger_step(shared, "read recorder sync files",
                     [&](ledger::RuntimeLedger& l) { return l.recorder_sync_files(batch_id); });
}

// Reads the rows again instead of using records from the start of the run, so the report shows the
// statuses and bindings stored meanwhile.
SyncResult<std::vector<RecorderSyncFileReport>> report_files(SharedLedger& shared,
                                                             const std::string& batch_id) {
  auto files = batch_files(shared, batch_id);
  if (!files) return std::unexpected(files.error());
  std::vector<RecorderSyncFileReport> out;
  for (auto& f : *files) {
    out.push_back(RecorderSyncFileReport{f.id, f.device_path, f.display_name, f.status,
                                         f.draft_file_id, f.meeting_id, f.workflow_id, f.error_code});
  }
  return out;
}

// The service no longer knows the draft: told by the status or the service's code, never by
// words that a message may carry for another failure.
bool draft_is_gone(const OfflineDraftError& e) {
  return e.status == 404 || e.code == "OFFLINE_DRAFT_NOT_FOUND";
}

// A plain cast would turn -1 into 18446744073709551615 and show up as an absurd size in the
// progress.
std::uint64_t non_negative(std::int64_t n) { return n < 0 ? 0 : static_cast<std::uint64_t>(n); }

// Opens the converted WAV into `wav`; its size, which must not be 0.
SyncResult<std::uint64_t> open_wav(const std::string& path, base::fs::UniqueFd& wav) {
  // Assigned to the caller's handle, so the descriptor stays open after this job and serves the
  // chunk reads that follow; on an error the caller's handle closes it.
  wav = base::fs::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (wav.get() < 0) return storage_error(fmt::format("open recorder WAV: {}", std::strerror(errno)));
  struct stat st {};
  if (::fstat(wav.get(), &st) != 0) {
    return storage_error(fmt::format("read recorder WAV metadata: {}", std::strerror(errno)));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return storage_error("recorder WAV is empty");
  return size;
}

// Reads `length` bytes at `offset` of the WAV into `bytes`.
SyncResult<void> read_wav_chunk(const base::fs::UniqueFd& wav, std::uint64_t offset, std::uint64_t length,
                                std::string& bytes) {
  // Moves the descriptor's one file position, so chunks of the same WAV have to be read one after
  // another.
  if (::lseek(wav.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return storage_error(fmt::format("seek recorder WAV: {}", std::strerror(errno)));
  }
  bytes.resize(static_cast<std::size_t>(length));
  std::size_t done = 0;
  // A read may deliver less than was asked for: of 100 bytes the first may bring 60, and the next
  // then asks for 40 at position 60. An interrupted read is simply tried again.
  while (done < bytes.size()) {
    const ssize_t got = ::read(wav.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return storage_error(fmt::format("read recorder WAV: {}", std::strerror(errno)));
    // The file has become shorter than the size measured at opening. Without this stop the loop
    // would not end, as `done` would no longer grow.
    if (got == 0) return storage_error("read recorder WAV: unexpected end of file");
    done += static_cast<std::size_t>(got);
  }
  return {};
}

// What a confirmation sends, read and stored before the request: the batch's draft, its files
// each bound to a meeting id (one chosen now for a file without), and the command id.
struct ConfirmationPlan {
  std::string draft_id;
  std::vector<ledger::RecorderSyncFileRecord> files;
  std::string command_id;
};

// Checks the batch and writes what the request needs before anything is sent. Running it again
// finds the meeting ids and the command id already stored and gives the same plan, so a repeated
// confirmation does not ask for second meetings.
SyncResult<ConfirmationPlan> prepare_confirmation(SharedLedger& shared, const std::string& batch_id) {
  auto stored = ledger_step(shared, "read recorder draft id",
                            [&](ledger::RuntimeLedger& l) { return l.recorder_sync_batch(batch_id); });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored || !(*stored)->draft_id) return failure(RecorderSyncErrorCode::NativeConfirmFailed, "recorder sync batch has no draft");
  ConfirmationPlan plan{*(*stored)->draft_id, {}, {}};
  auto files = batch_files(shared, batch_id);
  if (!files) return std::unexpected(files.error());
  if (files->empty()) return failure(RecorderSyncErrorCode::NativeConfirmFailed, "recorder sync batch has no files");
  // A confirmation cut off after some of its files were stored as confirmed is asked again with
  // the same command id: those files count as done.
  if (std::ranges::any_of(*files, [](const auto& f) { return f.status != "ready" && f.status != "confirmed"; })) {
    return failure(RecorderSyncErrorCode::NativeConfirmFailed, "仍有文件未完成分析，请先重试或移除失败文件");
  }
  if (std::ranges::any_of(*files, [](const auto& f) { return !f.draft_file_id; })) {
    return failure(RecorderSyncErrorCode::NativeConfirmFailed, "批次文件尚未上传到离线草稿");
  }
  // A new meeting starts without a workflow: the service names it in its answer.
  for (const auto& f : *files) {
    // An id chosen by an earlier attempt is kept, since the service may already have made the
    // meeting under it.
    if (f.meeting_id) continue;
    auto uuid = base::crypto::Uuid::generate();
    if (!uuid) std::abort();
    auto bound = ledger_step(shared, "bind recorder meeting", [&](ledger::RuntimeLedger& l) {
      return l.set_recorder_sync_file_meeting(f.id, uuid->to_string(), std::nullopt);
    });
    if (!bound) return std::unexpected(bound.error());
  }
  // The new meeting ids went into the ledger, not into these records; without a second read
  // recorder_confirm_file_entries would refuse the files as lacking one.
  files = batch_files(shared, batch_id);
  if (!files) return std::unexpected(files.error());
  plan.files = std::move(*files);
  // Belongs to the batch as a whole, hence no file id.
  auto confirm_id = command_id(shared, batch_id, std::nullopt, "confirm");
  if (!confirm_id) return std::unexpected(confirm_id.error());
  plan.command_id = std::move(*confirm_id);
  return plan;
}

// The run's state and its steps.
struct BatchRun {
  RecorderSyncUploadContext context;
  SharedLedger shared;
  ledger::RecorderSyncBatchRecord batch;
  RecorderSyncUploadSink sink;
  base::Clock* clock;
  OfflineDraftClient client;
  // The draft in use. It can differ from batch.draft_id, which stays as it was at the start;
  // upload_batch compares the two to learn whether a new draft was made.
  std::string draft_id;
  // The last revision known. A request that changes the draft sends it and then stores the one
  // from the answer; a stale value costs a conflict and another read.
  std::int64_t revision = 0;
  // The files as of the last adopt. Adding or completing a file does not update it, and adopt
  // replaces the contents, so a pointer into it must not be kept across that call.
  std::vector<minutes::records::OfflineDraftFileDto> server_files;

  void emit(const std::string& file_id, std::string phase, std::uint64_t uploaded,
            std::uint64_t total) {
    if (sink) sink(RecorderSyncUploadProgress{batch.id, file_id, std::move(phase), uploaded, total});
  }

  base::Task<SyncResult<void>> set_status(const std::string& file_id, std::string status) {
    // The job borrows the parameters by reference, which holds because this coroutine stays
    // suspended, with its frame alive, until the job is done.
    auto setting = base::blocking([&] { return set_file_status(shared, file_id, status, std::nullopt); });
    co_return co_await std::move(setting);
  }

  // Takes all three from one answer, so that the revision and the file list describe the same
  // state of the draft.
  void adopt(const minutes::records::OfflineDraftDto& draft) {
    draft_id = draft.draft_id;
    revision = draft.revision;
    server_files = draft.files;
  }

  // Sends `request(revision)`; a revision conflict reads the draft again and repeats the request
  // with its revision and the same command id, at most twice.
  template <class T, class Request>
  base::Task<SyncResult<T>> with_conflict_refresh(Request request) {
    // Say revision 5 is refused and the draft now stands at 7: the request is repeated with 7.
    // After a second conflict it is read and sent once more; a third is returned as the failure.
    // Other errors end the loop at once.
    for (int refreshes = 0;; ++refreshes) {
      auto sending = request(revision);
      DraftResult<T> answer = co_await std::move(sending);
      if (answer) co_return std::move(*answer);
      if (!is_revision_conflict(answer.error()) || refreshes == kConflictRefreshes) {
        co_return draft_failure(answer.error());
      }
      auto reading = client.get_draft(draft_id);
      auto draft = co_await std::move(reading);
      if (!draft) co_return draft_failure(draft.error());
      // Takes the revision alone. The file list stays as adopted, and the caller still has to
      // store the newer revision its own answer brings.
      revision = draft->revision;
    }
  }

  // Enters the file in the draft and stores the binding. If the run is cut off between the two,
  // the next one finds no binding and sends the request again under the stored command id.
  // `draft_file_id` is meaningful only when the result is a success.
  base::Task<SyncResult<void>> add_file(const ledger::RecorderSyncFileRecord& file,
                                        std::string& draft_file_id) {
    auto reading_id = base::blocking([&] { return command_id(shared, batch.id, file.id, "add-file"); });
    auto id = co_await std::move(reading_id);
    if (!id) co_return std::unexpected(id.error());
    auto adding = with_conflict_refresh<minutes::records::AddOfflineDraftFileDto>([&](std::int64_t rev) {
      return client.add_file(draft_id, rev, *id, file.display_name, "audio/wav");
    });
    auto added = co_await std::move(adding);
    if (!added) co_return std::unexpected(added.error());
    revision = added->revision;
    draft_file_id = added->file_id;
    auto binding = base::blocking([&] {
      return ledger_step(shared, "bind recorder draft file", [&](ledger::RuntimeLedger& l) {
        return l.set_recorder_sync_file_draft(file.id, draft_file_id);
      });
    });
    co_return co_await std::move(binding);
  }

  // Can be repeated at any point: it asks which parts the service holds, checks those against the
  // local WAV, sends the others and then closes the chunk upload. The file still needs
  // complete_file afterwards.
  base::Task<SyncResult<void>> upload_wav(const ledger::RecorderSyncFileRecord& file,
                                          const std::string& draft_file_id) {
    auto marking = set_status(file.id, "uploading");
    if (auto set = co_await std::move(marking); !set) co_return set;
    emit(file.id, "uploading", 0, non_negative(file.wav_bytes));
    if (!file.wav_path) {
      co_return storage_error(fmt::format("recorder WAV is missing for {}", file.display_name));
    }
    base::fs::UniqueFd wav;
    auto opening = base::blocking([&] { return open_wav(*file.wav_path, wav); });
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(opened.error());
    const std::uint64_t size = *opened;
    const std::uint64_t parts = chunk_count(size);

    auto listing = client.list_chunks(draft_id, draft_file_id);
    auto inventory = co_await std::move(listing);
    if (!inventory) co_return draft_failure(inventory.error());
    // The chunks were closed by an earlier run, so no bytes are read or sent; progress jumps to
    // the full size and the caller goes on to complete the file.
    if (inventory->completed) {
      emit(file.id, "uploading", size, size);
      co_return SyncResult<void>{};
    }
    std::string bytes;
    // Parts are numbered from 1, as in the service's inventory.
    for (std::uint64_t n = 1; n <= parts; ++n) {
      const auto [offset, length] = chunk_span(n, size);
      // Points into `inventory`, which stays unchanged during the loop; it may be dereferenced
      // only when `on_service` is true.
      const auto held = std::ranges::find(inventory->parts, static_cast<std::int64_t>(n),
                                          &minutes::records::OfflineChunkPartDto::number);
      const bool on_service = held != inventory->parts.end();
      std::string digest;
      auto reading = base::blocking([&, offset = offset, length = length]() -> SyncResult<void> {
        auto read = read_wav_chunk(wav, offset, length, bytes);
        // Hashed inside the blocking job, together with the read, to keep that work off the
        // runtime worker. A part about to be sent is not compared with anything and needs no
        // digest here.
        if (read && on_service) digest = ledger::sha256_hex(bytes);
        return read;
      });
      if (auto read = co_await std::move(reading); !read) co_return std::unexpected(read.error());
      if (on_service) {
        // A difference means the WAV is not the one the earlier parts came from. Going on would
        // join pieces of two recordings, so the upload stops before sending more.
        if (held->byte_length != static_cast<std::int64_t>(length) || held->sha256 != digest) {
          co_return failure(RecorderSyncErrorCode::NativeUploadFailed,
                               "本地 WAV 与已上传分片不一致，请移除该文件后重新同步");
        }
      } else {
        // Awaited before the next round, because `bytes` is one buffer that the next read
        // overwrites.
        auto sending = client.upload_chunk(draft_id, draft_file_id, n, bytes);
        auto sent = co_await std::move(sending);
        if (!sent) co_return draft_failure(sent.error());
      }
      // Parts already on the service count too, so a resumed upload climbs through the same values
      // as a new one.
      emit(file.id, "uploading", offset + length, size);
    }
    // Reached only when each part is either matched on the service or sent; the part count and
    // total size go along.
    auto finishing = client.complete_chunks(draft_id, draft_file_id, parts, size);
    auto finished = co_await std::move(finishing);
    if (!finished) co_return draft_failure(finished.error());
    co_return SyncResult<void>{};
  }

  // Declares the upload finished, with its duration, and leaves the analysis to the service. The
  // ledger says "analyzing" before the request goes out, so after a failure it can be ahead of the
  // service; the next run goes by the draft's state instead.
  base::Task<SyncResult<void>> complete_file(const ledger::RecorderSyncFileRecord& file,
                                             const std::string& draft_file_id) {
    auto marking = set_status(file.id, "analyzing");
    if (auto set = co_await std::move(marking); !set) co_return set;
    emit(file.id, "analyzing", non_negative(file.wav_bytes), non_negative(file.wav_bytes));
    auto reading_id = base::blocking([&] { return command_id(shared, batch.id, file.id, "complete"); });
    auto id = co_await std::move(reading_id);
    if (!id) co_return std::unexpected(id.error());
    // The service is given at least 1: a duration of 0 or below becomes 1, while 61000 stays
    // 61000.
    const std::int64_t duration = std::max<std::int64_t>(file.duration_ms, 1);
    auto completing = with_conflict_refresh<minutes::records::OfflineDraftDto>([&](std::int64_t rev) {
      return client.complete_file(draft_id, draft_file_id, rev, *id, duration);
    });
    auto completed = co_await std::move(completing);
    if (!completed) co_return std::unexpected(completed.error());
    revision = completed->revision;
    co_return SyncResult<void>{};
  }

  // The analysis retry of one draft file, sent again with a fresh revision after a conflict.
  base::Task<SyncResult<minutes::records::OfflineRevisionDto>> retry_analysis_with_refresh(
      const std::string& draft_file_id, const std::string& command) {
    auto retrying = with_conflict_refresh<minutes::records::OfflineRevisionDto>([&](std::int64_t rev) {
      return client.retry_analysis(draft_id, draft_file_id, rev, command);
    });
    co_return co_await std::move(retrying);
  }

  // Asks for a new analysis of a file that is already on the service, so no WAV data is sent. The
  // command id is read first: if that fails, the file keeps its failed status.
  base::Task<SyncResult<void>> retry_analysis(const ledger::RecorderSyncFileRecord& file,
                                              const std::string& draft_file_id) {
    auto reading_id = base::blocking([&] { return command_id(shared, batch.id, file.id, "retry-analysis"); });
    auto id = co_await std::move(reading_id);
    if (!id) co_return std::unexpected(id.error());
    auto marking = set_status(file.id, "analyzing");
    if (auto set = co_await std::move(marking); !set) co_return set;
    // Both numbers are the full size, since the bytes are up and only the analysis is left.
    emit(file.id, "analyzing", non_negative(file.wav_bytes), non_negative(file.wav_bytes));
    auto retrying = retry_analysis_with_refresh(draft_file_id, *id);
    auto retried = co_await std::move(retrying);
    if (!retried) co_return std::unexpected(retried.error());
    revision = retried->revision;
    co_return SyncResult<void>{};
  }

  // Leaves the run with a draft to work on. A stored draft that can be read is adopted; one that
  // is gone is forgotten and replaced; any other error ends the run, so that a passing network
  // failure does not cost the batch its draft.
  base::Task<SyncResult<void>> obtain_draft() {
    bool gone = !batch.draft_id;
    if (batch.draft_id) {
      auto reading = client.get_draft(*batch.draft_id);
      auto draft = co_await std::move(reading);
      if (draft) {
        adopt(*draft);
      } else if (draft_is_gone(draft.error())) {
        gone = true;
        auto forgetting = base::blocking([&]() -> SyncResult<void> {
          // Both kinds of traces go before a new draft is made: bindings would point at files of
          // the old draft, and the stored "create-draft" id would repeat the command that made it.
          auto cleared = ledger_step(shared, "reset recorder draft bindings", [&](ledger::RuntimeLedger& l) {
            return l.clear_recorder_sync_file_drafts(batch.id);
          });
          if (!cleared) return cleared;
          return ledger_step(shared, "reset recorder draft commands", [&](ledger::RuntimeLedger& l) {
            return l.clear_recorder_sync_commands(batch.id);
          });
        });
        if (auto forgot = co_await std::move(forgetting); !forgot) co_return std::unexpected(forgot.error());
      } else {
        co_return draft_failure(draft.error());
      }
    }
    if (gone) {
      // Stored before the request: if the run stops after the service has answered but before the
      // draft id is saved, the next one asks again with the same command.
      auto reading_id = base::blocking([&] { return command_id(shared, batch.id, std::nullopt, "create-draft"); });
      auto id = co_await std::move(reading_id);
      if (!id) co_return std::unexpected(id.error());
      auto creating = client.create_draft(*id);
      auto created = co_await std::move(creating);
      if (!created) co_return draft_failure(created.error());
      adopt(*created);
      // Saved before any file goes up, so that a later run finds this draft and its files instead
      // of making another.
      auto storing = base::blocking([&]() -> SyncResult<void> {
        auto stored = ledger_step(shared, "persist recorder draft", [&](ledger::RuntimeLedger& l) {
          return l.set_recorder_sync_draft(batch.id, draft_id, revision);
        });
        if (!stored) return stored;
        return ledger_step(shared, "mark recorder batch uploading", [&](ledger::RuntimeLedger& l) {
          return l.update_recorder_sync_batch_status(batch.id, "uploading", std::nullopt);
        });
      });
      if (auto stored = co_await std::move(storing); !stored) co_return std::unexpected(stored.error());
    }
    // Brings the local rows into line with the draft before the file loop begins; a status left
    // behind by a cut-off run is corrected here.
    auto applying = base::blocking([&] {
      return apply_server_statuses(shared, minutes::records::OfflineDraftDto{draft_id, revision, "", server_files});
    });
    co_return co_await std::move(applying);
  }

  // Follows the draft while files are analysed, at most `poll_for`.
  base::Task<SyncResult<void>> wait_for_analysis(std::chrono::milliseconds poll_every,
                                                 std::chrono::milliseconds poll_for) {
    // Measured on the monotonic clock, so setting the system time neither shortens nor stretches
    // the wait. The draft is read before the deadline is tested, so even a limit of zero gives one
    // reading.
    const auto deadline = clock->monotonic_now() + poll_for;
    for (;;) {
      auto reading = client.get_draft(draft_id);
      auto draft = co_await std::move(reading);
      if (!draft) co_return draft_failure(draft.error());
      // The draft's states stored, and the local files the service still works on.
      auto storing = base::blocking([&]() -> SyncResult<std::vector<std::string>> {
        // Statuses first, then the revision, all in one job; a failure of either ends the wait
        // with an error.
        if (auto applied = apply_server_statuses(shared, *draft); !applied) return std::unexpected(applied.error());
        auto stored = ledger_step(shared, "refresh recorder draft revision", [&](ledger::RuntimeLedger& l) {
          return l.set_recorder_sync_draft(batch.id, draft->draft_id, draft->revision);
        });
        if (!stored) return std::unexpected(stored.error());
        std::vector<std::string> working;
        // Translates the service's file ids into local ones, since progress is reported under the
        // ids the ledger uses.
        for (const auto& f : draft->files) {
          if (f.status != "analyzing" && f.status != "uploading") continue;
          auto bound = ledger_step(shared, "find analyzing recorder file", [&](ledger::RuntimeLedger& l) {
            return l.recorder_sync_files_for_draft_file(draft->draft_id, f.file_id);
          });
          if (!bound) return std::unexpected(bound.error());
          for (const auto& local : *bound) working.push_back(local.id);
        }
        return working;
      });
      auto working = co_await std::move(storing);
      if (!working) co_return std::unexpected(working.error());
      adopt(*draft);
      const bool busy = std::ranges::any_of(server_files, [](const auto& f) {
        return f.status == "analyzing" || f.status == "uploading";
      });
      // Zero of zero: an analysis has no byte count to show.
      for (const auto& id : *working) emit(id, "analyzing", 0, 0);
      // Running out of time is a success as well. The files are then still analysing, and
      // upload_batch reports the batch that way.
      if (!busy || clock->monotonic_now() >= deadline) co_return SyncResult<void>{};
      auto pausing = clock->sleep_for(poll_every);
      co_await std::move(pausing);
    }
  }
};

}  // namespace

// Only a cancelled sync is marked as not worth repeating; the other codes are retryable.
MinutesCommandError to_command_error(const RecorderSyncError& e) {
  auto error = MinutesCommandError::make(std::string(recorder_sync::as_str(e.code)), e.message);
  error.retryable = e.code != RecorderSyncErrorCode::SyncCancelled;
  return error;
}

std::string recorder_sync_upload_progress_json(const RecorderSyncUploadProgress& p) { return base::json::to_json(p); }

std::string recorder_sync_upload_result_json(const RecorderSyncUploadResult& r) { return base::json::to_json(r); }

// The first matching rule wins: {ready, failed} gives "failed" with the code of the first failed
// file, {ready, analyzing} gives "analyzing". A draft without files counts as "uploading", which
// is why the ready rule tests for empty first.
std::pair<std::string, std::optional<std::string>> summarize_draft_files(
    const std::vector<minutes::records::OfflineDraftFileDto>& files) {
  for (const auto& f : files) {
    if (f.status == "failed") return {"failed", f.error_code.value_or("NATIVE_ANALYSIS_FAILED")};
  }
  if (!files.empty() && std::ranges::all_of(files, [](const auto& f) { return f.status == "ready"; })) {
    return {"ready", std::nullopt};
  }
  if (std::ranges::any_of(files, [](const auto& f) {
        return f.status == "analyzing" || f.status == "uploading";
      })) {
    return {"analyzing", std::nullopt};
  }
  return {"uploading", std::nullopt};
}

// Finds a session for the batch's platform and workspace and turns it into what the upload needs:
// address, token and display name. It is an error if the login does not belong to the batch, so
// that recordings do not end up under another account.
base::Task<std::expected<RecorderSyncUploadContext, MinutesCommandError>>
recorder_sync_upload_context(MinutesSessionContext context, std::filesystem::path archive_root,
                             ledger::RecorderSyncBatchRecord batch) {
  auto platform = minutes_platform(batch.workspace_platform);
  if (!platform) co_return std::unexpected(MinutesCommandError::from(platform.error()));
  auto stored = context.sessions.session_for(*platform);
  SessionResult<MinutesNativeSession> session;
  // A stored session for another workspace is left alone, and one for the batch's workspace is
  // established instead.
  if (stored && stored->identity.workspace_id == batch.workspace_id) {
    auto validating = validate_minutes_session(context, std::move(*stored));
    session = co_await std::move(validating);
  } else {
    auto establishing = establish_minutes_native_session(context, batch.workspace_id, *platform);
    session = co_await std::move(establishing);
  }
  if (!session) co_return std::unexpected(std::move(session.error()));
  // Checked on the result of either path. The stored session was compared by workspace only, so
  // this is where a different account in the same workspace is noticed.
  if (ledger::subject_key(session->identity.subject) != batch.subject_key ||
      session->identity.workspace_id != batch.workspace_id ||
      session->workspace_platform != *platform) {
    co_return std::unexpected(MinutesCommandError::make(
        "NATIVE_SESSION_MISMATCH", "当前登录账号或空间与同步批次不一致，请切回原账号后重试"));
  }
  // The token is handed out only after the batch has passed this check against the session's
  // backend address.
  auto binding = base::blocking([&archive_root, &batch, backend_url = session->backend_url] {
    return verify_upload_backend(archive_root, "recorder", batch.id, backend_url);
  });
  if (auto bound = co_await std::move(binding); !bound) co_return std::unexpected(std::move(bound.error()));
  // Falls back to the e-mail address and may stay empty if the identity has neither.
  std::optional<std::string> name = session->identity.name ? session->identity.name
                                                           : session->identity.email;
  co_return RecorderSyncUploadContext{session->backend_url, session->access_token, std::move(name)};
}

// Takes a batch as far as it will go in one call and can be called again for the rest. What
// happens to a file depends on its binding and on the service's state, not on the local status, so
// a file already up is not sent twice. An error in one step ends the call; files after it wait for
// the next one.
base::Task<std::expected<RecorderSyncUploadResult, RecorderSyncError>> upload_batch(
    RecorderSyncUploadContext context, SharedLedger shared, ledger::RecorderSyncBatchRecord batch,
    RecorderSyncUploadSink sink, RecorderSyncUploadOptions options) {
  // Refused before the ledger or the service is touched, so the batch stays as it was.
  if (batch.network_restore_pending) {
    co_return failure(RecorderSyncErrorCode::WifiRestoreFailed,
                         "restore the previous Wi-Fi network before uploading recorder files");
  }
  // The context is copied, not moved, because the client in the same initializer is built from it
  // too.
  BatchRun run{.context = context,
               .shared = shared,
               .batch = batch,
               .sink = std::move(sink),
               .clock = options.clock ? options.clock : &base::SystemClock::instance(),
               .client = OfflineDraftClient(context.base_url, context.access_token,
                                            context.display_name, options.send),
               .draft_id = {},
               .revision = 0,
               .server_files = {}};
  auto listing = base::blocking([&] { return batch_files(run.shared, batch.id); });
  auto files = co_await std::move(listing);
  if (!files) co_return std::unexpected(files.error());
  if (files->empty()) co_return failure(RecorderSyncErrorCode::NativeUploadFailed, "recorder sync batch has no files");
  // A batch confirmed into meetings already stays confirmed: summing up its draft again would put
  // it back to uploading beside the meetings made of it.
  if (std::ranges::all_of(*files, [](const auto& f) { return f.meeting_id.has_value(); })) {
    auto reporting = base::blocking([&] { return report_files(run.shared, batch.id); });
    auto reports = co_await std::move(reporting);
    if (!reports) co_return std::unexpected(reports.error());
    co_return RecorderSyncUploadResult{batch.id, batch.draft_id.value_or(""), "confirmed",
                                       std::nullopt, std::move(*reports)};
  }

  auto obtaining = run.obtain_draft();
  if (auto obtained = co_await std::move(obtaining); !obtained) {
    co_return std::unexpected(obtained.error());
  }
  // A draft that was gone leaves every file of this run without a draft file.
  const bool fresh_draft = run.draft_id != batch.draft_id.value_or("");
  // The first file that cannot go up for want of its WAV (a failed download): the batch ends
  // failed with its code once the others are sent.
  std::optional<std::string> local_error;
  for (const auto& file : *files) {
    // Files confirmed into a meeting are left alone.
    if (file.meeting_id) continue;
    if (!file.wav_path) {
      // Only the first such code is kept. A missing WAV does not stop the loop, so the other files
      // still get uploaded.
      if (!local_error) local_error = file.error_code.value_or("LOCAL_STORAGE_FAILED");
      continue;
    }
    // The records were read before obtain_draft, which may have cleared the bindings in the
    // ledger. With a new draft their draft_file_id would still name a file of the old one, so it
    // is ignored.
    std::optional<std::string> bound = fresh_draft ? std::nullopt : file.draft_file_id;
    // Stays null for a file that has a binding the draft does not list; that case is handled like
    // a cut-off upload.
    const minutes::records::OfflineDraftFileDto* server = nullptr;
    if (bound) {
      auto found = std::ranges::find(run.server_files, *bound, &minutes::records::OfflineDraftFileDto::file_id);
      if (found != run.server_files.end()) server = &*found;
    }
    SyncResult<void> step;
    if (!bound) {
      std::string draft_file_id;
      // Add, upload and complete run in this order, and each starts only if the one before
      // succeeded; `step` carries the first error out to the end of the loop body.
      auto adding = run.add_file(file, draft_file_id);
      step = co_await std::move(adding);
      if (step) {
        auto uploading = run.upload_wav(file, draft_file_id);
        step = co_await std::move(uploading);
      }
      if (step) {
        auto completing = run.complete_file(file, draft_file_id);
        step = co_await std::move(completing);
      }
    } else if (!server || server->status == "uploading") {
      // A file bound to a draft file the draft does not list, or whose upload was cut off: the
      // chunk inventory tells what is there, the rest goes up under that draft file and the file
      // is completed.
      auto uploading = run.upload_wav(file, *bound);
      step = co_await std::move(uploading);
      if (step) {
        auto completing = run.complete_file(file, *bound);
        step = co_await std::move(completing);
      }
    } else if (server->status == "ready") {
      // Nothing to send: the ledger is just brought up to the service's state.
      auto marking = run.set_status(file.id, "ready");
      step = co_await std::move(marking);
    } else if (server->status == "failed") {
      // Copied so that the coroutine's reference does not depend on `server`, which points into
      // run.server_files.
      const std::string server_file = server->file_id;
      auto retrying = run.retry_analysis(file, server_file);
      step = co_await std::move(retrying);
    } else {
      // The service is still at work on the file, so no request is made; wait_for_analysis follows
      // it from here.
      auto marking = run.set_status(file.id, "analyzing");
      step = co_await std::move(marking);
    }
    if (!step) co_return std::unexpected(step.error());
  }

  auto waiting = run.wait_for_analysis(options.poll_every, options.poll_for);
  if (auto waited = co_await std::move(waiting); !waited) co_return std::unexpected(waited.error());

  // A file without a WAV outweighs the draft: if one file is ready and another could not be
  // downloaded, the draft alone would sum up to "ready", yet the batch is stored as "failed" with
  // the missing file's code.
  const std::pair<std::string, std::optional<std::string>> outcome =
      local_error ? std::pair<std::string, std::optional<std::string>>{"failed", local_error}
                  : summarize_draft_files(run.server_files);
  // The batch status is written before the files are read for the report; if it cannot be stored,
  // the call fails and returns no result.
  auto finishing = base::blocking([&]() -> SyncResult<std::vector<RecorderSyncFileReport>> {
    auto updated = ledger_step(run.shared, "update recorder sync batch", [&](ledger::RuntimeLedger& l) {
      return l.update_recorder_sync_batch_status(batch.id, outcome.first, outcome.second);
    });
    if (!updated) return std::unexpected(updated.error());
    return report_files(run.shared, batch.id);
  });
  auto reports = co_await std::move(finishing);
  if (!reports) co_return std::unexpected(reports.error());
  co_return RecorderSyncUploadResult{batch.id, run.draft_id, outcome.first, outcome.second,
                                     std::move(*reports)};
}

// Pairs each draft file id with its meeting id, in the order given, and refuses the whole list at
// the first file that lacks either. An empty list gives no entries and no error;
// prepare_confirmation rejects an empty batch beforehand.
std::expected<std::vector<std::pair<std::string, std::string>>, RecorderSyncError>
recorder_confirm_file_entries(const std::vector<ledger::RecorderSyncFileRecord>& files) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(files.size());
  for (const auto& f : files) {
    if (!f.draft_file_id) {
      return failure(RecorderSyncErrorCode::NativeConfirmFailed, "批次文件尚未上传到离线草稿");
    }
    if (!f.meeting_id) {
      return failure(RecorderSyncErrorCode::NativeConfirmFailed, "批次文件缺少会议标识");
    }
    entries.emplace_back(*f.draft_file_id, *f.meeting_id);
  }
  return entries;
}

std::string recorder_sync_confirm_result_json(const RecorderSyncConfirmResult& r) { return base::json::to_json(r); }

// Turns an analysed batch into meetings. The plan is stored before the request and the answer is
// stored file by file after it, so a call cut off in between can be repeated: it sends the same
// command id and meeting ids and writes the rows again.
base::Task<std::expected<RecorderSyncConfirmResult, RecorderSyncError>> confirm_recorder_sync_batch(
    RecorderSyncUploadContext context, std::filesystem::path minutes_root, SharedLedger shared,
    ledger::RecorderSyncBatchRecord batch, RecorderSyncUploadOptions options) {
  OfflineDraftClient client(context.base_url, context.access_token, context.display_name, options.send);
  auto preparing = base::blocking([&] { return prepare_confirmation(shared, batch.id); });
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(prepared.error());
  const std::string draft_id = prepared->draft_id;
  // These point into `prepared`, which has to stay alive and unchanged to the end of the
  // coroutine.
  const auto* files = &prepared->files;
  const std::string* confirm_id = &prepared->command_id;

  minutes::records::OfflineConfirmDto answer;
  // Each round reads the draft for its current revision and tries once. Conflicts are counted from
  // 0, so the third one in a row is returned as the failure.
  for (int conflicts = 0;; ++conflicts) {
    auto reading = client.get_draft(draft_id);
    auto draft = co_await std::move(reading);
    if (!draft) co_return draft_failure(draft.error());
    // Every file goes with its draft file and the meeting chosen for it.
    auto entries = recorder_confirm_file_entries(*files);
    if (!entries) co_return std::unexpected(std::move(entries.error()));
    // The command id stays the same over the rounds; only the revision differs.
    auto confirming = client.confirm(draft_id, draft->revision, *confirm_id, *entries);
    auto confirmed = co_await std::move(confirming);
    if (confirmed) {
      answer = std::move(*confirmed);
      break;
    }
    const bool conflict = confirmed.error().status == 409 || confirmed.error().code == "REVISION_CONFLICT";
    if (!conflict || conflicts >= 2) {
      co_return draft_failure(confirmed.error());
    }
  }
  // Tested before the first write, so an answer that leaves out a file does not mark part of the
  // batch as confirmed.
  if (answer.workflows.size() != files->size()) co_return failure(RecorderSyncErrorCode::NativeConfirmFailed, "离线会议确认结果数量不一致");

  RecorderSyncConfirmResult result{batch.id, draft_id, "confirmed", {}};
  // The serial number is preferred and the device id stands in when there is none; the imported
  // files are recorded under this key.
  const std::string device_key = batch.device_sn.value_or(batch.device_id);
  for (const auto& workflow : answer.workflows) {
    // Matched by draft file id, so the order of the answer need not be that of the batch.
    const auto file = std::ranges::find_if(*files, [&](const auto& f) { return f.draft_file_id == workflow.file_id; });
    if (file == files->end()) co_return failure(RecorderSyncErrorCode::NativeConfirmFailed, "离线会议确认结果缺少文件映射");
    auto persisting = base::blocking([&]() -> SyncResult<void> {
      // The three writes share one hold of the mutex, so other users of this ledger do not get in
      // between. They stop at the first failure, and the import record comes last: a file counts
      // as imported only after its meeting and status are stored.
      auto persisted = ledger_step(shared, "persist confirmed meeting", [&](ledger::RuntimeLedger& l) -> ledger::LedgerResult<void> {
        if (auto set = l.set_recorder_sync_file_meeting(file->id, workflow.meeting_id, workflow.workflow_id); !set) return set;
        if (auto set = l.update_recorder_sync_file_status(file->id, "confirmed", std::nullopt); !set) return set;
        return l.record_recorder_imported_file(device_key, file->device_path, file->size_bytes, file->sha256,
                                               file->duration_ms, batch.id, file->id);
      });
      if (!persisted) return persisted;
      // The source recording goes only after the ledger holds the meeting. Failing to delete it is
      // ignored, since the confirmation has succeeded by then; other files in the folder are not
      // touched.
      if (auto dir = ledger::recorder_sync_file_directory_for_subject_key(minutes_root, batch.subject_key, batch.workspace_id,
                                                                          batch.workspace_platform, batch.id, file->id)) {
        std::error_code ec;
        std::filesystem::remove(*dir / "source.opus", ec);
      }
      return {};
    });
    if (auto persisted = co_await std::move(persisting); !persisted) co_return std::unexpected(persisted.error());
    result.meetings.push_back({file->id, workflow.meeting_id, workflow.workflow_id, workflow.status});
  }
  // Marked last, when each file is stored, so an interrupted call does not leave a batch that
  // claims to be confirmed with files missing.
  auto marking = base::blocking([&] {
    return ledger_step(shared, "mark recorder batch confirmed", [&](ledger::RuntimeLedger& l) {
      return l.update_recorder_sync_batch_status(batch.id, "confirmed", std::nullopt);
    });
  });
  if (auto marked = co_await std::move(marking); !marked) co_return std::unexpected(marked.error());
  co_return result;
}

// Takes one file out of a batch, first on the service and then locally, so that a failed request
// leaves the row in place for another try. The result tells whether the batch has ended with it.
// Files that already became meetings are refused.
base::Task<std::expected<bool, RecorderSyncError>> remove_recorder_sync_file(
    std::optional<RecorderSyncUploadContext> context, std::filesystem::path minutes_root, SharedLedger shared,
    ledger::RecorderSyncBatchRecord batch, std::string file_id, RecorderSyncUploadOptions options) {
  auto reading = base::blocking([&] {
    return ledger_step(shared, "read recorder sync file", [&](ledger::RuntimeLedger& l) { return l.recorder_sync_file(file_id); });
  });
  auto record = co_await std::move(reading);
  if (!record) co_return std::unexpected(record.error());
  if (!*record) co_return failure(RecorderSyncErrorCode::LocalStorageFailed, fmt::format("recorder sync file {} disappeared", file_id));
  const ledger::RecorderSyncFileRecord file = **record;
  if (file.batch_id != batch.id) co_return failure(RecorderSyncErrorCode::NativeUploadFailed, "录音文件不属于当前同步批次");
  if (file.meeting_id) co_return failure(RecorderSyncErrorCode::NativeConfirmFailed, "该文件已生成听记，请直接删除对应听记");
  bool cancelled = false;
  // A session is needed only if the service has something to remove; a file that was not uploaded
  // can go without a login.
  if (batch.draft_id && file.draft_file_id) {
    if (!context) co_return failure(RecorderSyncErrorCode::NativeSessionMismatch, "缺少 Minutes Native 会话，无法移除服务端草稿文件");
    OfflineDraftClient client(context->base_url, context->access_token, context->display_name, options.send);
    auto reading = client.get_draft(*batch.draft_id);
    auto draft = co_await std::move(reading);
    // With the draft gone there is nothing left to delete on the service, and the local removal
    // goes ahead; other errors stop the call before anything local is lost.
    if (!draft && !draft_is_gone(draft.error())) {
      co_return draft_failure(draft.error());
    }
    if (draft) {
      auto reading_id = base::blocking([&] { return command_id(shared, batch.id, file.id, "remove-file"); });
      auto id = co_await std::move(reading_id);
      if (!id) co_return std::unexpected(id.error());
      // Uses the revision read just above and is not repeated on a conflict: that ends the call
      // with an error, and the stored command id serves the next attempt. A 404 means the file is
      // no longer there and counts as done.
      auto deleting = client.delete_file(*batch.draft_id, *file.draft_file_id, draft->revision, *id);
      auto deleted = co_await std::move(deleting);
      if (deleted) {
        cancelled = deleted->cancelled;
      } else if (deleted.error().status != 404) {
        co_return draft_failure(deleted.error());
      }
    }
  }
  // The staging folder and the row go; a batch left without files is cancelled.
  auto removing = base::blocking([&]() -> SyncResult<bool> {
    if (auto dir = ledger::recorder_sync_file_directory_for_subject_key(minutes_root, batch.subject_key, batch.workspace_id,
                                                                        batch.workspace_platform, batch.id, file.id)) {
      std::error_code ec;
      // Errors are ignored here: a folder that cannot be deleted does not keep the row in the
      // ledger.
      std::filesystem::remove_all(*dir, ec);
    }
    auto removed = ledger_step(shared, "remove recorder sync file", [&](ledger::RuntimeLedger& l) { return l.remove_recorder_sync_file(file.id); });
    if (!removed) return std::unexpected(removed.error());
    // Counted after the removal, from the ledger, because `batch` and the record read earlier do
    // not show which files remain.
    auto left = batch_files(shared, batch.id);
    if (!left) return std::unexpected(left.error());
    if (!left->empty()) return false;
    auto marked = ledger_step(shared, "cancel empty recorder batch", [&](ledger::RuntimeLedger& l) {
      return l.update_recorder_sync_batch_status(batch.id, "cancelled", std::nullopt);
    });
    if (!marked) return std::unexpected(marked.error());
    return true;
  });
  auto emptied = co_await std::move(removing);
  if (!emptied) co_return std::unexpected(emptied.error());
  // True if the service cancelled the draft along with the file or no local file is left; removing
  // one file of two gives false unless the service says otherwise.
  co_return cancelled || *emptied;
}

}  // namespace minutes::upload
