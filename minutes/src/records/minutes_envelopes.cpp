#include "minutes/records/minutes_envelopes.hpp"

// The codecs declared in minutes_envelopes.hpp, generated once, here.
template struct base::json::Record<minutes::records::CreateMeetingEnvelope>;
template struct base::json::Record<minutes::records::Mp3AudioExportEnvelope>;
template struct base::json::Record<minutes::records::ArtifactRegenerateEnvelope>;
template struct base::json::Record<minutes::records::MinutesWorkflowActionEnvelope>;
