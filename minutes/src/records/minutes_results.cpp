/*
 * Emits the JSON codecs for the meeting reminder, recording pen, recorder sync, artifact
 * regeneration and realtime ASR records by explicit template instantiation, and builds the default
 * reminder settings. RealtimeAsrPhase goes through the UnitEnum codec, the others through Record.
 */
#include "minutes/records/minutes_results.hpp"

// The codecs declared in minutes_results.hpp, generated once, here.
template struct base::json::Record<minutes::records::MeetingAppReminderApp>;
template struct base::json::Record<minutes::records::MeetingAppReminderSettings>;
template struct base::json::Record<minutes::records::RecordingPenState>;
template struct base::json::Record<minutes::records::RecordingPenStatus>;
template struct base::json::Record<minutes::records::RecordingPenDevice>;
template struct base::json::Record<minutes::records::RecorderSyncSelection>;
template struct base::json::Record<minutes::records::MinutesArtifactRegenerateResult>;
template struct base::json::UnitEnum<minutes::records::RealtimeAsrPhase>;
template struct base::json::Record<minutes::records::RealtimeAsrState>;

namespace minutes::records {

// Each call builds a fresh value, so a caller may change its copy freely. The cooldown of 1800
// seconds is 30 minutes, and the four listed apps start switched on.
MeetingAppReminderSettings default_meeting_app_reminder_settings() {
  return MeetingAppReminderSettings{
      .enabled = true,
      .cooldown_seconds = 1800,
      .apps =
          {
              {"com.tencent.meeting", "腾讯会议", true},
              {"com.bytedance.lark", "飞书", true},
              {"us.zoom.xos", "Zoom", true},
              {"5ZSL2CJU2T.com.dingtalk.meeting", "钉钉会议", true},
          },
  };
}

}  // namespace minutes::records
