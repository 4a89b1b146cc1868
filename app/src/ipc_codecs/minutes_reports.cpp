/*
 * Instantiates the codecs for capture reports, uploads, recording status and audio probes, and
 * finds an upload file by its client id.
 */
#include "app/ipc_codecs/minutes_reports.hpp"

// The codecs declared in minutes_reports.hpp, generated once, here.
template struct base::json::Record<app::ipc::AudioSourceState>;
template struct base::json::Record<app::ipc::PlatformCaptureReport>;
template struct base::json::Record<app::ipc::AudioUploadFile>;
template struct base::json::Record<app::ipc::AudioUploadSession>;
template struct base::json::UnitEnum<app::ipc::MinutesRecordingPhase>;
template struct base::json::UnitEnum<app::ipc::MinutesArchivePhase>;
template struct base::json::Record<app::ipc::MinutesRecordingStatus>;
template struct base::json::Record<app::ipc::AudioProbeStatus>;
template struct base::json::Record<app::ipc::AudioProbeReport>;

namespace app::ipc {

// The first match wins if an id is repeated, and null means none. The pointer leads into the
// caller's vector and is lost once that vector reallocates.
const AudioUploadFile* find_upload_file(const std::vector<AudioUploadFile>& files,
                                        std::string_view client_file_id) {
  for (const AudioUploadFile& file : files) {
    if (file.client_file_id == client_file_id) return &file;
  }
  return nullptr;
}

AudioUploadFile* find_upload_file(std::vector<AudioUploadFile>& files,
                                  std::string_view client_file_id) {
  // The const reference selects the overload above; passing files itself would make this function
  // call itself without end. The cast is allowed because the vector came in as non-const.
  const auto& read_only = files;
  return const_cast<AudioUploadFile*>(find_upload_file(read_only, client_file_id));
}

}  // namespace app::ipc
