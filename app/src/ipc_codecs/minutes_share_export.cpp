#include "app/ipc_codecs/minutes_share_export.hpp"

// The codecs declared in minutes_share_export.hpp, generated once, here.
template struct base::json::Record<app::ipc::MinutesMeetingShare>;
template struct base::json::Record<app::ipc::Mp3AudioExport>;
