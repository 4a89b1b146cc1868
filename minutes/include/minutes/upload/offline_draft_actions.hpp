#pragma once
// What the user does to an offline upload batch once its files are on their way: confirming the
// analysed files into meetings, taking a file out, giving a failed file another chance, and
// bringing the batch up to date with the service's draft. Each one works on the session of
// `owner` in `dir` and saves every identifier it is about to send before it sends it, so that a
// repeat after any failure carries the same command ids and meeting ids.
//
// Callers hold upload_operation_lock() for the whole call.
#include <filesystem>
#include <string>
#include <string_view>

#include "minutes/upload/offline_draft_client.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "base/runtime/task.hpp"

namespace minutes::upload {

// Turns the batch's analysed files into one meeting each, under meeting ids chosen here and kept.
base::Task<SessionResult<AudioUploadSession>> confirm_offline_draft(std::filesystem::path dir,
                                                                    OfflineUploadOwner owner,
                                                                    const OfflineDraftClient& client);

// Deletes the file from the draft when the service holds it, then from the batch.
base::Task<SessionResult<AudioUploadSession>> remove_upload_file(std::filesystem::path dir,
                                                                 OfflineUploadOwner owner,
                                                                 const OfflineDraftClient& client,
                                                                 std::string client_file_id);

// Sends a file whose analysis failed back for analysis, or puts it back to be uploaded when the
// service never got it or has lost it.
base::Task<SessionResult<AudioUploadSession>> retry_upload_file(std::filesystem::path dir,
                                                                OfflineUploadOwner owner,
                                                                const OfflineDraftClient& client,
                                                                std::string client_file_id);

// Merges the service's draft into the batch; a batch without a draft is answered as it is.
base::Task<SessionResult<AudioUploadSession>> refresh_offline_draft(std::filesystem::path dir,
                                                                    OfflineUploadOwner owner,
                                                                    const OfflineDraftClient& client);

}  // namespace minutes::upload
