#include "app/ipc_codecs/minutes_recorder_sync.hpp"

// The codecs declared in minutes_recorder_sync.hpp, generated once, here.
template struct base::json::Record<app::ipc::RecorderListedFile>;
template struct base::json::Record<app::ipc::RecorderListedPen>;
template struct base::json::Record<app::ipc::RecorderRemovedFile>;
