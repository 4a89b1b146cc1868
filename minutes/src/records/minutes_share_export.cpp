#include "minutes/records/minutes_share_export.hpp"

// The codecs declared in minutes_share_export.hpp, generated once, here.
template struct base::json::Record<minutes::records::MinutesMeetingShare>;
template struct base::json::Record<minutes::records::Mp3AudioExport>;
