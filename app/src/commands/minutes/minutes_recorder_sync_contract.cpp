// The codecs of the recorder sync commands' typed requests, generated once here.

#include "app/commands/minutes/minutes_recorder_sync_contract.hpp"

template struct base::json::Record<app::commands::minutes_recorder_sync_contract::RunRequest>;
template struct base::json::Record<app::commands::minutes_recorder_sync_contract::DownloadRequest>;
template struct base::json::Record<app::commands::minutes_recorder_sync_contract::DeviceRequest>;
template struct base::json::Record<app::commands::minutes_recorder_sync_contract::BatchRequest>;
template struct base::json::Record<app::commands::minutes_recorder_sync_contract::BatchFileRequest>;
