/*
 * Holds a sorted table of command descriptions, fixed at compile time, and the constexpr helpers
 * that search it and split its argument strings. A caller usually passes a command name to
 * find_command, gets a pointer to the table entry or null, and hands the entry to
 * for_each_typed_arg, for_each_arg or find_arg. The last two are thin wrappers over
 * for_each_typed_arg, so the format of the argument string is parsed in one place. The helpers
 * allocate nothing and change no shared state: each key and type they hand out is a view into the
 * entry's own text. The binary search depends on the table staying in ascending order by name.
 */
#pragma once
// The contract with the front end: every application command the pages may call, with its kind
// and the keys of its argument object, in the order of the API object's positional parameters.
// The command table holds a subset of it (the commands whose bodies exist); the TypeScript module
// frontend/src/api/contract.generated.ts is written from it by `tovra_contract` (docs/ipc.md).
//
// matrix_resolve_cached_search_media and matrix_set_auto_accept_contact_invites do file and
// database work (the download index, the account registry file), so they are asynchronous and
// run it on the blocking pool instead of stalling the main thread.

#include <array>
#include <cstddef>
#include <string_view>

namespace app::ipc::contract {

// A scoped enum with bool as its underlying type: Async is 0 and Sync is 1. A value-initialized
// CommandSpec therefore reads as Async, and code that wants a bool has to cast, since a scoped
// enum does not convert implicitly.
enum class Kind : bool { Async, Sync };

// A plain aggregate filled by position in the table rows, as name, kind, args. Swapping the two
// string_view members would still compile and would silently exchange names and argument lists, so
// the member order must stay in step with the rows. The views own nothing; in kCommands they point
// at string literals, which live as long as the program, but an entry built elsewhere must keep
// its text alive while the entry or any view cut from it is in use.
struct CommandSpec {
  std::string_view name;
  // Carried as data only: neither the name search nor the argument helpers below look at it, so a
  // caller that treats the two kinds differently has to test it itself.
  Kind kind;
  // The argument keys, separated by single spaces; empty for a command without arguments. A key
  // read by a command test carries the JSON type its reader takes after a colon
  // ("roomId:string"): string, boolean, number, object, JsonValue (free JSON passed through),
  // unknown, or one of them followed by "[]".
  std::string_view args;
};

// Short names for the two enumerators, so that table rows can say Sync or Async without the Kind::
// prefix a scoped enum needs. They are ordinary constants of this namespace, so a using-directive
// for app::ipc::contract brings them into the including code as well.
inline constexpr Kind Sync = Kind::Sync;
// Being inline, this constant and its neighbours may be defined in a header included by many
// source files and still be one entity across the program.
inline constexpr Kind Async = Kind::Async;

// Rows must stay in ascending byte order of name, because find_command halves the range on that
// basis; a misplaced row can make itself or other names unfindable without any compile error here.
// In that order '_' comes before lowercase letters, so client_agent_workspace_delete precedes
// client_agents_list. The array size is written by hand and has to change with the rows: too many
// rows fail to compile, while too few leave value-initialized entries with empty names at the end,
// which breaks the order. Where args spans several literals, each piece but the last needs its
// trailing space, or two arguments fuse into one.
inline constexpr std::array<CommandSpec, 358> kCommands = {{
    {"agent_effort_setting_set", Async,
     "provider:string botId:string scope:string roomId:string effort:string"},
    {"agent_effort_settings_get", Async, "provider:string botId:string roomId:string"},
    {"agent_model_setting_set", Async,
     "provider:string botId:string scope:string roomId:string workspaceId:string model:string "
     "runtimeType:string"},
    {"agent_model_settings_get", Async,
     "provider:string botId:string roomId:string workspaceId:string"},
    {"agent_models_get", Async, "provider:string botId:string roomId:string workspaceId:string"},
    {"app_get_info", Async, ""},
    {"app_installed_font_families", Async, "families:string[]"},
    {"app_log_crash", Sync, "report:object"},
    {"app_log_frontend", Sync, "level:string message:string"},
    {"app_open_log_directory", Sync, ""},
    {"app_restart", Sync, ""},
    {"bridge_execution_environment_clear", Async,
     "provider:string workspaceId:string roomId:string"},
    {"bridge_execution_environment_get", Async, "provider:string workspaceId:string roomId:string"},
    {"bridge_execution_environment_set", Async,
     "provider:string workspaceId:string roomId:string executionEnvironmentId:string"},
    {"bridge_explorer_cancel_upload", Sync, "uploadId:string"},
    {"bridge_explorer_describe_local_files", Async, "paths:string[]"},
    {"bridge_explorer_download_external_file", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string binary:boolean "
     "maxBytes:number"},
    {"bridge_explorer_download_file", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string binary:boolean "
     "maxBytes:number"},
    {"bridge_explorer_get_content", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string"},
    {"bridge_explorer_get_external_file_content", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string"},
    {"bridge_explorer_get_external_file_metadata", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string"},
    {"bridge_explorer_get_git_status", Async,
     "provider:string workspaceId:string path:string refreshToken:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string"},
    {"bridge_explorer_get_metadata", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string"},
    {"bridge_explorer_get_settings", Async,
     "provider:string workspaceId:string roomId:string conversationId:string sourceType:string "
     "sourceId:string tunnelId:string source:string executionEnvironmentId:string"},
    {"bridge_explorer_list_files", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string"},
    {"bridge_explorer_open_html_preview", Async, "request:object"},
    {"bridge_explorer_preview_file", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string binary:boolean "
     "maxBytes:number"},
    {"bridge_explorer_release_local_files", Sync, "selectionIds:string[]"},
    {"bridge_explorer_save_file", Async,
     "provider:string workspaceId:string path:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string reveal:boolean temporary:boolean"},
    {"bridge_explorer_search_files", Async,
     "provider:string workspaceId:string keyword:string roomId:string "
     "conversationId:string sourceType:string sourceId:string tunnelId:string source:string "
     "executionEnvironmentId:string"},
    {"bridge_explorer_upload_file", Async, "request:object"},
    {"bridge_explorer_write_content", Async,
     "provider:string workspaceId:string path:string content:string expectedRevision:string "
     "roomId:string conversationId:string sourceType:string sourceId:string tunnelId:string "
     "source:string executionEnvironmentId:string"},
    {"bridge_tasks_get_detail", Async,
     "provider:string workspaceId:string slug:string roomId:string sourceType:string "
     "sourceId:string tunnelId:string"},
    {"bridge_tasks_get_stats", Async,
     "provider:string workspaceId:string roomId:string sourceType:string sourceId:string "
     "tunnelId:string"},
    {"bridge_tasks_list", Async,
     "provider:string workspaceId:string filters:object roomId:string sourceType:string "
     "sourceId:string tunnelId:string"},
    {"bridge_workspace_assistant_invite", Async,
     "provider:string roomId:string workspaceId:string sender:string"},
    {"bridge_workspace_assistants_ensure", Async,
     "provider:string workspaceId:string botIds:string[]"},
    {"bridge_workspace_assistants_list", Async, "provider:string workspaceId:string"},
    {"bridge_workspace_browser_origin", Async, "provider:string"},
    {"bridge_workspace_categories_list", Async,
     "provider:string permissionFilter:string keyword:string sourceType:string"},
    {"bridge_workspace_members_provision", Async, "provider:string workspaceId:string"},
    {"bridge_workspaces_list", Async,
     "provider:string permissionFilter:string keyword:string page:number pageSize:number "
     "includeCreatedBy:boolean category:string uncategorized:boolean sourceType:string"},
    {"cancel_meeting_invitee_selection", Sync, ""},
    {"client_agent_create", Async, "provider:string"},
    {"client_agent_delete", Async, "provider:string tunnelId:string"},
    {"client_agent_workspace_create", Async,
     "provider:string tunnelId:string name:string path:string"},
    {"client_agent_workspace_delete", Async, "provider:string tunnelId:string workspaceId:string"},
    {"client_agents_list", Async, "provider:string"},
    {"clipboard_has_content", Async, ""},
    {"complete_active_meeting_invitee_selection", Sync, "operationId:string invitees:object[]"},
    {"complete_media_preview_close", Sync, ""},
    {"complete_meeting_invitee_selection", Sync, "invitees:object[]"},
    {"detect_local_file_app", Async, "extension:string"},
    {"dingtalk_binding_delete", Async, "provider:string"},
    {"dingtalk_binding_poll", Async, "provider:string sessionId:string"},
    {"dingtalk_binding_start", Async, "provider:string"},
    {"dingtalk_status", Async, "provider:string"},
    {"edit_clipboard", Sync, "action:string"},
    {"focus_main_window", Async, ""},
    {"get_tool_call_detail_snapshot", Async, "sessionId:string"},
    {"hosted_workspace_create", Async,
     "provider:string name:string repositoryUrls:string[] imageProfile:string requestId:string"},
    {"hosted_workspace_create_cancel", Sync, "requestId:string"},
    {"hosted_workspace_delete", Async,
     "provider:string workspaceId:string sourceType:string sourceId:string"},
    {"hosted_workspace_permanent_delete", Async,
     "provider:string workspaceId:string sourceType:string sourceId:string"},
    {"hosted_workspace_preparation_complete", Async,
     "provider:string preparationId:string requestId:string"},
    {"hosted_workspace_preparation_discard", Async, "provider:string preparationId:string"},
    {"hosted_workspace_restore", Async,
     "provider:string workspaceId:string sourceType:string sourceId:string"},
    {"managed_workspaces_list", Async, "provider:string"},
    {"matrix_accept_room_invitation", Async, "roomId:string"},
    {"matrix_add_recent_emoji", Async, "emoji:string"},
    {"matrix_cancel_oidc_login", Sync, ""},
    {"matrix_cancel_upstream_reauthorization", Async, "ticket:string"},
    {"matrix_close_focused_timeline", Async, "roomId:string focusId:number"},
    {"matrix_close_upstream_reauthorization_window", Async, ""},
    {"matrix_complete_oidc_login", Async, "callbackUrl"},
    {"matrix_create_direct_chat_by_localpart", Async, "localpart:string"},
    {"matrix_create_focused_timeline", Async,
     "roomId:string targetEventId:string contextEvents:number requestId:number"},
    {"matrix_create_group_room", Async, "request:object"},
    {"matrix_create_key_backup", Async, ""},
    {"matrix_delete_failed_timeline_message", Async,
     "roomId:string threadRootEventId:string itemId:string"},
    {"matrix_discover_homeserver", Async, "homeserver"},
    {"matrix_dissolve_room", Async, "roomId:string"},
    {"matrix_download_message_media", Async, "request:object"},
    {"matrix_download_message_thumbnail", Async, "request:object"},
    {"matrix_edit_text_message", Async,
     "roomId:string eventId:string threadRootEventId:string content:object"},
    {"matrix_forward_messages", Async, "request:object"},
    {"matrix_get_account_data", Async, ""},
    {"matrix_get_archived_threads", Async, ""},
    {"matrix_get_auto_accept_contact_invites", Sync, ""},
    {"matrix_get_diff_detail", Async, "bridgeId:string diffPath:string"},
    {"matrix_get_effective_meeting_config", Sync, "advertised:object"},
    {"matrix_get_event_source", Async, "roomId:string eventId:string mergedEventIds:string[]"},
    {"matrix_get_feature_hint_read_state", Async, "featureId:string"},
    {"matrix_get_focused_timeline_snapshot", Async, "roomId:string focusId:number"},
    {"matrix_get_key_backup_state", Async, ""},
    {"matrix_get_login_devices", Async, ""},
    {"matrix_get_login_state", Async, ""},
    {"matrix_get_meeting_minutes", Async, "meetingOrigin:string meetingId:string"},
    {"matrix_get_meeting_minutes_status", Async, "meetingOrigin:string meetingId:string"},
    {"matrix_get_meeting_records", Async, "meetingOrigin:string historyCursor:string"},
    {"matrix_get_organization_context", Async, ""},
    {"matrix_get_pinned_rooms", Async, ""},
    {"matrix_get_reasoning_detail", Async, "bridgeId:string reasoningPath:string"},
    {"matrix_get_recent_emojis", Async, ""},
    {"matrix_get_room", Async, "roomId:string"},
    {"matrix_get_room_capabilities", Async, "roomId:string"},
    {"matrix_get_room_members", Async, "roomId:string"},
    {"matrix_get_room_state_data", Async, "roomId:string"},
    {"matrix_get_room_threads", Async, "roomId:string filter:string"},
    {"matrix_get_room_timeline", Async, "roomId:string limit:number"},
    {"matrix_get_room_timeline_snapshot", Async, "roomId:string limit:number"},
    {"matrix_get_saved_phrases", Async, ""},
    {"matrix_get_signed_out_by_user", Sync, ""},
    {"matrix_get_starred_threads", Async, ""},
    {"matrix_get_tamsi_config", Async, ""},
    {"matrix_get_thread_summary", Sync, "roomId:string threadRootEventId:string"},
    {"matrix_get_thread_timeline", Async, "roomId:string threadRootEventId:string limit:number"},
    {"matrix_get_thread_timeline_snapshot", Async,
     "roomId:string threadRootEventId:string limit:number"},
    {"matrix_get_upstream_reauthorization_status", Async, "ticket:string"},
    {"matrix_get_upstream_session_status", Async, ""},
    {"matrix_ignore_room_invitation", Async, "roomId:string"},
    {"matrix_invite_room_users", Async, "request:object"},
    {"matrix_keep_alive_upstream_session", Async, ""},
    {"matrix_leave_room", Async, "roomId:string"},
    {"matrix_list_accounts", Sync, ""},
    {"matrix_list_contact_candidates", Async, ""},
    {"matrix_list_contact_candidates_snapshot", Async, ""},
    {"matrix_list_organizations", Async, ""},
    {"matrix_list_rooms", Async, ""},
    {"matrix_list_shared_room_users", Async, "userIds:string[]"},
    {"matrix_load_archived_thread_summaries", Async, "roomId:string threadRootEventIds:string[]"},
    {"matrix_load_more_room_threads", Async, "roomId:string filter:string"},
    {"matrix_load_starred_thread_summaries", Async, "roomId:string threadRootEventIds:string[]"},
    {"matrix_load_thread_summaries", Async, "roomId:string threadRootEventIds:string[]"},
    {"matrix_logout", Async, ""},
    {"matrix_logout_device", Async, "deviceId:string"},
    {"matrix_mark_feature_hint_read", Async, "featureId:string"},
    {"matrix_mark_room_and_threads_read", Async, "roomId:string"},
    {"matrix_mark_room_timeline_read", Async, "roomId:string"},
    {"matrix_mark_thread_timeline_read", Async, "roomId:string threadRootEventId:string"},
    {"matrix_open_upstream_reauthorization_window", Async,
     "authorizeUrl:string allowedOrigins:string[]"},
    {"matrix_paginate_focused_timeline", Async,
     "roomId:string focusId:number direction:string limit:number"},
    {"matrix_paginate_room_timeline", Async, "roomId:string direction:string limit:number"},
    {"matrix_paginate_thread_timeline", Async,
     "roomId:string threadRootEventId:string direction:string limit:number"},
    {"matrix_preview_room_dissolve", Async, "roomId:string"},
    {"matrix_record_saved_phrase", Async, "phrase:object"},
    {"matrix_redact_timeline_message", Async, "roomId:string eventId:string"},
    {"matrix_refresh_contact_avatars", Async, "userIds:string[]"},
    {"matrix_refresh_user_avatar", Async, "userId:string"},
    {"matrix_reject_room_invitation", Async, "roomId:string"},
    {"matrix_remove_account", Async, "accountId localOnly"},
    {"matrix_remove_logged_out_account", Async, ""},
    {"matrix_remove_room_member", Async, "request:object"},
    {"matrix_remove_saved_phrase", Async, "phrase:object"},
    {"matrix_resolve_cached_search_media", Async, "request:object"},
    {"matrix_restore_key_backup", Async, "recoveryKey:string"},
    {"matrix_restore_session", Async, ""},
    {"matrix_retry_meeting_minutes", Async, "meetingOrigin:string meetingId:string"},
    {"matrix_retry_timeline_message", Async, "roomId:string itemId:string"},
    {"matrix_search_room_messages", Async, "request:object"},
    {"matrix_send_ask_user_answer_message", Async, "roomId:string content:object"},
    {"matrix_send_card_receipt_message", Async, "roomId:string content:object"},
    {"matrix_send_file_message", Async, "roomId:string content:object"},
    {"matrix_send_image_message", Async, "roomId:string content:object"},
    {"matrix_send_text_message", Async, "roomId:string content:object"},
    {"matrix_send_thread_ask_user_answer_message", Async,
     "roomId:string threadRootEventId:string content:object"},
    {"matrix_send_thread_card_receipt_message", Async,
     "roomId:string threadRootEventId:string content:object"},
    {"matrix_send_thread_file_message", Async,
     "roomId:string threadRootEventId:string content:object"},
    {"matrix_send_thread_image_message", Async,
     "roomId:string threadRootEventId:string content:object"},
    {"matrix_send_thread_text_message", Async,
     "roomId:string threadRootEventId:string content:object"},
    {"matrix_send_thread_tool_approval_message", Async,
     "roomId:string threadRootEventId:string content:object"},
    {"matrix_send_tool_approval_message", Async, "roomId:string content:object"},
    {"matrix_set_archived_threads", Async, "content:object"},
    {"matrix_set_auto_accept_contact_invites", Async, "enabled:boolean"},
    {"matrix_set_avatar", Async, "avatar:object"},
    {"matrix_set_display_name", Async, "displayName:string"},
    {"matrix_set_pinned_rooms", Async, "content:object"},
    {"matrix_set_room_avatar", Async, "roomId:string avatar:object"},
    {"matrix_set_room_bridge_workspace", Async, "request:object"},
    {"matrix_set_room_muted", Async, "roomId:string muted:boolean"},
    {"matrix_set_room_name", Async, "roomId:string name:string"},
    {"matrix_set_starred_threads", Async, "content:object"},
    {"matrix_set_thread_topic", Async, "roomId:string threadRootEventId:string topic:string"},
    {"matrix_start_direct_chat", Async, "request:object"},
    {"matrix_start_direct_chat_by_localpart", Async, "localpart:string"},
    {"matrix_start_oidc_login", Async, "homeserver newAccount"},
    {"matrix_start_upstream_reauthorization", Async, ""},
    {"matrix_switch_account", Async, "accountId"},
    {"matrix_switch_organization", Async, "organizationId:string"},
    {"matrix_sync_meeting_minutes", Async,
     "meetingOrigin:string meetingId:string workspaceId:string"},
    {"matrix_toggle_timeline_reaction", Async,
     "roomId:string threadRootEventId:string eventId:string key:string"},
    {"matrix_update_room_member_role", Async, "request:object"},
    {"matrix_wait_for_contact_candidates", Async, "since:string timeoutMs:number"},
    {"media_read_file_bytes", Async, "path:string maxBytes:number"},
    {"media_read_text_file", Async, "path:string"},
    {"media_reveal_in_folder", Async, "path:string"},
    {"meeting_invitation_dismiss", Sync, "eventId:string"},
    {"meeting_invitation_snapshot", Sync, ""},
    {"meeting_invitation_window_ready", Sync, ""},
    {"minutes_abandon_audio", Async,
     "meetingId:string commandId:string revision:number settlementRevision:number"},
    {"minutes_abandon_meeting", Async, "meetingId:string revision:number commandId:string"},
    {"minutes_acquire_recording_lease", Async,
     "meetingId:string commandId:string clientInstanceId:string mode:string"},
    {"minutes_audio_upload_add_files", Async, "paths:string[]"},
    {"minutes_audio_upload_clear", Async, ""},
    {"minutes_audio_upload_confirm", Async, ""},
    {"minutes_audio_upload_refresh", Async, ""},
    {"minutes_audio_upload_remove", Async, "clientFileId:string"},
    {"minutes_audio_upload_retry", Async, "clientFileId:string"},
    {"minutes_audio_upload_run", Async, ""},
    {"minutes_audio_upload_snapshot", Async, ""},
    {"minutes_confirm_exit", Async, ""},
    {"minutes_connect_recording_pen", Async, "deviceId:string"},
    {"minutes_create_meeting", Async, "title:string commandId:string"},
    {"minutes_create_native_session", Async, "workspaceId:string workspacePlatform:string"},
    {"minutes_delete_meeting", Async, "meetingId:string revision:number commandId:string"},
    {"minutes_detail_event", Async, "kind:string"},
    {"minutes_discard_recording", Async, ""},
    {"minutes_disconnect_recording_pen", Async, ""},
    {"minutes_download_meeting_audio", Async,
     "meetingId:string dialogTitle:string defaultName:string downloadMode:string"},
    {"minutes_export_binary", Async, "bytes:number[] dialogTitle:string defaultName:string"},
    {"minutes_export_text", Async,
     "dialogTitle:string defaultName:string filterName:string extensions:string[] content:string"},
    {"minutes_generate_live_summary", Async,
     "meetingId:string round:number conversationId:string title:string background:string "
     "transcriptSegments:object[] speakerNames:object"},
    {"minutes_generate_meeting_insight", Async, "meetingId:string"},
    {"minutes_get_app_reminder_settings", Async, ""},
    {"minutes_get_meeting_detail", Async, "meetingId:string"},
    {"minutes_get_native_session", Async, ""},
    {"minutes_get_realtime_state", Async, ""},
    {"minutes_get_recording_pen_state", Async, ""},
    {"minutes_get_recording_state", Async, ""},
    {"minutes_ignore_app_reminder", Async, "bundleId:string"},
    {"minutes_list_meetings", Async,
     "cursor:string keyword:string status:string createdFrom:string createdTo:string"},
    {"minutes_list_microphone_devices", Async, ""},
    {"minutes_open_log_directory", Async, ""},
    {"minutes_pause_recording", Async, ""},
    {"minutes_prepare_meeting_audio", Async, "meetingId:string playbackMode:string"},
    {"minutes_preview_audio_truncation", Async,
     "meetingId:string revision:number settlementRevision:number"},
    {"minutes_probe_audio_sources", Async, ""},
    {"minutes_recorder_sync_cancel", Async, ""},
    {"minutes_recorder_sync_clear_restore_pending", Async, ""},
    {"minutes_recorder_sync_confirm", Async, "batchId:string"},
    {"minutes_recorder_sync_discard", Async, "batchId:string"},
    {"minutes_recorder_sync_download", Async, "request:object"},
    {"minutes_recorder_sync_list", Async, "deviceId:string"},
    {"minutes_recorder_sync_pending", Async, ""},
    {"minutes_recorder_sync_remove_file", Async, "batchId:string fileId:string"},
    {"minutes_recorder_sync_upload", Async, "batchId:string"},
    {"minutes_recover_pending_archives", Async, ""},
    {"minutes_regenerate_artifact", Async,
     "meetingId:string artifact:string revision:number artifactVersion:number"},
    {"minutes_regenerate_viewpoint_tree", Async,
     "meetingId:string revision:number artifactVersion:number"},
    {"minutes_resume_recording", Async, ""},
    {"minutes_retry_audio_settlement", Async,
     "meetingId:string commandId:string revision:number settlementRevision:number"},
    {"minutes_retry_projection", Async, "meetingId:string commandId:string"},
    {"minutes_retry_realtime", Async,
     "meetingId:string commandId:string clientInstanceId:string sessionEpoch:number"},
    {"minutes_retry_transcript", Async,
     "meetingId:string commandId:string revision:number source:string draftId:string fileId:string "
     "draftRevision:number"},
    {"minutes_save_meeting_snapshot", Async,
     "meetingId:string streamId:string sequence:number transcript:JsonValue liveSummary:JsonValue"},
    {"minutes_scan_recording_pens", Async, ""},
    {"minutes_set_app_reminder_settings", Async, "settings:object"},
    {"minutes_set_microphone_device", Async, "deviceId:string"},
    {"minutes_set_microphone_muted", Async, "muted:boolean"},
    {"minutes_set_system_audio_paused", Async, "paused:boolean"},
    {"minutes_share_meeting_summary", Async, "meetingId:string"},
    {"minutes_start_realtime_session", Async, "meetingId:string source:string"},
    {"minutes_start_recording", Async,
     "meetingId:string streamId:string allowMicrophoneOnly:boolean clientInstanceId:string "
     "sessionEpoch:number"},
    {"minutes_stop_meeting", Async,
     "meetingId:string revision:number streamId:string artifactSequence:number commandId:string"},
    {"minutes_stop_realtime_session", Async, ""},
    {"minutes_stop_recording", Async, ""},
    {"minutes_truncate_audio", Async,
     "meetingId:string commandId:string revision:number settlementRevision:number "
     "previewRevision:number previewHash:string"},
    {"minutes_update_meeting_action_item", Async,
     "meetingId:string actionItemId:string content:string owner:string"},
    {"minutes_update_meeting_context", Async,
     "meetingId:string revision:number title:string background:string"},
    {"minutes_update_speaker_overrides", Async,
     "meetingId:string revision:number speakerAnnotations:object segmentSpeakerNames:object"},
    {"minutes_upload_pending_archives", Async, "meetingId:string"},
    {"open_bridge_explorer_window", Async, "request:object"},
    {"open_code_view_window", Async, "payload:object"},
    {"open_event_source_window", Async, "request:object"},
    {"open_local_file", Async, "path:string"},
    {"open_media_preview_window", Async, "payload:object"},
    {"open_meeting_window", Async, "request:unknown"},
    {"open_minutes_detail_window", Async, "request:object"},
    {"open_minutes_window", Async, "request:object"},
    {"open_room_meeting_invitee_picker", Async, "request:object"},
    {"open_schedule_window", Async, "request:object"},
    {"open_settings_window", Async, "section:string"},
    {"open_task_board_window", Async, "request:object"},
    {"open_tool_call_detail_window", Async, "payload:object sessionId:string revision:number"},
    {"open_wexel_task_detail_window", Async, "request:object"},
    {"open_wexel_task_list_window", Async, "request:object"},
    {"room_agent_settings_get", Async, "provider:string roomId:string"},
    {"room_agent_settings_set", Async, "provider:string roomId:string enabled:boolean"},
    {"room_memory_get", Async, "provider:string roomId:string"},
    {"room_memory_item_delete", Async, "provider:string roomId:string itemId:string"},
    {"room_schedule_calendar", Async, "request:object"},
    {"room_schedule_cancel", Async, "request:object"},
    {"room_schedule_capabilities", Async, "request:object"},
    {"room_schedule_confirm_proposal", Async, "request:object"},
    {"room_schedule_dismiss_proposal", Async, "request:object"},
    {"room_schedule_get", Async, "request:object"},
    {"room_schedule_list", Async, "request:object"},
    {"room_schedule_occurrences", Async, "request:object"},
    {"room_schedule_pause", Async, "request:object"},
    {"room_schedule_proposal", Async, "request:object"},
    {"room_schedule_proposals", Async, "request:object"},
    {"room_schedule_request_cancel", Async, "requestId:string"},
    {"room_schedule_resume", Async, "request:object"},
    {"screen_capture_cancel", Async, "sessionId:string"},
    {"screen_capture_complete", Async, "payload:object"},
    {"screen_capture_cursor_position", Async, ""},
    {"screen_capture_open", Async, "hideMainWindow:boolean"},
    {"screen_capture_ready", Async, "sessionId:string"},
    {"send_meeting_invitation", Async, "request:object"},
    {"set_window_pin", Sync, "pinned:boolean"},
    {"settings_get_custom_homeserver", Async, ""},
    {"settings_get_custom_meeting_server", Async, ""},
    {"settings_get_custom_minutes_server", Async, ""},
    {"settings_get_dev_mode", Async, ""},
    {"settings_get_enter_for_newline", Async, ""},
    {"settings_get_language", Async, ""},
    {"settings_get_legacy_messenger_discovery", Async, ""},
    {"settings_get_message_notification_state", Async, ""},
    {"settings_get_show_agent_thread_stage_conclusions", Async, ""},
    {"settings_get_theme", Async, ""},
    {"settings_get_thread_layout_mode", Async, ""},
    {"settings_get_thread_list_mode", Async, ""},
    {"settings_get_workspace_group_auto_init", Async, ""},
    {"settings_open_system_notification_settings", Async, ""},
    {"settings_set_agent_message_notifications_enabled", Async, "enabled:boolean"},
    {"settings_set_custom_homeserver", Async, "enabled:boolean homeserver:string"},
    {"settings_set_custom_meeting_server", Async, "enabled:boolean server:string"},
    {"settings_set_custom_minutes_server", Async, "enabled:boolean server:string"},
    {"settings_set_dev_mode", Async, "enabled:boolean"},
    {"settings_set_enter_for_newline", Async, "enabled:boolean"},
    {"settings_set_language", Async, "language:string"},
    {"settings_set_legacy_messenger_discovery", Async, "enabled:boolean"},
    {"settings_set_message_notifications_enabled", Async, "enabled:boolean"},
    {"settings_set_show_agent_thread_stage_conclusions", Async, "enabled:boolean"},
    {"settings_set_theme", Async, "theme:string"},
    {"settings_set_thread_list_mode", Async, "mode:string"},
    {"settings_set_workspace_group_auto_init", Async, "enabled:boolean"},
    {"tovra_bot_connect", Async, "provider:string botId:string"},
    {"tovra_bots_list", Async, "provider:string"},
    {"update_apply", Async, "version:string"},
    {"update_check", Async, "manual:boolean"},
    {"update_desktop_unread", Sync, "count:number"},
    {"update_get_state", Async, ""},
    {"update_list_test_versions", Async, ""},
    {"update_set_auto_check", Async, "enabled:boolean"},
    {"update_tool_call_detail_window", Async, "payload:object"},
    {"update_tray_badge", Async, "count:number syncStatus:string"},
    {"wexel_bot_connect", Async, "provider:string botId:string"},
    {"wexel_bots_list", Async, "provider:string"},
    {"wexel_conversation_locations", Async, "provider:string conversationIds:string[]"},
    {"wexel_task_conversation_links_batch", Async,
     "provider:string workspaceId:string taskItemIds:string[] roomId:string sourceType:string "
     "sourceId:string tunnelId:string"},
    {"wexel_tasks_get_comments", Async,
     "provider:string workspaceId:string taskRef:string page:number pageSize:number roomId:string "
     "sourceType:string sourceId:string tunnelId:string"},
    {"wexel_tasks_get_conversations", Async,
     "provider:string workspaceId:string taskId:string roomId:string sourceType:string "
     "sourceId:string tunnelId:string"},
    {"wexel_tasks_get_detail", Async,
     "provider:string workspaceId:string taskRef:string roomId:string sourceType:string "
     "sourceId:string tunnelId:string"},
    {"wexel_tasks_list", Async,
     "provider:string workspaceId:string keyword:string phase:string page:number pageSize:number "
     "roomId:string sourceType:string sourceId:string tunnelId:string"},
    {"window_pin_state", Sync, ""},
    {"workspace_rename", Async,
     "provider:string workspaceId:string name:string sourceType:string sourceId:string "
     "tunnelId:string"},
    {"workspace_set_visibility", Async,
     "provider:string workspaceId:string visibility:string sourceType:string sourceId:string "
     "tunnelId:string"},
}};

// The argument keys of `spec` in order, each with its JSON type (empty where none is declared).
template <class Visit>
constexpr void for_each_typed_arg(const CommandSpec& spec, Visit&& visit) {
  // A view of the part not yet parsed. Only this local view shrinks; the entry itself is const and
  // stays as it was, so the same spec can be walked any number of times.
  std::string_view rest = spec.args;
  // An empty args string skips the loop, so the visitor is never called for a command without
  // arguments. The same test ends the walk when the string finishes with a space, since nothing
  // remains after the last separator is removed. A leading or doubled space is not skipped,
  // though: it yields an empty piece and a visit with an empty key, which is why keys are
  // separated by exactly one space.
  while (!rest.empty()) {
    // For "path:string maxBytes:number" the first pass finds the space at 11. On the second pass
    // rest is "maxBytes:number", there is no space, and end is npos, which marks the last
    // argument.
    std::size_t end = rest.find(' ');
    // substr clamps the length to what is left, so an end of npos takes the whole remainder and
    // the last argument needs no case of its own. With end at 11 in the example, arg is
    // "path:string".
    std::string_view arg = rest.substr(0, end);
    // The first colon splits key from type, so a key cannot contain one, while any further colon
    // would stay in the type. In "path:string" it is at 4, giving "path" and "string"; in
    // "families:string[]" it is at 8 and the type keeps its brackets, which are not interpreted
    // here.
    std::size_t colon = arg.find(':');
    // No colon means the key has no declared type, as with the arguments of matrix_remove_account,
    // "accountId localOnly". This case has to be split off first, because npos + 1 wraps to 0 and
    // the other branch would then pass the whole key as its own type.
    if (colon == std::string_view::npos) {
      // The empty view tells the visitor that no type was declared. It is default-constructed, so
      // its data() is null, and a visitor should test empty() or the length and not read through
      // the pointer.
      visit(arg, std::string_view());
    } else {
      // Both pieces are slices of the entry's text and are not null-terminated at their ends:
      // data() of the key "path" runs on into ":string maxBytes:number". Pass them on with their
      // lengths. The visitor is called once per argument as an lvalue and its return value is
      // ignored, so it cannot stop the walk early; find_arg keeps a flag for that reason. A key
      // followed by a bare colon would arrive with an empty type, just like a key with no colon.
      visit(arg.substr(0, colon), arg.substr(colon + 1));
    }
    // Must come before the prefix is removed: with end at npos, end + 1 wraps to 0, nothing would
    // be removed, and the loop would visit the last argument forever.
    if (end == std::string_view::npos) break;
    // Drops the argument together with the space after it. In the example 12 characters go,
    // leaving "maxBytes:number". Since end is the index of a space that was found, end + 1 is at
    // most the length of rest, as remove_prefix requires.
    rest.remove_prefix(end + 1);
  }
}

// The argument keys of `spec` in order.
template <class Visit>
constexpr void for_each_arg(const CommandSpec& spec, Visit&& visit) {
  // Wraps the caller's visitor in a lambda that drops the type, so keys come in the same order and
  // by the same splitting rules as in the typed walk. Capturing by reference is enough because the
  // walk finishes before this function returns; the lambda is not kept. A visitor for this
  // function takes one string_view, while one for the typed walk takes two.
  for_each_typed_arg(spec, [&](std::string_view key, std::string_view) { visit(key); });
}

// The contract's entry for `name`, or null; kCommands is sorted by name.
constexpr const CommandSpec* find_command(std::string_view name) {
  // A lower-bound search over the half-open range [lo, hi). Entries before lo are known to sort
  // below name, and entries from hi onward are known not to, so when the two meet, lo is the first
  // entry not less than name. Starting hi at size(), not at the last index, lets the search report
  // that every entry is smaller.
  std::size_t lo = 0, hi = kCommands.size();
  // Each pass at least halves the range, so 358 entries need at most 9 name comparisons. For
  // "app_get_info", at index 5, the midpoints are 179, 89, 44, 22, 11, 5, 2 and 4, after which lo
  // and hi are both 5.
  while (lo < hi) {
    // Computing the midpoint as an offset from lo avoids forming lo + hi, which could wrap for
    // very large ranges. The division rounds down, so mid is always below hi and is a valid index:
    // lo 3 and hi 5 give 4.
    std::size_t mid = lo + (hi - lo) / 2;
    // string_view compares character by character and is case-sensitive, and a name that is a
    // prefix of another sorts first, so matrix_get_room comes before matrix_get_room_members. The
    // table has to be ordered by this same comparison. Equality is not tested here but once, after
    // the loop.
    if (kCommands[mid].name < name) {
      // The entry at mid is smaller than name and cannot be the answer, so it is left out. The + 1
      // is also what guarantees progress: with lo 4 and hi 5, mid is 4, and setting lo to mid
      // would repeat the same step without end.
      lo = mid + 1;
    } else {
      // The entry at mid may itself be the match, so it stays a candidate as the new upper end.
      // Here hi must not become mid - 1: that could discard the match, and at mid 0 it would wrap
      // around to a huge index.
      hi = mid;
    }
  }
  // The bounds test has to come first: a name that sorts after the whole table leaves lo at 358,
  // one past the last entry. The equality test then rejects names that are merely near an entry;
  // "app_quit" stops at app_restart and gives null, and an empty name stops at index 0 and gives
  // null too. A non-null result points into the static table, so the caller may keep it and must
  // not free it.
  return lo < kCommands.size() && kCommands[lo].name == name ? &kCommands[lo] : nullptr;
}

// Whether `key` is one of the argument keys of `spec`, and its declared JSON type (empty when
// none is declared).
struct ArgEntry {
  // Test this before reading the type, because an empty type has two meanings. For
  // matrix_switch_account, "accountId" gives found with an empty type, as the key exists without a
  // declared one, while an unknown key gives not found, also with an empty type.
  bool found = false;
  // A view into the text of the spec that was searched, so it is valid for as long as that text
  // is. It holds everything after the colon unchanged, such as "string[]" or "object".
  std::string_view type;
};
// A linear scan through the argument string on each call, with nothing cached; the lists are
// short. It takes an entry, not a command name, so the pointer from find_command must be checked
// for null before it is dereferenced for this call.
constexpr ArgEntry find_arg(const CommandSpec& spec, std::string_view key) {
  // Starts as not found with an empty type, which is what the caller gets when no key matches or
  // when the command has no arguments and the lambda never runs.
  ArgEntry entry;
  // The entry is captured by reference because the visitor's return value is discarded, so writing
  // to this local is how the result gets out of the walk.
  for_each_typed_arg(spec, [&](std::string_view k, std::string_view type) {
    // Keys are compared whole and case-sensitively, so "room" does not match "roomId". The walk
    // cannot be cut short and goes on after a hit, so the found flag makes the first match win if
    // a key were listed twice. For "path:string maxBytes:number" and the key "maxBytes", the first
    // visit changes nothing and the second stores true and "number".
    if (!entry.found && k == key) entry = ArgEntry{true, type};
  });
  // Returned by value, and the whole path is constexpr, so a lookup on a table entry can also be
  // evaluated at compile time, for instance inside a static_assert.
  return entry;
}

}  // namespace app::ipc::contract
