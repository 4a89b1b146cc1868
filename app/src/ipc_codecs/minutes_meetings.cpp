/*
 * Emits the JSON codecs for meeting lists, context and speaker updates, removals and the meeting
 * detail. Nothing here runs by itself; the lines produce the code that other units, which only
 * declare these codecs, link against.
 */
#include "app/ipc_codecs/minutes_meetings.hpp"

// The codecs declared in minutes_meetings.hpp, generated once, here.
template struct base::json::Record<app::ipc::MinutesMeetingSummary>;
template struct base::json::Record<app::ipc::MeetingsData>;
template struct base::json::Record<app::ipc::DeletedMeetingResult>;
template struct base::json::Record<app::ipc::AbandonedMeetingResult>;
template struct base::json::Record<app::ipc::MinutesMeetingContext>;
template struct base::json::Record<app::ipc::UpdateMeetingContextData>;
template struct base::json::Record<app::ipc::UpdateSpeakerOverridesData>;
template struct base::json::Record<app::ipc::MinutesMeetingDetailArtifact>;
template struct base::json::Record<app::ipc::MinutesMeetingDetailArtifacts>;
template struct base::json::Record<app::ipc::MinutesMeetingInsight>;
template struct base::json::Record<app::ipc::MinutesLiveSummary>;
template struct base::json::Record<app::ipc::MinutesMeetingDetailSummary>;
template struct base::json::Record<app::ipc::MinutesMeetingDetailAudio>;
// The other Detail types have lines of their own above, because an explicit instantiation covers
// the named type and not the codecs of types it may contain.
template struct base::json::Record<app::ipc::MinutesMeetingDetail>;
