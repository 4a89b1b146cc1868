/*
 * Carries out one sync from recorder to disk: it lists the pen's files, joins the pen's hotspot,
 * downloads the selected files, decodes them to WAV and returns to the earlier network. Progress
 * is kept in three places that advance together: the ledger for recovery, a RecorderSyncState for
 * the batch's status, and the snapshot returned to the caller. Some download errors and every
 * decode error cost only the file concerned, while others end the run. The network step comes
 * before the final status, because that status depends on whether a restore is still pending.
 */
#include "minutes/recorder_sync/runner.hpp"

#include "minutes/recorder_sync/codecs.hpp"

#include <fmt/format.h>

#include "minutes/ledger/archive_files.hpp"
#include "minutes/recorder_sync/recovery.hpp"
#include "minutes/recorder_sync/wav.hpp"
#include "base/crypto/uuid.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"

namespace minutes::recorder_sync {

std::atomic<bool> recorder_sync_cancelled{false};

namespace {

using C = RecorderSyncErrorCode;
constexpr std::string_view kLog = "minutes::recorder_sync";
constexpr std::uint64_t kProgressStep = 524'288;

RecorderSyncError storage(std::string_view context, const ledger::LedgerError& error) {
  return sync_error(C::LocalStorageFailed, fmt::format("{}: {}", context, error.display()));
}

// An empty string means that no UUID could be generated.
std::string new_id() {
  auto id = base::crypto::Uuid::generate();
  return id ? id->to_string() : std::string();
}

// Does nothing when no phase callback is set, so the run can report without testing for one.
void report(const RunContext& context, std::string phase, std::optional<std::string> ssid = std::nullopt) {
  if (context.env.phase) context.env.phase(RecorderSyncPhase{std::move(phase), std::move(ssid), std::nullopt, std::nullopt, std::nullopt});
}

// One file's download progress as the run reports it; the last count is shared by every attempt.
struct ProgressContext {
  std::string file_id;
  std::string device_path;
  std::uint64_t expected_bytes = 0;
  // Not owned, and emit_progress follows it without a null test, so it must be set before the
  // first call.
  const RunContext* run = nullptr;
  std::uint64_t last_reported = 0;
};

// Below the expected size (or with none known) only every 512 KiB is reported; the end always is.
void emit_progress(ProgressContext& progress, std::uint64_t written) {
  // With an expected size of 0 this stays true, so the step rule applies throughout. With
  // 1,000,000 expected, 524,288 is reported, 900,000 is skipped as only 375,712 further on, and
  // 1,000,000 is reported although its step is also too small.
  const bool partial = written < progress.expected_bytes || progress.expected_bytes == 0;
  // The first comparison guards the unsigned subtraction, which would wrap to a huge step if an
  // attempt restarted below the last reported count.
  const bool small_step =
      written <= progress.last_reported || written - progress.last_reported < kProgressStep;
  if (partial && small_step) return;
  progress.last_reported = written;
  if (progress.run->progress) {
    progress.run->progress(
        {progress.file_id, progress.device_path, written, progress.expected_bytes});
  }
}

}  // namespace

std::string file_progress_json(const FileProgress& p) { return base::json::to_json(p); }

// Needs context.wifi to be set, since the transfer stage uses it without a null test. An error
// result means the run was cut short; if every file fails on its own, the caller still gets a
// snapshot, with status "failed" and an error code. Callers must therefore check both.
SyncResult<RecorderSyncBatchSnapshot> run(RunContext& context, const RecorderSyncRunRequest& request) {
  TransferEnv& env = context.env;
  if (auto valid = validate_request(request); !valid) return std::unexpected(valid.error());
  // Used for the log line only; the size limit is checked later against the sizes found on the
  // pen.
  std::uint64_t selected_bytes = 0;
  for (const auto& f : request.files) selected_bytes += f.size_bytes;
  base::log::info(kLog, "recorder sync batch starting",
                  {{"device_id", request.device_id},
                   {"device_sn", request.device_sn},
                   {"files", request.files.size()},
                   {"selected_bytes", selected_bytes}});
  auto opened = ledger::RuntimeLedger::open(context.minutes_root);
  if (!opened) return std::unexpected(storage("open recorder sync ledger", opened.error()));
  ledger::RuntimeLedger& ledger = *opened;

  report(context, "connecting_pen");
  // The link the run opens is closed when the run ends, whatever the outcome.
  struct OwnedPen {
    TransferEnv& env;
    std::unique_ptr<PenLink> link;
    // The body runs before the link member is destroyed, so env.pen is cleared while its target
    // still exists. If no link was opened here, a pen supplied by the caller stays in env.
    ~OwnedPen() {
      if (link) env.pen = nullptr;
    }
  } owned{env, nullptr};
  if (context.connect_pen) {
    auto pen = context.connect_pen();
    if (!pen) return std::unexpected(pen.error());
    // Ownership moves to the guard first, so every return from here on clears env.pen.
    owned.link = std::move(pen->link);
    env.pen = owned.link.get();
    context.pen_serial = std::move(pen->serial_number);
  }
  // A refusal here ends the run before files are listed and before the ledger has a batch.
  if (auto idle = check_not_recording(env); !idle) return std::unexpected(idle.error());
  report(context, "listing_files");
  auto listing = request_file_list_with_retry(env);
  if (!listing) return std::unexpected(listing.error());
  base::log::info(kLog, "recorder file list received",
                  {{"files", listing->files.size()}, {"ignored_lines", listing->ignored_lines.size()}});
  if (!listing->ignored_lines.empty()) {
    base::log::warn(kLog, "recorder file list contained unparsed lines", {{"lines", listing->ignored_lines.size()}});
  }
  auto matched = match_selections(env, listing->files, request.files);
  if (!matched) return std::unexpected(matched.error());
  std::uint64_t reported = 0;
  for (const auto& m : *matched) {
    base::log::debug(kLog, "recorder sync file selected",
                     {{"device_path", m.device_path}, {"size_bytes", m.resolved_size}, {"duration_ms", m.duration_ms}});
    // The sum sticks at the maximum instead of wrapping. With 10 left below UINT64_MAX and a file
    // of 20 bytes, wrapping would give 9, which would pass the limit check below.
    reported = reported > UINT64_MAX - m.resolved_size ? UINT64_MAX : reported + m.resolved_size;
  }
  if (reported > kMaxBatchBytes) {
    return std::unexpected(sync_error(C::DiskInsufficient, "recorder sync batch is larger than the supported size"));
  }
  // Resolved before the first ledger write, so a missing hotspot name leaves no batch behind.
  auto ssid = hotspot_ssid(request, context.pen_serial);
  if (!ssid) return std::unexpected(ssid.error());

  RecorderSyncBatchSnapshot snapshot;
  snapshot.batch_id = new_id();
  // The serial in the request wins over the one read from the pen. The stored value matters later,
  // as scan_pending derives the hotspot name from it.
  const auto serial = request.device_sn ? request.device_sn : context.pen_serial;
  if (auto inserted = ledger.insert_recorder_sync_batch({snapshot.batch_id, context.subject_key, context.workspace_id,
                                                         context.workspace_platform, request.device_id, serial,
                                                         "preparing"});
      !inserted) {
    return std::unexpected(storage("create recorder sync batch", inserted.error()));
  }
  // The in-memory state runs alongside the ledger. Its transition results are ignored, whereas a
  // failed ledger write along the way normally ends the run.
  RecorderSyncState state;
  (void)state.transition(RecorderSyncStatus::Listing);
  std::vector<std::string> ids;
  for (const auto& m : *matched) {
    RunFileRecord record;
    record.id = new_id();
    record.device_path = m.device_path;
    record.display_name = m.name;
    record.size_bytes = m.resolved_size;
    record.duration_ms = m.duration_ms;
    record.status = "listed";
    if (auto inserted = ledger.insert_recorder_sync_file({record.id, snapshot.batch_id, m.device_path, m.name,
                                                          static_cast<std::int64_t>(m.resolved_size),
                                                          static_cast<std::int64_t>(m.duration_ms), "listed"});
        !inserted) {
      return std::unexpected(storage("create recorder sync file", inserted.error()));
    }
    // The id is copied before the record is moved away on the next line. ids and snapshot.files
    // keep the same order.
    ids.push_back(record.id);
    snapshot.files.push_back(std::move(record));
  }
  (void)state.files_listed(ids);

  // Both stages resolve the directory through this lambda, so decoding looks for source.opus where
  // the download put it.
  const auto file_directory = [&](const RunFileRecord& record) {
    return ledger::recorder_sync_file_directory_for_subject_key(context.minutes_root, context.subject_key,
                                                                context.workspace_id, context.workspace_platform,
                                                                snapshot.batch_id, record.id);
  };
  const auto fail_file = [&](RunFileRecord& record, RecorderSyncFailureStage stage, const RecorderSyncError& error) {
    record_file_failure(ledger, state, record.id, record, stage, error);
  };

  // Each flag is set only after its step has succeeded; together they tell finish_network whether
  // there is anything to undo.
  bool hotspot_opened = false, network_joined = false;
  std::optional<std::string> previous;
  // Parallel to snapshot.files by index, and empty for a file whose download did not finish.
  std::vector<std::optional<std::uint64_t>> delivered(snapshot.files.size());
  NetworkFinalizer finalizer{&env, context.wifi, context.backend, std::chrono::seconds(20),
                             std::chrono::milliseconds(500), context.online};
  // Runs once on either route, after a failed transfer or after decoding. The returned value says
  // whether the restore is still pending and is written to the ledger.
  const auto finish_network = [&]() {
    if (hotspot_opened || network_joined) report(context, "restoring_network", *ssid);
    return finalize_network(finalizer, state, previous, *ssid, hotspot_opened || network_joined);
  };

  // ---- the transfer stage ----
  auto transfer = [&]() -> SyncResult<void> {
    auto device = context.wifi->wifi_device();
    if (!device) return std::unexpected(device.error());
    // Must be read before joining, since afterwards the current network is the pen's hotspot.
    // Without an association, previous stays empty.
    if (const auto current = context.wifi->current_network(*device); current.kind == CurrentNetwork::Kind::Associated) {
      previous = current.ssid;
    }
    report(context, "opening_hotspot", *ssid);
    if (auto open = open_pen_hotspot(env); !open) return std::unexpected(open.error());
    // Set before the wait, so a cancel during the 1.5 seconds still leads to the network step.
    hotspot_opened = true;
    (void)state.hotspot_opened();
    if (auto slept = sleep_cancellable(env, std::chrono::milliseconds(1'500)); !slept) return slept;
    if (auto set = ledger.update_recorder_sync_batch_status(snapshot.batch_id, "waiting_hotspot", std::nullopt); !set) {
      return std::unexpected(storage("mark recorder batch waiting for hotspot", set.error()));
    }
    // Recorded before the join, so that if the process dies while on the hotspot, the ledger still
    // shows that the network has to be restored.
    if (auto set = ledger.set_recorder_sync_network_restore_pending(snapshot.batch_id, true); !set) {
      return std::unexpected(storage("mark recorder network restore pending", set.error()));
    }
    // The pen's address is a private one that another network may answer too: the pen counts as
    // reached only while the Wi-Fi is on its hotspot.
    const auto reachable = context.pen_reachable ? context.pen_reachable : [&env] { return pen_endpoint_reachable(env.endpoint); };
    const auto probe = [&] {
      auto device = context.wifi->wifi_device();
      // A missing adapter counts as not reached yet, not as an error of its own.
      if (!device) return false;
      const auto current = context.wifi->current_network(*device);
      return current.kind == CurrentNetwork::Kind::Associated && current.ssid == *ssid && reachable();
    };
    if (auto joined = associate_until_reachable(env, *context.wifi, *ssid, context.hotspot_password, probe, context.policy);
        !joined) {
      return joined;
    }
    network_joined = true;
    (void)state.network_associated();
    if (auto set = ledger.update_recorder_sync_batch_status(snapshot.batch_id, "transferring", std::nullopt); !set) {
      return std::unexpected(storage("mark recorder batch transferring", set.error()));
    }
    report(context, "transferring", *ssid);
    for (std::size_t i = 0; i < snapshot.files.size(); ++i) {
      auto& record = snapshot.files[i];
      // A cancel between downloads ends the run with an error, and files already downloaded are
      // not decoded. The decoding loop treats a cancel differently.
      if (env.cancelled()) return std::unexpected(sync_error(C::SyncCancelled, std::string(kCancelledMessage)));
      (void)state.begin_download(record.id);
      if (auto set = ledger.update_recorder_sync_file_status(record.id, "downloading", std::nullopt); !set) {
        return std::unexpected(storage("mark recorder file downloading", set.error()));
      }
      auto directory = file_directory(record);
      if (!directory) return std::unexpected(storage("resolve recorder sync directory", directory.error()));
      base::log::info(kLog, "recorder sync file download starting",
                      {{"batch_id", snapshot.batch_id},
                       {"file_id", record.id},
                       {"index", i + 1},
                       {"total", snapshot.files.size()},
                       {"device_path", record.device_path},
                       {"expected_bytes", record.size_bytes}});
      // The callback refers to a local of this iteration, so it is set on a copy and the shared
      // env never holds it.
      TransferEnv file_env = env;
      ProgressContext progress{.file_id = record.id,
                               .device_path = record.device_path,
                               .expected_bytes = record.size_bytes,
                               .run = &context,
                               .last_reported = 0};
      file_env.progress = [&progress](std::uint64_t written, std::uint64_t) {
        emit_progress(progress, written);
      };
      auto downloaded = download_file(file_env, record.size_bytes, *directory / "source.opus.part",
                                      *directory / "source.opus", record.device_path, *ssid);
      if (!downloaded) {
        base::log::warn(kLog, "recorder sync file download failed",
                        {{"file_id", record.id},
                         {"device_path", record.device_path},
                         {"code", as_str(downloaded.error().code)},
                         {"message", downloaded.error().message}});
        const auto code = downloaded.error().code;
        // These three errors fail one file and the loop goes on: if the second of three files has
        // a size mismatch, the third is still fetched. Any other error ends the transfer for the
        // whole batch.
        if (code == C::TcpTransferFailed || code == C::TcpTransferTimeout || code == C::TcpSizeMismatch) {
          fail_file(record, RecorderSyncFailureStage::Download, downloaded.error());
          continue;
        }
        return std::unexpected(downloaded.error());
      }
      // Kept beside the listed size, because the two may differ and decoding chooses its duration
      // check by comparing them.
      delivered[i] = downloaded->bytes;
      base::log::info(kLog, "recorder sync file downloaded",
                      {{"file_id", record.id},
                       {"device_path", record.device_path},
                       {"bytes", downloaded->bytes},
                       {"resumed_from", downloaded->resumed_from}});
      // Size and hash go in before the status, so a row marked "downloaded" already has both.
      if (auto set = ledger.update_recorder_sync_download(record.id, static_cast<std::int64_t>(downloaded->bytes),
                                                          downloaded->sha256);
          !set) {
        return std::unexpected(storage("record downloaded file", set.error()));
      }
      if (auto set = ledger.update_recorder_sync_file_status(record.id, "downloaded", std::nullopt); !set) {
        return std::unexpected(storage("mark recorder file downloaded", set.error()));
      }
      (void)state.file_downloaded(record.id);
      // The decoding loop selects files by this status, so it is set only after the ledger writes
      // have succeeded.
      record.status = "downloaded";
      record.sha256 = downloaded->sha256;
      record.downloaded_bytes = downloaded->bytes;
    }
    return {};
  };

  if (auto transferred = transfer(); !transferred) {
    // The network is handled before the failure is recorded. The ledger writes that follow ignore
    // their own errors, so the caller receives the error that stopped the transfer.
    const bool pending = finish_network();
    state.fail(transferred.error().code);
    (void)ledger.update_recorder_sync_batch_status(snapshot.batch_id, "failed", std::string(as_str(transferred.error().code)));
    (void)ledger.set_recorder_sync_network_restore_pending(snapshot.batch_id, pending);
    return std::unexpected(transferred.error());
  }

  // ---- decoding ----
  const bool any_downloaded = std::any_of(snapshot.files.begin(), snapshot.files.end(),
                                          [](const RunFileRecord& r) { return r.status == "downloaded"; });
  if (any_downloaded) {
    (void)state.begin_decoding();
    report(context, "converting");
    if (auto set = ledger.update_recorder_sync_batch_status(snapshot.batch_id, "decoding", std::nullopt); !set) {
      return std::unexpected(storage("mark recorder batch decoding", set.error()));
    }
    for (std::size_t i = 0; i < snapshot.files.size(); ++i) {
      auto& record = snapshot.files[i];
      if (record.status != "downloaded") continue;
      // Unlike in the transfer stage, a cancel here only leaves the loop. Files already converted
      // stay "ready_to_upload", and the run still restores the network and returns a snapshot.
      if (env.cancelled()) {
        state.cancel();
        break;
      }
      auto directory = file_directory(record);
      if (!directory) return std::unexpected(storage("resolve recorder sync directory", directory.error()));
      // The listed duration is a fair check only for a complete file. If 960,000 bytes and 60,000
      // ms were listed and 960,000 arrived, 60,000 is expected; if 955,000 arrived, there is no
      // expectation. A listed duration of 0 also means no check.
      std::optional<std::uint64_t> expected;
      if (delivered[i] == record.size_bytes) {
        if (record.duration_ms != 0) expected = record.duration_ms;
      } else {
        base::log::warn(kLog, "recorder file size differs from the list; skipping the duration cross-check",
                        {{"file_id", record.id},
                         {"received_bytes", delivered[i].value_or(0)},
                         {"listed_bytes", record.size_bytes},
                         {"listed_duration_ms", record.duration_ms}});
      }
      auto decoded = decode_opus_file(*directory / "source.opus", *directory / "audio.wav", expected);
      if (!decoded) {
        fail_file(record, RecorderSyncFailureStage::Conversion, decoded.error());
        continue;
      }
      // File names need not be valid UTF-8 on every platform, so the text kept in the ledger is
      // converted while decoding uses the path itself.
      const std::string opus_path = base::text::to_valid_utf8((*directory / "source.opus").string());
      const std::string wav_path = base::text::to_valid_utf8(decoded->wav_path.string());
      // Paths and sizes are stored before the status changes, because scan_pending counts
      // "ready_to_upload" files as resumable.
      if (auto set = ledger.update_recorder_sync_conversion(
              record.id, opus_path, wav_path, static_cast<std::int64_t>(decoded->wav_bytes),
              static_cast<std::int64_t>(decoded->duration_ms));
          !set) {
        return std::unexpected(storage("record converted WAV", set.error()));
      }
      if (auto set = ledger.update_recorder_sync_file_status(record.id, "ready_to_upload", std::nullopt); !set) {
        return std::unexpected(storage("mark recorder file ready", set.error()));
      }
      (void)state.file_decoded(record.id);
      record.status = "ready_to_upload";
      record.opus_path = opus_path;
      record.wav_path = wav_path;
      record.wav_bytes = decoded->wav_bytes;
      // The decoded length replaces the one from the pen's list.
      record.duration_ms = decoded->duration_ms;
    }
  }

  // ---- back to the previous network, and the final status ----
  const bool pending = finish_network();
  const bool any_ready = std::any_of(snapshot.files.begin(), snapshot.files.end(),
                                     [](const RunFileRecord& r) { return r.status == "ready_to_upload"; });
  std::optional<std::string> error_code;
  // The state's own status stands if a file is ready, a restore is pending or the run was
  // cancelled. Otherwise nothing usable came out and the batch is failed below.
  if (any_ready || state.network_restore_pending() || state.error_code() == C::SyncCancelled) {
    snapshot.status = std::string(as_str(state.status()));
    if (state.error_code()) error_code = std::string(as_str(*state.error_code()));
  } else {
    // The first file with an error code decides for the batch: a timeout followed by a decode
    // error gives the timeout. The decode error is the fallback when no file has a code or its
    // text is not recognised.
    C code = C::OpusDecodeFailed;
    for (const auto& r : snapshot.files) {
      if (r.error_code) {
        code = error_code_from_str(*r.error_code).value_or(C::OpusDecodeFailed);
        break;
      }
    }
    state.fail(code);
    snapshot.status = "failed";
    error_code = std::string(as_str(code));
  }
  (void)ledger.update_recorder_sync_batch_status(snapshot.batch_id, snapshot.status, error_code);
  (void)ledger.set_recorder_sync_network_restore_pending(snapshot.batch_id, pending);
  snapshot.error_code = error_code;
  snapshot.network_restore_pending = pending;
  base::log::info(kLog, "recorder sync batch finished",
                  {{"batch_id", snapshot.batch_id},
                   {"status", snapshot.status},
                   {"error_code", error_code},
                   {"network_restore_pending", pending},
                   {"files", snapshot.files.size()}});
  return snapshot;
}

}  // namespace minutes::recorder_sync

namespace minutes::recording_pen::sync::runner {

// Records one file's failure in the sync state, the ledger and the snapshot entry. The ledger
// result is ignored, so a failed write does not stop the other files. The stage goes only to the
// state and the message only to the entry. In run, file_id is a view of entry.id, so entry.id must
// not change here.
void record_file_failure(ledger::RuntimeLedger& ledger, state::RecorderSyncState& sync_state,
                         std::string_view file_id, recorder_sync::RunFileRecord& entry,
                         state::RecorderSyncFailureStage stage, const error::RecorderSyncError& failure) {
  (void)sync_state.file_failed(file_id, stage, failure.code);
  const std::string code(as_str(failure.code));
  (void)ledger.update_recorder_sync_file_status(std::string(file_id), "failed", code);
  entry.status = "failed";
  // run converts this text back to a code when it picks the batch's error, so it must stay in the
  // form as_str gives.
  entry.error_code = code;
  entry.error_message = failure.message;
}

}  // namespace minutes::recording_pen::sync::runner

