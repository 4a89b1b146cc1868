#include "app/ipc_codecs/minutes_envelopes.hpp"

// The codecs declared in minutes_envelopes.hpp, generated once, here.
template struct base::json::Record<app::ipc::CreateMeetingEnvelope>;
template struct base::json::Record<app::ipc::Mp3AudioExportEnvelope>;
template struct base::json::Record<app::ipc::ArtifactRegenerateEnvelope>;
template struct base::json::Record<app::ipc::MinutesWorkflowActionEnvelope>;
