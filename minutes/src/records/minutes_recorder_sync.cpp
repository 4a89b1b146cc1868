#include "minutes/records/minutes_recorder_sync.hpp"

// The codecs declared in minutes_recorder_sync.hpp, generated once, here.
template struct base::json::Record<minutes::records::RecorderListedFile>;
template struct base::json::Record<minutes::records::RecorderListedPen>;
template struct base::json::Record<minutes::records::RecorderRemovedFile>;
