#include "minutes/records/minutes_meetings.hpp"

// The codecs declared in minutes_meetings.hpp, generated once, here.
template struct base::json::Record<minutes::records::MinutesMeetingSummary>;
template struct base::json::Record<minutes::records::MeetingsData>;
template struct base::json::Record<minutes::records::DeletedMeetingResult>;
template struct base::json::Record<minutes::records::AbandonedMeetingResult>;
template struct base::json::Record<minutes::records::MinutesMeetingContext>;
template struct base::json::Record<minutes::records::UpdateMeetingContextData>;
template struct base::json::Record<minutes::records::UpdateSpeakerOverridesData>;
template struct base::json::Record<minutes::records::MinutesMeetingDetailArtifact>;
template struct base::json::Record<minutes::records::MinutesMeetingDetailArtifacts>;
template struct base::json::Record<minutes::records::MinutesMeetingInsight>;
template struct base::json::Record<minutes::records::MinutesLiveSummary>;
template struct base::json::Record<minutes::records::MinutesMeetingDetailSummary>;
template struct base::json::Record<minutes::records::MinutesMeetingDetailAudio>;
template struct base::json::Record<minutes::records::MinutesMeetingDetail>;
