/*
 * Builds the app's command table by passing the same table to the registration function of each
 * command group. The groups add their own names and handlers, so this code knows none of the
 * commands themselves. The calls run one after another and return nothing that is checked here.
 * Headers and calls do not match one to one, because some headers declare several registration
 * functions.
 */
#include "app/commands/registry.hpp"

#include "app/commands/account/account_commands.hpp"
#include "app/commands/account_data/account_data_commands.hpp"
#include "app/commands/agents/agent_commands.hpp"
#include "app/commands/messages/agent_send_commands.hpp"
#include "app/commands/app_shell/app_log.hpp"
#include "app/commands/windows/auxiliary_windows.hpp"
#include "app/commands/bridges/bridge_explorer_commands.hpp"
#include "app/commands/app_shell/badge_commands.hpp"
#include "app/commands/bridges/bridge_commands.hpp"
#include "app/commands/bridges/bridge_task_commands.hpp"
#include "app/commands/focused_timeline/focused_timeline_commands.hpp"
#include "app/commands/timeline/forward_commands.hpp"
#include "app/commands/files/local_file_commands.hpp"
#include "app/commands/files/media_file_commands.hpp"
#include "app/commands/meeting/meeting_config_commands.hpp"
#include "app/commands/meeting/meeting_invitation_commands.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/commands/media/message_media_commands.hpp"
#include "app/commands/messages/message_send_commands.hpp"
#include "app/commands/minutes/minutes_audio_commands.hpp"
#include "app/commands/minutes/minutes_detail_window.hpp"
#include "app/commands/minutes/minutes_export_commands.hpp"
#include "app/commands/minutes/minutes_meeting_api_commands.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "app/commands/minutes/minutes_recorder_sync_commands.hpp"
#include "app/commands/minutes/minutes_pen_commands.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/commands/minutes/minutes_upload_commands.hpp"
#include "app/commands/settings/notification_settings.hpp"
#include "app/commands/people/pinned_room_commands.hpp"
#include "app/commands/settings/preference_settings.hpp"
#include "app/commands/rooms/profile_commands.hpp"
#include "app/commands/people/room_people_commands.hpp"
#include "app/commands/schedule/room_schedule_commands.hpp"
#include "app/commands/rooms/room_state_commands.hpp"
#include "app/commands/people/saved_phrase_commands.hpp"
#include "app/commands/windows/screen_capture_commands.hpp"
#include "app/commands/rooms/search_commands.hpp"
#include "app/commands/people/search_media_commands.hpp"
#include "app/commands/settings/server_settings.hpp"
#include "app/commands/account/session_commands.hpp"
#include "app/commands/threads/thread_commands.hpp"
#include "app/commands/threads/thread_mark_commands.hpp"
#include "app/commands/threads/thread_summary_commands.hpp"
#include "app/commands/timeline/timeline_commands.hpp"
#include "app/commands/account_keys/upstream_commands.hpp"
#include "app/commands/account_keys/upstream_reauth_window.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/commands/windows/window_open_commands.hpp"
#include "app/commands/workspaces/workspace_lifecycle_commands.hpp"
#include "app/commands/windows/workspace_windows.hpp"

namespace app::commands {

// A group that is declared but not called here still compiles, yet none of its commands reach the
// table, so adding a group takes a call as well as an include.
void register_commands(ipc::CommandTable& table) {
  register_app_log_commands(table);
  register_auxiliary_window_commands(table);
  register_bridge_cancel_commands(table);
  // The bridge explorer is split over several registration functions: its main commands,
  // transfers, local files and files each have a call. Dropping one of them leaves the others
  // registered.
  register_bridge_explorer_commands(table);
  register_bridge_explorer_transfer_commands(table);
  register_bridge_explorer_local_file_commands(table);
  register_bridge_workspace_list_commands(table);
  register_bridge_explorer_file_commands(table);
  register_bridge_html_preview_commands(table);
  register_account_commands(table);
  // Adds the single command that looks up cached media files for search results; the search
  // commands themselves come with the next call.
  register_search_media_commands(table);
  register_search_commands(table);
  // Adds a getter and a setter for most preferences, but just the setters of the two message
  // notification switches, whose values are read through another command.
  register_preference_settings_commands(table);
  register_notification_settings_commands(table);
  register_server_settings_commands(table);
  // The ten calls from here to the pen commands cover the minutes, each for one part such as
  // audio, upload or export.
  register_minutes_session_commands(table);
  register_minutes_audio_commands(table);
  register_minutes_detail_window_commands(table);
  register_minutes_upload_commands(table);
  register_minutes_meeting_api_commands(table);
  register_minutes_export_commands(table);
  register_minutes_recording_commands(table);
  // No header above bears this group's name; the declaration arrives through one of the others, so
  // an include that looks unused may still be needed.
  register_minutes_realtime_commands(table);
  register_minutes_recorder_sync_commands(table);
  register_minutes_pen_commands(table);
  register_account_data_commands(table);
  register_thread_commands(table);
  register_thread_summary_commands(table);
  register_thread_mark_commands(table);
  register_forward_commands(table);
  register_message_send_commands(table);
  register_window_pin_commands(table);
  register_screen_capture_commands(table);
  // The meeting commands take three calls: the configuration here, the invitations and the meeting
  // window a little further down.
  register_meeting_config_commands(table);
  register_workspace_window_commands(table);
  register_window_open_commands(table);
  register_meeting_invitation_commands(table);
  register_meeting_window_commands(table);
  register_session_commands(table);
  // Besides the user's display name and avatar this adds the commands for a room's name, topic and
  // avatar, so those do not belong in the room state group that follows.
  register_profile_commands(table);
  register_room_state_commands(table);
  register_room_schedule_commands(table);
  register_saved_phrase_commands(table);
  // Covers muting a room as well as reading and storing the pinned rooms.
  register_pinned_room_commands(table);
  register_room_people_commands(table);
  register_upstream_commands(table);
  register_agent_commands(table);
  register_agent_send_commands(table);
  register_bridge_task_commands(table);
  register_workspace_lifecycle_commands(table);
  // This group and the execution environments after it have no header of their own name either and
  // rely on a declaration from another include.
  register_client_agent_commands(table);
  register_execution_environment_commands(table);
  register_local_file_commands(table);
  register_upstream_reauth_window_commands(table);
  register_timeline_commands(table);
  register_focused_timeline_commands(table);
  register_media_file_commands(table);
  register_message_media_commands(table);
  register_badge_commands(table);
}

}  // namespace app::commands
