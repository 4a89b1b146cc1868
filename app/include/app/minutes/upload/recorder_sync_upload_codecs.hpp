/*
 * Maps five upload and confirmation structs to JSON objects by pairing each camelCase key with a
 * pointer to the snake_case member it stands for. Each codec supplies only a name and a field
 * table, and the reading and writing machinery comes from the Record base it inherits. The tables
 * hold no state and are fixed at compile time.
 */
#pragma once
// The JSON forms of a recorder sync batch's upload and confirmation results, as the commands
// answer them, and of the upload's progress events.

#include "app/minutes/upload/recorder_sync_upload.hpp"
#include "base/json/codec.hpp"

namespace base::json {

template <>
struct Codec<app::minutes::upload::RecorderSyncUploadProgress>
    : Record<app::minutes::upload::RecorderSyncUploadProgress> {
  using R = app::minutes::upload::RecorderSyncUploadProgress;
  static constexpr std::string_view name = "RecorderSyncUploadProgress";
  // The key text is independent of the member's name: renaming batch_id leaves "batchId" as it is,
  // while editing the string changes the JSON that the other side sees. A member added to the
  // struct stays out of the JSON until it is listed here.
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("fileId", &R::file_id),
      field("phase", &R::phase),
      field("uploadedBytes", &R::uploaded_bytes),
      field("totalBytes", &R::total_bytes),
  };
};
// Needs one matching explicit instantiation definition in a source file; without it, linking can
// fail.
extern template struct Record<app::minutes::upload::RecorderSyncUploadProgress>;

template <>
struct Codec<app::minutes::upload::RecorderSyncFileReport>
    : Record<app::minutes::upload::RecorderSyncFileReport> {
  using R = app::minutes::upload::RecorderSyncFileReport;
  static constexpr std::string_view name = "RecorderSyncFileReport";
  // No entry is marked omit_when_absent, so none asks for its key to be dropped.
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
extern template struct Record<app::minutes::upload::RecorderSyncFileReport>;

template <>
struct Codec<app::minutes::upload::RecorderSyncUploadResult>
    : Record<app::minutes::upload::RecorderSyncUploadResult> {
  using R = app::minutes::upload::RecorderSyncUploadResult;
  static constexpr std::string_view name = "RecorderSyncUploadResult";
  // This status and errorCode belong to the batch; each file report has its own pair under the
  // same keys.
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("draftId", &R::draft_id),
      field("status", &R::status),
      field("errorCode", &R::error_code),
      field("files", &R::files),
  };
};
extern template struct Record<app::minutes::upload::RecorderSyncUploadResult>;

template <>
struct Codec<app::minutes::upload::RecorderConfirmMeeting>
    : Record<app::minutes::upload::RecorderConfirmMeeting> {
  using R = app::minutes::upload::RecorderConfirmMeeting;
  static constexpr std::string_view name = "RecorderConfirmMeeting";
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("status", &R::status),
  };
};
extern template struct Record<app::minutes::upload::RecorderConfirmMeeting>;

template <>
struct Codec<app::minutes::upload::RecorderSyncConfirmResult>
    : Record<app::minutes::upload::RecorderSyncConfirmResult> {
  using R = app::minutes::upload::RecorderSyncConfirmResult;
  static constexpr std::string_view name = "RecorderSyncConfirmResult";
  // Unlike the upload result, this table has no errorCode, so the outcome shows only in status,
  // here and in RecorderConfirmMeeting.
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("draftId", &R::draft_id),
      field("status", &R::status),
      field("meetings", &R::meetings),
  };
};
extern template struct Record<app::minutes::upload::RecorderSyncConfirmResult>;

}  // namespace base::json
