#include "app/ipc_codecs/minutes_results.hpp"

// The codecs declared in minutes_results.hpp, generated once, here.
template struct base::json::Record<app::ipc::MeetingAppReminderApp>;
template struct base::json::Record<app::ipc::MeetingAppReminderSettings>;
template struct base::json::Record<app::ipc::RecordingPenState>;
template struct base::json::Record<app::ipc::RecordingPenStatus>;
template struct base::json::Record<app::ipc::MinutesArtifactRegenerateResult>;
template struct base::json::UnitEnum<app::ipc::RealtimeAsrPhase>;
template struct base::json::Record<app::ipc::RealtimeAsrState>;
