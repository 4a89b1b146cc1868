#pragma once
// The typed contract of the Minutes uploads: the batch of audio files picked for upload (each
// command answers the batch as it then stands), and the recordings' archives still to upload.

#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/records/minutes_reports.hpp"

namespace app::commands::minutes_upload_contract {

struct AddFilesRequest {
  std::vector<std::string> paths;
};
struct UploadFileRequest {
  std::string client_file_id;
};
struct MeetingArchivesRequest {
  std::string meeting_id;
};

namespace r = minutes::records;
using ipc::NoArgs;
using ipc::TypedCommand;

inline constexpr TypedCommand<AddFilesRequest, r::AudioUploadSession> kAddFiles{
    "minutes_audio_upload_add_files"};
// Null while there is no batch of this account and workspace.
inline constexpr TypedCommand<NoArgs, std::optional<r::AudioUploadSession>> kSnapshot{
    "minutes_audio_upload_snapshot"};
inline constexpr TypedCommand<NoArgs, void> kClear{"minutes_audio_upload_clear"};
inline constexpr TypedCommand<NoArgs, r::AudioUploadSession> kRun{"minutes_audio_upload_run"};
inline constexpr TypedCommand<NoArgs, r::AudioUploadSession> kConfirm{
    "minutes_audio_upload_confirm"};
inline constexpr TypedCommand<UploadFileRequest, r::AudioUploadSession> kRemove{
    "minutes_audio_upload_remove"};
inline constexpr TypedCommand<UploadFileRequest, r::AudioUploadSession> kRetry{
    "minutes_audio_upload_retry"};
inline constexpr TypedCommand<NoArgs, r::AudioUploadSession> kRefresh{
    "minutes_audio_upload_refresh"};
// One result for each meeting whose archives were uploaded; a meeting that failed is left out.
inline constexpr TypedCommand<NoArgs, std::vector<r::ArchiveUploadResult>> kRecoverPendingArchives{
    "minutes_recover_pending_archives"};
inline constexpr TypedCommand<MeetingArchivesRequest, r::ArchiveUploadResult>
    kUploadPendingArchives{"minutes_upload_pending_archives"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kAddFiles);
  visit(kSnapshot);
  visit(kClear);
  visit(kRun);
  visit(kConfirm);
  visit(kRemove);
  visit(kRetry);
  visit(kRefresh);
  visit(kRecoverPendingArchives);
  visit(kUploadPendingArchives);
}

}  // namespace app::commands::minutes_upload_contract

namespace base::json {

template <>
struct Codec<app::commands::minutes_upload_contract::AddFilesRequest>
    : Record<app::commands::minutes_upload_contract::AddFilesRequest> {
  using R = app::commands::minutes_upload_contract::AddFilesRequest;
  static constexpr std::string_view name = "AddMinutesUploadFilesRequest";
  static constexpr auto fields = Fields{field("paths", &R::paths)};
};
extern template struct Record<app::commands::minutes_upload_contract::AddFilesRequest>;

template <>
struct Codec<app::commands::minutes_upload_contract::UploadFileRequest>
    : Record<app::commands::minutes_upload_contract::UploadFileRequest> {
  using R = app::commands::minutes_upload_contract::UploadFileRequest;
  static constexpr std::string_view name = "MinutesUploadFileRequest";
  static constexpr auto fields = Fields{field("clientFileId", &R::client_file_id)};
};
extern template struct Record<app::commands::minutes_upload_contract::UploadFileRequest>;

template <>
struct Codec<app::commands::minutes_upload_contract::MeetingArchivesRequest>
    : Record<app::commands::minutes_upload_contract::MeetingArchivesRequest> {
  using R = app::commands::minutes_upload_contract::MeetingArchivesRequest;
  static constexpr std::string_view name = "MinutesMeetingArchivesRequest";
  static constexpr auto fields = Fields{field("meetingId", &R::meeting_id)};
};
extern template struct Record<app::commands::minutes_upload_contract::MeetingArchivesRequest>;

}  // namespace base::json
