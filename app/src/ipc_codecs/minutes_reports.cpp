#include "app/ipc_codecs/minutes_reports.hpp"

// The codecs declared in minutes_reports.hpp, generated once, here.
template struct base::json::Record<app::ipc::AudioSourceState>;
template struct base::json::Record<app::ipc::PlatformCaptureReport>;
template struct base::json::Record<app::ipc::AudioUploadFile>;
template struct base::json::Record<app::ipc::AudioUploadSession>;
