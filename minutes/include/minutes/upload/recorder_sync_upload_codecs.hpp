/*
 * Ties the members of the upload and confirmation structs to camelCase JSON keys through
 * compile-time field tables that the Record base works from. A result holds a list of per-file
 * structs, so the element's codec stands before the codec of the struct that contains it: a
 * specialization has to be declared before anything instantiates it. The extern template lines
 * keep Record from being instantiated implicitly in every file that includes this header, so one
 * source file of the program has to hold the matching explicit instantiation.
 */
#pragma once
// The JSON forms of a recorder sync batch's upload and confirmation results, as the commands
// answer them, and of the upload's progress events.

#include "minutes/upload/recorder_sync_upload.hpp"
#include "base/json/codec.hpp"

namespace base::json {

template <>
struct Codec<minutes::upload::RecorderSyncUploadProgress>
    : Record<minutes::upload::RecorderSyncUploadProgress> {
  using R = minutes::upload::RecorderSyncUploadProgress;
  static constexpr std::string_view name = "RecorderSyncUploadProgress";
  // The entries follow the key order documented beside recorder_sync_upload_progress_json; keep
  // the two in step.
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("fileId", &R::file_id),
      field("phase", &R::phase),
      field("uploadedBytes", &R::uploaded_bytes),
      field("totalBytes", &R::total_bytes),
  };
};
extern template struct Record<minutes::upload::RecorderSyncUploadProgress>;

template <>
struct Codec<minutes::upload::RecorderSyncFileReport>
    : Record<minutes::upload::RecorderSyncFileReport> {
  using R = minutes::upload::RecorderSyncFileReport;
  static constexpr std::string_view name = "RecorderSyncFileReport";
  // A member added to the struct does not reach this table by itself; it needs its own entry here.
  // The last four entries are optional members, unset while the file has no such id or error.
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("devicePath", &R::device_path),
      field("displayName", &R::display_name),
      field("status", &R::status),
      field("draftFileId", &R::draft_file_id),
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("errorCode", &R::error_code),
  };
};
extern template struct Record<minutes::upload::RecorderSyncFileReport>;

template <>
struct Codec<minutes::upload::RecorderSyncUploadResult>
    : Record<minutes::upload::RecorderSyncUploadResult> {
  using R = minutes::upload::RecorderSyncUploadResult;
  static constexpr std::string_view name = "RecorderSyncUploadResult";
  // Here "errorCode" belongs to the batch as a whole, while the entries under "files" carry their
  // own.
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("draftId", &R::draft_id),
      field("status", &R::status),
      field("errorCode", &R::error_code),
      field("files", &R::files),
  };
};
extern template struct Record<minutes::upload::RecorderSyncUploadResult>;

template <>
struct Codec<minutes::upload::RecorderConfirmMeeting>
    : Record<minutes::upload::RecorderConfirmMeeting> {
  using R = minutes::upload::RecorderConfirmMeeting;
  static constexpr std::string_view name = "RecorderConfirmMeeting";
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("status", &R::status),
  };
};
extern template struct Record<minutes::upload::RecorderConfirmMeeting>;

template <>
struct Codec<minutes::upload::RecorderSyncConfirmResult>
    : Record<minutes::upload::RecorderSyncConfirmResult> {
  using R = minutes::upload::RecorderSyncConfirmResult;
  static constexpr std::string_view name = "RecorderSyncConfirmResult";
  // The nested "meetings" objects take their keys from the RecorderConfirmMeeting table above.
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("draftId", &R::draft_id),
      field("status", &R::status),
      field("meetings", &R::meetings),
  };
};
extern template struct Record<minutes::upload::RecorderSyncConfirmResult>;

}  // namespace base::json
