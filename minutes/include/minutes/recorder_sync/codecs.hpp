/*
 * Describes each struct as a table that pairs a JSON key with a member pointer, and leaves the
 * conversion to the Record base the codecs derive from. No conversion is written by hand here, so
 * a member added to a struct stays out of its JSON until it gets a row in the table. Each codec is
 * followed by an extern template declaration, so including files share one compiled copy of the
 * Record members.
 */
#pragma once
// The JSON forms of a recorder sync's batches, as the recorder sync commands answer them: the
// unfinished batches of an account with their files, and the outcome of one run; and of the
// events of a run: its phases and each file's download progress.

#include "minutes/recorder_sync/recovery.hpp"
#include "minutes/recorder_sync/runner.hpp"
#include "base/json/codec.hpp"

namespace base::json {

// Comes before the batch codec because a batch holds a vector of these; a specialization must be
// declared before anything would instantiate it.
template <>
struct Codec<minutes::recorder_sync::PendingRecorderSyncFile>
    : Record<minutes::recorder_sync::PendingRecorderSyncFile> {
  using R = minutes::recorder_sync::PendingRecorderSyncFile;
  static constexpr std::string_view name = "PendingRecorderSyncFile";
  // Members are bound by pointer, so keys may differ from member names and rows from declaration
  // order: the id member goes under "fileId", and duration_ms, last in the struct, is the fifth
  // row.
  static constexpr auto fields = Fields{
      field("fileId", &R::id),
      field("devicePath", &R::device_path),
      field("displayName", &R::display_name),
      field("status", &R::status),
      field("durationMs", &R::duration_ms),
      field("errorCode", &R::error_code),
      field("meetingId", &R::meeting_id),
  };
};
// Needs exactly one matching explicit instantiation definition in the program; without it, uses of
// non-inline Record members fail to link.
extern template struct Record<minutes::recorder_sync::PendingRecorderSyncFile>;

template <>
struct Codec<minutes::recorder_sync::PendingRecorderSyncBatch>
    : Record<minutes::recorder_sync::PendingRecorderSyncBatch> {
  using R = minutes::recorder_sync::PendingRecorderSyncBatch;
  static constexpr std::string_view name = "PendingRecorderSyncBatch";
  // The three counters are plain stored members, not derived here from the files list, so whoever
  // fills the batch must keep both in step.
  static constexpr auto fields = Fields{
      field("batchId", &R::id),
      field("status", &R::status),
      field("deviceId", &R::device_id),
      field("deviceSn", &R::device_sn),
      field("hotspotSsid", &R::hotspot_ssid),
      field("networkRestorePending", &R::network_restore_pending),
      field("errorCode", &R::error_code),
      field("resumableUploads", &R::resumable_uploads),
      field("confirmedFiles", &R::confirmed_files),
      field("failedFiles", &R::failed_files),
      field("files", &R::files),
  };
};
extern template struct Record<minutes::recorder_sync::PendingRecorderSyncBatch>;

template <>
struct Codec<minutes::recorder_sync::RunFileRecord>
    : Record<minutes::recorder_sync::RunFileRecord> {
  using R = minutes::recorder_sync::RunFileRecord;
  static constexpr std::string_view name = "RunFileRecord";
  // The identifier's key is "id" here but "fileId" in the pending listing and the progress event,
  // so a reader matching files across them must map the two.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("devicePath", &R::device_path),
      field("displayName", &R::display_name),
      field("status", &R::status),
      field("wavPath", &R::wav_path),
      field("wavBytes", &R::wav_bytes),
      field("durationMs", &R::duration_ms),
      field("errorCode", &R::error_code),
      field("errorMessage", &R::error_message),
  };
};
extern template struct Record<minutes::recorder_sync::RunFileRecord>;

template <>
struct Codec<minutes::recorder_sync::RecorderSyncBatchSnapshot>
    : Record<minutes::recorder_sync::RecorderSyncBatchSnapshot> {
  using R = minutes::recorder_sync::RecorderSyncBatchSnapshot;
  static constexpr std::string_view name = "RecorderSyncBatchSnapshot";
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("status", &R::status),
      field("errorCode", &R::error_code),
      field("networkRestorePending", &R::network_restore_pending),
      field("files", &R::files),
  };
};
extern template struct Record<minutes::recorder_sync::RecorderSyncBatchSnapshot>;

template <>
struct Codec<minutes::recorder_sync::FileProgress> : Record<minutes::recorder_sync::FileProgress> {
  using R = minutes::recorder_sync::FileProgress;
  // Differs from the C++ type's name, FileProgress, so renaming the struct leaves this string as
  // it is.
  static constexpr std::string_view name = "RecorderSyncFileProgress";
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("devicePath", &R::device_path),
      field("downloadedBytes", &R::downloaded_bytes),
      field("totalBytes", &R::total_bytes),
  };
};
extern template struct Record<minutes::recorder_sync::FileProgress>;

template <>
struct Codec<minutes::recorder_sync::RecorderSyncPhase> : Record<minutes::recorder_sync::RecorderSyncPhase> {
  using R = minutes::recorder_sync::RecorderSyncPhase;
  static constexpr std::string_view name = "RecorderSyncPhase";
  // The flagged rows are left out of the object when their member has no value, so a phase with
  // none of them set is written with the "phase" key alone.
  static constexpr auto fields = Fields{
      field("phase", &R::phase),
      field("hotspotSsid", &R::hotspot_ssid, omit_when_absent),
      field("attempt", &R::attempt, omit_when_absent),
      field("attempts", &R::attempts, omit_when_absent),
      field("detail", &R::detail, omit_when_absent),
  };
};
extern template struct Record<minutes::recorder_sync::RecorderSyncPhase>;

}  // namespace base::json
