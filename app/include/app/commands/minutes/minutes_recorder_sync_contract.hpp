/*
 * The commands follow a sync from the pen to the service: list a pen's files, download the chosen
 * ones into a batch, then upload and confirm that batch by its id. Requests before the batch
 * exists name a device, and later ones name the batch, with a file id where a single file is
 * meant. Unfinished batches come back through the pending command, so work on them can go on or be
 * dropped. The codecs at the end give each request its JSON keys.
 */
#pragma once
// The typed contract of the recorder sync: the listing of a pen's files, the download of the
// chosen ones over the pen's hotspot, the upload and confirmation of a downloaded batch, and the
// batches left unfinished.

#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "minutes/recorder_sync/codecs.hpp"
#include "minutes/records/minutes_recorder_sync.hpp"
#include "minutes/records/minutes_results.hpp"
#include "minutes/upload/recorder_sync_upload_codecs.hpp"

namespace app::commands::minutes_recorder_sync_contract {

// The pen and the files picked from its listing.
struct RunRequest {
  std::string device_id;
  // The serial number and the hotspot name are optional, so a run can be asked for with the device
  // id and the files alone.
  std::optional<std::string> device_sn;
  std::optional<std::string> hotspot_ssid;
  // An empty vector is a valid value of this type, so the type does not guarantee that a file was
  // picked.
  std::vector<minutes::records::RecorderSyncSelection> files;
};
// Wraps the run request in one more level, so the JSON is {"request": {"deviceId": "p1", ...}} and
// not the bare inner object. A caller that sends the inner object directly does not match this
// shape.
struct DownloadRequest {
  RunRequest request;
};
struct DeviceRequest {
  std::string device_id;
};
struct BatchRequest {
  std::string batch_id;
};
// Carries the batch id next to the file id, so a file is always named within its batch.
struct BatchFileRequest {
  std::string batch_id;
  std::string file_id;
};

namespace r = minutes::records;
namespace rs = minutes::recorder_sync;
namespace up = minutes::upload;
using ipc::NoArgs;
using ipc::TypedCommand;

// Takes no arguments, so the request itself does not say whose batches are meant.
inline constexpr TypedCommand<NoArgs, std::vector<rs::PendingRecorderSyncBatch>> kPending{
    "minutes_recorder_sync_pending"};
inline constexpr TypedCommand<BatchRequest, void> kDiscard{"minutes_recorder_sync_discard"};
inline constexpr TypedCommand<BatchRequest, up::RecorderSyncUploadResult> kUpload{
    "minutes_recorder_sync_upload"};
// The only command here that takes the wrapped request. It answers a snapshot of the batch, the
// unit that upload, confirm and discard then work on.
inline constexpr TypedCommand<DownloadRequest, rs::RecorderSyncBatchSnapshot> kDownload{
    "minutes_recorder_sync_download"};
// Names the pen by its device id alone, since the files to pick are known only from this command's
// answer.
inline constexpr TypedCommand<DeviceRequest, r::RecorderListedPen> kList{
    "minutes_recorder_sync_list"};
inline constexpr TypedCommand<BatchRequest, up::RecorderSyncConfirmResult> kConfirm{
    "minutes_recorder_sync_confirm"};
inline constexpr TypedCommand<BatchFileRequest, r::RecorderRemovedFile> kRemoveFile{
    "minutes_recorder_sync_remove_file"};
// Cancel names no batch, unlike discard: it is aimed at a running sync, while discard drops one
// given batch.
inline constexpr TypedCommand<NoArgs, void> kCancel{"minutes_recorder_sync_cancel"};
inline constexpr TypedCommand<NoArgs, void> kClearRestorePending{
    "minutes_recorder_sync_clear_restore_pending"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // A constant declared above must be added here too, or code that walks the family misses it
  // without a compile error.
  visit(kPending);
  visit(kDiscard);
  visit(kUpload);
  visit(kDownload);
  visit(kList);
  visit(kConfirm);
  visit(kRemoveFile);
  visit(kCancel);
  visit(kClearRestorePending);
}

}  // namespace app::commands::minutes_recorder_sync_contract

namespace base::json {

template <>
struct Codec<app::commands::minutes_recorder_sync_contract::RunRequest>
    : Record<app::commands::minutes_recorder_sync_contract::RunRequest> {
  using R = app::commands::minutes_recorder_sync_contract::RunRequest;
  static constexpr std::string_view name = "RecorderSyncRunRequest";
  static constexpr auto fields =
      Fields{field("deviceId", &R::device_id), field("deviceSn", &R::device_sn),
             field("hotspotSsid", &R::hotspot_ssid), field("files", &R::files)};
};
extern template struct Record<app::commands::minutes_recorder_sync_contract::RunRequest>;

template <>
struct Codec<app::commands::minutes_recorder_sync_contract::DownloadRequest>
    : Record<app::commands::minutes_recorder_sync_contract::DownloadRequest> {
  using R = app::commands::minutes_recorder_sync_contract::DownloadRequest;
  static constexpr std::string_view name = "RecorderSyncDownloadRequest";
  // The value under "request" is itself a record, read and written by the RunRequest codec above,
  // so a key added there also appears in the download's JSON.
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::minutes_recorder_sync_contract::DownloadRequest>;

template <>
struct Codec<app::commands::minutes_recorder_sync_contract::DeviceRequest>
    : Record<app::commands::minutes_recorder_sync_contract::DeviceRequest> {
  using R = app::commands::minutes_recorder_sync_contract::DeviceRequest;
  static constexpr std::string_view name = "RecorderSyncDeviceRequest";
  static constexpr auto fields = Fields{field("deviceId", &R::device_id)};
};
extern template struct Record<app::commands::minutes_recorder_sync_contract::DeviceRequest>;

template <>
struct Codec<app::commands::minutes_recorder_sync_contract::BatchRequest>
    : Record<app::commands::minutes_recorder_sync_contract::BatchRequest> {
  using R = app::commands::minutes_recorder_sync_contract::BatchRequest;
  static constexpr std::string_view name = "RecorderSyncBatchRequest";
  // One codec serves discard, upload and confirm, so changing this key changes the input of all
  // three.
  static constexpr auto fields = Fields{field("batchId", &R::batch_id)};
};
extern template struct Record<app::commands::minutes_recorder_sync_contract::BatchRequest>;

template <>
struct Codec<app::commands::minutes_recorder_sync_contract::BatchFileRequest>
    : Record<app::commands::minutes_recorder_sync_contract::BatchFileRequest> {
  using R = app::commands::minutes_recorder_sync_contract::BatchFileRequest;
  static constexpr std::string_view name = "RecorderSyncBatchFileRequest";
  static constexpr auto fields =
      Fields{field("batchId", &R::batch_id), field("fileId", &R::file_id)};
};
extern template struct Record<app::commands::minutes_recorder_sync_contract::BatchFileRequest>;

}  // namespace base::json
