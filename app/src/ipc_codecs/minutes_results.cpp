/*
 * Instantiates the codecs for meeting app reminders, recording pens, recorder sync and realtime
 * recognition state, and builds the default reminder settings.
 */
#include "app/ipc_codecs/minutes_results.hpp"

// The codecs declared in minutes_results.hpp, generated once, here.
template struct base::json::Record<app::ipc::MeetingAppReminderApp>;
template struct base::json::Record<app::ipc::MeetingAppReminderSettings>;
template struct base::json::Record<app::ipc::RecordingPenState>;
template struct base::json::Record<app::ipc::RecordingPenStatus>;
template struct base::json::Record<app::ipc::RecordingPenDevice>;
template struct base::json::Record<app::ipc::RecorderSyncSelection>;
template struct base::json::Record<app::ipc::MinutesArtifactRegenerateResult>;
template struct base::json::UnitEnum<app::ipc::RealtimeAsrPhase>;
template struct base::json::Record<app::ipc::RealtimeAsrState>;

namespace app::ipc {

// Returns a fresh value on each call, so a caller may change its own. The cooldown of 1800 seconds
// is half an hour. Designated initializers must keep the order of the struct's fields, and the app
// entries are matched by position.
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

}  // namespace app::ipc
