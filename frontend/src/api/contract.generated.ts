// Generated from the back end's contract (app/include/app/ipc/contract.hpp, the event
// catalogue and the core's error kinds) by tools/contract. Do not edit: regenerate with
//   cmake --build build --target update_contract

export interface CommandInfo {
  /** Runs on the back end's main thread instead of as a task. */
  readonly sync: boolean;
  readonly args: readonly string[];
}

/** Every command of the back end, with its kind and the keys of its argument object. */
export const kBackendCommands = {
  agent_effort_setting_set: { sync: false, args: ['provider', 'botId', 'scope', 'roomId', 'effort'] },
  agent_effort_settings_get: { sync: false, args: ['provider', 'botId', 'roomId'] },
  agent_model_setting_set: { sync: false, args: ['provider', 'botId', 'scope', 'roomId', 'workspaceId', 'model', 'runtimeType'] },
  agent_model_settings_get: { sync: false, args: ['provider', 'botId', 'roomId', 'workspaceId'] },
  agent_models_get: { sync: false, args: ['provider', 'botId', 'roomId', 'workspaceId'] },
  app_get_info: { sync: false, args: [] },
  app_installed_font_families: { sync: false, args: ['families'] },
  app_log_crash: { sync: true, args: ['report'] },
  app_log_frontend: { sync: true, args: ['level', 'message'] },
  app_open_log_directory: { sync: true, args: [] },
  app_restart: { sync: true, args: [] },
  bridge_execution_environment_clear: { sync: false, args: ['provider', 'workspaceId', 'roomId'] },
  bridge_execution_environment_get: { sync: false, args: ['provider', 'workspaceId', 'roomId'] },
  bridge_execution_environment_set: { sync: false, args: ['provider', 'workspaceId', 'roomId', 'executionEnvironmentId'] },
  bridge_explorer_cancel_upload: { sync: true, args: ['uploadId'] },
  bridge_explorer_describe_local_files: { sync: false, args: ['paths'] },
  bridge_explorer_download_external_file: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId', 'binary', 'maxBytes'] },
  bridge_explorer_download_file: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId', 'binary', 'maxBytes'] },
  bridge_explorer_get_content: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_get_external_file_content: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_get_external_file_metadata: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_get_git_status: { sync: false, args: ['provider', 'workspaceId', 'path', 'refreshToken', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_get_metadata: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_get_settings: { sync: false, args: ['provider', 'workspaceId', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_list_files: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_open_html_preview: { sync: false, args: ['request'] },
  bridge_explorer_preview_file: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId', 'binary', 'maxBytes'] },
  bridge_explorer_release_local_files: { sync: true, args: ['selectionIds'] },
  bridge_explorer_save_file: { sync: false, args: ['provider', 'workspaceId', 'path', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId', 'reveal', 'temporary'] },
  bridge_explorer_search_files: { sync: false, args: ['provider', 'workspaceId', 'keyword', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_explorer_upload_file: { sync: false, args: ['request'] },
  bridge_explorer_write_content: { sync: false, args: ['provider', 'workspaceId', 'path', 'content', 'expectedRevision', 'roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] },
  bridge_tasks_get_detail: { sync: false, args: ['provider', 'workspaceId', 'slug', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  bridge_tasks_get_stats: { sync: false, args: ['provider', 'workspaceId', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  bridge_tasks_list: { sync: false, args: ['provider', 'workspaceId', 'filters', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  bridge_workspace_assistant_invite: { sync: false, args: ['provider', 'roomId', 'workspaceId', 'sender'] },
  bridge_workspace_assistants_ensure: { sync: false, args: ['provider', 'workspaceId', 'botIds'] },
  bridge_workspace_assistants_list: { sync: false, args: ['provider', 'workspaceId'] },
  bridge_workspace_browser_origin: { sync: false, args: ['provider'] },
  bridge_workspace_categories_list: { sync: false, args: ['provider', 'permissionFilter', 'keyword', 'sourceType'] },
  bridge_workspace_members_provision: { sync: false, args: ['provider', 'workspaceId'] },
  bridge_workspaces_list: { sync: false, args: ['provider', 'permissionFilter', 'keyword', 'page', 'pageSize', 'includeCreatedBy', 'category', 'uncategorized', 'sourceType'] },
  cancel_meeting_invitee_selection: { sync: true, args: [] },
  client_agent_create: { sync: false, args: ['provider'] },
  client_agent_delete: { sync: false, args: ['provider', 'tunnelId'] },
  client_agent_workspace_create: { sync: false, args: ['provider', 'tunnelId', 'name', 'path'] },
  client_agent_workspace_delete: { sync: false, args: ['provider', 'tunnelId', 'workspaceId'] },
  client_agents_list: { sync: false, args: ['provider'] },
  clipboard_has_content: { sync: false, args: [] },
  complete_active_meeting_invitee_selection: { sync: true, args: ['operationId', 'invitees'] },
  complete_media_preview_close: { sync: true, args: [] },
  complete_meeting_invitee_selection: { sync: true, args: ['invitees'] },
  detect_local_file_app: { sync: false, args: ['extension'] },
  dingtalk_binding_delete: { sync: false, args: ['provider'] },
  dingtalk_binding_poll: { sync: false, args: ['provider', 'sessionId'] },
  dingtalk_binding_start: { sync: false, args: ['provider'] },
  dingtalk_status: { sync: false, args: ['provider'] },
  edit_clipboard: { sync: true, args: ['action'] },
  focus_main_window: { sync: false, args: [] },
  get_tool_call_detail_snapshot: { sync: false, args: ['sessionId'] },
  hosted_workspace_create: { sync: false, args: ['provider', 'name', 'repositoryUrls', 'imageProfile', 'requestId'] },
  hosted_workspace_create_cancel: { sync: true, args: ['requestId'] },
  hosted_workspace_delete: { sync: false, args: ['provider', 'workspaceId', 'sourceType', 'sourceId'] },
  hosted_workspace_permanent_delete: { sync: false, args: ['provider', 'workspaceId', 'sourceType', 'sourceId'] },
  hosted_workspace_preparation_complete: { sync: false, args: ['provider', 'preparationId', 'requestId'] },
  hosted_workspace_preparation_discard: { sync: false, args: ['provider', 'preparationId'] },
  hosted_workspace_restore: { sync: false, args: ['provider', 'workspaceId', 'sourceType', 'sourceId'] },
  managed_workspaces_list: { sync: false, args: ['provider'] },
  matrix_accept_room_invitation: { sync: false, args: ['roomId'] },
  matrix_add_recent_emoji: { sync: false, args: ['emoji'] },
  matrix_cancel_oidc_login: { sync: true, args: [] },
  matrix_cancel_upstream_reauthorization: { sync: false, args: ['ticket'] },
  matrix_close_focused_timeline: { sync: false, args: ['roomId', 'focusId'] },
  matrix_close_upstream_reauthorization_window: { sync: false, args: [] },
  matrix_complete_oidc_login: { sync: false, args: ['callbackUrl'] },
  matrix_create_direct_chat_by_localpart: { sync: false, args: ['localpart'] },
  matrix_create_focused_timeline: { sync: false, args: ['roomId', 'targetEventId', 'contextEvents', 'requestId'] },
  matrix_create_group_room: { sync: false, args: ['request'] },
  matrix_create_key_backup: { sync: false, args: [] },
  matrix_delete_failed_timeline_message: { sync: false, args: ['roomId', 'threadRootEventId', 'itemId'] },
  matrix_discover_homeserver: { sync: false, args: ['homeserver'] },
  matrix_dissolve_room: { sync: false, args: ['roomId'] },
  matrix_download_message_media: { sync: false, args: ['request'] },
  matrix_download_message_thumbnail: { sync: false, args: ['request'] },
  matrix_edit_text_message: { sync: false, args: ['roomId', 'eventId', 'threadRootEventId', 'content'] },
  matrix_forward_messages: { sync: false, args: ['request'] },
  matrix_get_account_data: { sync: false, args: [] },
  matrix_get_archived_threads: { sync: false, args: [] },
  matrix_get_auto_accept_contact_invites: { sync: true, args: [] },
  matrix_get_diff_detail: { sync: false, args: ['bridgeId', 'diffPath'] },
  matrix_get_effective_meeting_config: { sync: true, args: ['advertised'] },
  matrix_get_event_source: { sync: false, args: ['roomId', 'eventId', 'mergedEventIds'] },
  matrix_get_feature_hint_read_state: { sync: false, args: ['featureId'] },
  matrix_get_focused_timeline_snapshot: { sync: false, args: ['roomId', 'focusId'] },
  matrix_get_key_backup_state: { sync: false, args: [] },
  matrix_get_login_devices: { sync: false, args: [] },
  matrix_get_login_state: { sync: false, args: [] },
  matrix_get_meeting_minutes: { sync: false, args: ['meetingOrigin', 'meetingId'] },
  matrix_get_meeting_minutes_status: { sync: false, args: ['meetingOrigin', 'meetingId'] },
  matrix_get_meeting_records: { sync: false, args: ['meetingOrigin', 'historyCursor'] },
  matrix_get_organization_context: { sync: false, args: [] },
  matrix_get_pinned_rooms: { sync: false, args: [] },
  matrix_get_reasoning_detail: { sync: false, args: ['bridgeId', 'reasoningPath'] },
  matrix_get_recent_emojis: { sync: false, args: [] },
  matrix_get_room: { sync: false, args: ['roomId'] },
  matrix_get_room_capabilities: { sync: false, args: ['roomId'] },
  matrix_get_room_members: { sync: false, args: ['roomId'] },
  matrix_get_room_state_data: { sync: false, args: ['roomId'] },
  matrix_get_room_threads: { sync: false, args: ['roomId', 'filter'] },
  matrix_get_room_timeline: { sync: false, args: ['roomId', 'limit'] },
  matrix_get_room_timeline_snapshot: { sync: false, args: ['roomId', 'limit'] },
  matrix_get_saved_phrases: { sync: false, args: [] },
  matrix_get_signed_out_by_user: { sync: true, args: [] },
  matrix_get_starred_threads: { sync: false, args: [] },
  matrix_get_tamsi_config: { sync: false, args: [] },
  matrix_get_thread_summary: { sync: true, args: ['roomId', 'threadRootEventId'] },
  matrix_get_thread_timeline: { sync: false, args: ['roomId', 'threadRootEventId', 'limit'] },
  matrix_get_thread_timeline_snapshot: { sync: false, args: ['roomId', 'threadRootEventId', 'limit'] },
  matrix_get_upstream_reauthorization_status: { sync: false, args: ['ticket'] },
  matrix_get_upstream_session_status: { sync: false, args: [] },
  matrix_ignore_room_invitation: { sync: false, args: ['roomId'] },
  matrix_invite_room_users: { sync: false, args: ['request'] },
  matrix_keep_alive_upstream_session: { sync: false, args: [] },
  matrix_leave_room: { sync: false, args: ['roomId'] },
  matrix_list_accounts: { sync: true, args: [] },
  matrix_list_contact_candidates: { sync: false, args: [] },
  matrix_list_contact_candidates_snapshot: { sync: false, args: [] },
  matrix_list_organizations: { sync: false, args: [] },
  matrix_list_rooms: { sync: false, args: [] },
  matrix_list_shared_room_users: { sync: false, args: ['userIds'] },
  matrix_load_archived_thread_summaries: { sync: false, args: ['roomId', 'threadRootEventIds'] },
  matrix_load_more_room_threads: { sync: false, args: ['roomId', 'filter'] },
  matrix_load_starred_thread_summaries: { sync: false, args: ['roomId', 'threadRootEventIds'] },
  matrix_load_thread_summaries: { sync: false, args: ['roomId', 'threadRootEventIds'] },
  matrix_logout: { sync: false, args: [] },
  matrix_logout_device: { sync: false, args: ['deviceId'] },
  matrix_mark_feature_hint_read: { sync: false, args: ['featureId'] },
  matrix_mark_room_and_threads_read: { sync: false, args: ['roomId'] },
  matrix_mark_room_timeline_read: { sync: false, args: ['roomId'] },
  matrix_mark_thread_timeline_read: { sync: false, args: ['roomId', 'threadRootEventId'] },
  matrix_open_upstream_reauthorization_window: { sync: false, args: ['authorizeUrl', 'allowedOrigins'] },
  matrix_paginate_focused_timeline: { sync: false, args: ['roomId', 'focusId', 'direction', 'limit'] },
  matrix_paginate_room_timeline: { sync: false, args: ['roomId', 'direction', 'limit'] },
  matrix_paginate_thread_timeline: { sync: false, args: ['roomId', 'threadRootEventId', 'direction', 'limit'] },
  matrix_preview_room_dissolve: { sync: false, args: ['roomId'] },
  matrix_record_saved_phrase: { sync: false, args: ['phrase'] },
  matrix_redact_timeline_message: { sync: false, args: ['roomId', 'eventId'] },
  matrix_refresh_contact_avatars: { sync: false, args: ['userIds'] },
  matrix_refresh_user_avatar: { sync: false, args: ['userId'] },
  matrix_reject_room_invitation: { sync: false, args: ['roomId'] },
  matrix_remove_account: { sync: false, args: ['accountId', 'localOnly'] },
  matrix_remove_logged_out_account: { sync: false, args: [] },
  matrix_remove_room_member: { sync: false, args: ['request'] },
  matrix_remove_saved_phrase: { sync: false, args: ['phrase'] },
  matrix_resolve_cached_search_media: { sync: false, args: ['request'] },
  matrix_restore_key_backup: { sync: false, args: ['recoveryKey'] },
  matrix_restore_session: { sync: false, args: [] },
  matrix_retry_meeting_minutes: { sync: false, args: ['meetingOrigin', 'meetingId'] },
  matrix_retry_timeline_message: { sync: false, args: ['roomId', 'itemId'] },
  matrix_search_room_messages: { sync: false, args: ['request'] },
  matrix_send_ask_user_answer_message: { sync: false, args: ['roomId', 'content'] },
  matrix_send_card_receipt_message: { sync: false, args: ['roomId', 'content'] },
  matrix_send_file_message: { sync: false, args: ['roomId', 'content'] },
  matrix_send_image_message: { sync: false, args: ['roomId', 'content'] },
  matrix_send_text_message: { sync: false, args: ['roomId', 'content'] },
  matrix_send_thread_ask_user_answer_message: { sync: false, args: ['roomId', 'threadRootEventId', 'content'] },
  matrix_send_thread_card_receipt_message: { sync: false, args: ['roomId', 'threadRootEventId', 'content'] },
  matrix_send_thread_file_message: { sync: false, args: ['roomId', 'threadRootEventId', 'content'] },
  matrix_send_thread_image_message: { sync: false, args: ['roomId', 'threadRootEventId', 'content'] },
  matrix_send_thread_text_message: { sync: false, args: ['roomId', 'threadRootEventId', 'content'] },
  matrix_send_thread_tool_approval_message: { sync: false, args: ['roomId', 'threadRootEventId', 'content'] },
  matrix_send_tool_approval_message: { sync: false, args: ['roomId', 'content'] },
  matrix_set_archived_threads: { sync: false, args: ['content'] },
  matrix_set_auto_accept_contact_invites: { sync: false, args: ['enabled'] },
  matrix_set_avatar: { sync: false, args: ['avatar'] },
  matrix_set_display_name: { sync: false, args: ['displayName'] },
  matrix_set_pinned_rooms: { sync: false, args: ['content'] },
  matrix_set_room_avatar: { sync: false, args: ['roomId', 'avatar'] },
  matrix_set_room_bridge_workspace: { sync: false, args: ['request'] },
  matrix_set_room_muted: { sync: false, args: ['roomId', 'muted'] },
  matrix_set_room_name: { sync: false, args: ['roomId', 'name'] },
  matrix_set_starred_threads: { sync: false, args: ['content'] },
  matrix_set_thread_topic: { sync: false, args: ['roomId', 'threadRootEventId', 'topic'] },
  matrix_start_direct_chat: { sync: false, args: ['request'] },
  matrix_start_direct_chat_by_localpart: { sync: false, args: ['localpart'] },
  matrix_start_oidc_login: { sync: false, args: ['homeserver', 'newAccount'] },
  matrix_start_upstream_reauthorization: { sync: false, args: [] },
  matrix_switch_account: { sync: false, args: ['accountId'] },
  matrix_switch_organization: { sync: false, args: ['organizationId'] },
  matrix_sync_meeting_minutes: { sync: false, args: ['meetingOrigin', 'meetingId', 'workspaceId'] },
  matrix_toggle_timeline_reaction: { sync: false, args: ['roomId', 'threadRootEventId', 'eventId', 'key'] },
  matrix_update_room_member_role: { sync: false, args: ['request'] },
  matrix_wait_for_contact_candidates: { sync: false, args: ['since', 'timeoutMs'] },
  media_read_file_bytes: { sync: false, args: ['path', 'maxBytes'] },
  media_read_text_file: { sync: false, args: ['path'] },
  media_reveal_in_folder: { sync: false, args: ['path'] },
  meeting_invitation_dismiss: { sync: true, args: ['eventId'] },
  meeting_invitation_snapshot: { sync: true, args: [] },
  meeting_invitation_window_ready: { sync: true, args: [] },
  minutes_abandon_audio: { sync: false, args: ['meetingId', 'commandId', 'revision', 'settlementRevision'] },
  minutes_abandon_meeting: { sync: false, args: ['meetingId', 'revision', 'commandId'] },
  minutes_acquire_recording_lease: { sync: false, args: ['meetingId', 'commandId', 'clientInstanceId', 'mode'] },
  minutes_audio_upload_add_files: { sync: false, args: ['paths'] },
  minutes_audio_upload_clear: { sync: false, args: [] },
  minutes_audio_upload_confirm: { sync: false, args: [] },
  minutes_audio_upload_refresh: { sync: false, args: [] },
  minutes_audio_upload_remove: { sync: false, args: ['clientFileId'] },
  minutes_audio_upload_retry: { sync: false, args: ['clientFileId'] },
  minutes_audio_upload_run: { sync: false, args: [] },
  minutes_audio_upload_snapshot: { sync: false, args: [] },
  minutes_confirm_exit: { sync: false, args: [] },
  minutes_connect_recording_pen: { sync: false, args: ['deviceId'] },
  minutes_create_meeting: { sync: false, args: ['title', 'commandId'] },
  minutes_create_native_session: { sync: false, args: ['workspaceId', 'workspacePlatform'] },
  minutes_delete_meeting: { sync: false, args: ['meetingId', 'revision', 'commandId'] },
  minutes_detail_event: { sync: false, args: ['kind'] },
  minutes_discard_recording: { sync: false, args: [] },
  minutes_disconnect_recording_pen: { sync: false, args: [] },
  minutes_download_meeting_audio: { sync: false, args: ['meetingId', 'dialogTitle', 'defaultName', 'downloadMode'] },
  minutes_export_binary: { sync: false, args: ['bytes', 'dialogTitle', 'defaultName'] },
  minutes_export_text: { sync: false, args: ['dialogTitle', 'defaultName', 'filterName', 'extensions', 'content'] },
  minutes_generate_live_summary: { sync: false, args: ['meetingId', 'round', 'conversationId', 'title', 'background', 'transcriptSegments', 'speakerNames'] },
  minutes_generate_meeting_insight: { sync: false, args: ['meetingId'] },
  minutes_get_app_reminder_settings: { sync: false, args: [] },
  minutes_get_meeting_detail: { sync: false, args: ['meetingId'] },
  minutes_get_native_session: { sync: false, args: [] },
  minutes_get_realtime_state: { sync: false, args: [] },
  minutes_get_recording_pen_state: { sync: false, args: [] },
  minutes_get_recording_state: { sync: false, args: [] },
  minutes_ignore_app_reminder: { sync: false, args: ['bundleId'] },
  minutes_list_meetings: { sync: false, args: ['cursor', 'keyword', 'status', 'createdFrom', 'createdTo'] },
  minutes_list_microphone_devices: { sync: false, args: [] },
  minutes_open_log_directory: { sync: false, args: [] },
  minutes_pause_recording: { sync: false, args: [] },
  minutes_prepare_meeting_audio: { sync: false, args: ['meetingId', 'playbackMode'] },
  minutes_preview_audio_truncation: { sync: false, args: ['meetingId', 'revision', 'settlementRevision'] },
  minutes_probe_audio_sources: { sync: false, args: [] },
  minutes_recorder_sync_cancel: { sync: false, args: [] },
  minutes_recorder_sync_clear_restore_pending: { sync: false, args: [] },
  minutes_recorder_sync_confirm: { sync: false, args: ['batchId'] },
  minutes_recorder_sync_discard: { sync: false, args: ['batchId'] },
  minutes_recorder_sync_download: { sync: false, args: ['request'] },
  minutes_recorder_sync_list: { sync: false, args: ['deviceId'] },
  minutes_recorder_sync_pending: { sync: false, args: [] },
  minutes_recorder_sync_remove_file: { sync: false, args: ['batchId', 'fileId'] },
  minutes_recorder_sync_upload: { sync: false, args: ['batchId'] },
  minutes_recover_pending_archives: { sync: false, args: [] },
  minutes_regenerate_artifact: { sync: false, args: ['meetingId', 'artifact', 'revision', 'artifactVersion'] },
  minutes_regenerate_viewpoint_tree: { sync: false, args: ['meetingId', 'revision', 'artifactVersion'] },
  minutes_resume_recording: { sync: false, args: [] },
  minutes_retry_audio_settlement: { sync: false, args: ['meetingId', 'commandId', 'revision', 'settlementRevision'] },
  minutes_retry_projection: { sync: false, args: ['meetingId', 'commandId'] },
  minutes_retry_realtime: { sync: false, args: ['meetingId', 'commandId', 'clientInstanceId', 'sessionEpoch'] },
  minutes_retry_transcript: { sync: false, args: ['meetingId', 'commandId', 'revision', 'source', 'draftId', 'fileId', 'draftRevision'] },
  minutes_save_meeting_snapshot: { sync: false, args: ['meetingId', 'streamId', 'sequence', 'transcript', 'liveSummary'] },
  minutes_scan_recording_pens: { sync: false, args: [] },
  minutes_set_app_reminder_settings: { sync: false, args: ['settings'] },
  minutes_set_microphone_device: { sync: false, args: ['deviceId'] },
  minutes_set_microphone_muted: { sync: false, args: ['muted'] },
  minutes_set_system_audio_paused: { sync: false, args: ['paused'] },
  minutes_share_meeting_summary: { sync: false, args: ['meetingId'] },
  minutes_start_realtime_session: { sync: false, args: ['meetingId', 'source'] },
  minutes_start_recording: { sync: false, args: ['meetingId', 'streamId', 'allowMicrophoneOnly', 'clientInstanceId', 'sessionEpoch'] },
  minutes_stop_meeting: { sync: false, args: ['meetingId', 'revision', 'streamId', 'artifactSequence', 'commandId'] },
  minutes_stop_realtime_session: { sync: false, args: [] },
  minutes_stop_recording: { sync: false, args: [] },
  minutes_truncate_audio: { sync: false, args: ['meetingId', 'commandId', 'revision', 'settlementRevision', 'previewRevision', 'previewHash'] },
  minutes_update_meeting_action_item: { sync: false, args: ['meetingId', 'actionItemId', 'content', 'owner'] },
  minutes_update_meeting_context: { sync: false, args: ['meetingId', 'revision', 'title', 'background'] },
  minutes_update_speaker_overrides: { sync: false, args: ['meetingId', 'revision', 'speakerAnnotations', 'segmentSpeakerNames'] },
  minutes_upload_pending_archives: { sync: false, args: ['meetingId'] },
  open_bridge_explorer_window: { sync: false, args: ['request'] },
  open_code_view_window: { sync: false, args: ['payload'] },
  open_event_source_window: { sync: false, args: ['request'] },
  open_local_file: { sync: false, args: ['path'] },
  open_media_preview_window: { sync: false, args: ['payload'] },
  open_meeting_window: { sync: false, args: ['request'] },
  open_minutes_detail_window: { sync: false, args: ['request'] },
  open_minutes_window: { sync: false, args: ['request'] },
  open_room_meeting_invitee_picker: { sync: false, args: ['request'] },
  open_schedule_window: { sync: false, args: ['request'] },
  open_settings_window: { sync: false, args: ['section'] },
  open_task_board_window: { sync: false, args: ['request'] },
  open_tool_call_detail_window: { sync: false, args: ['payload', 'sessionId', 'revision'] },
  open_wexel_task_detail_window: { sync: false, args: ['request'] },
  open_wexel_task_list_window: { sync: false, args: ['request'] },
  room_agent_settings_get: { sync: false, args: ['provider', 'roomId'] },
  room_agent_settings_set: { sync: false, args: ['provider', 'roomId', 'enabled'] },
  room_memory_get: { sync: false, args: ['provider', 'roomId'] },
  room_memory_item_delete: { sync: false, args: ['provider', 'roomId', 'itemId'] },
  room_schedule_calendar: { sync: false, args: ['request'] },
  room_schedule_cancel: { sync: false, args: ['request'] },
  room_schedule_capabilities: { sync: false, args: ['request'] },
  room_schedule_confirm_proposal: { sync: false, args: ['request'] },
  room_schedule_dismiss_proposal: { sync: false, args: ['request'] },
  room_schedule_get: { sync: false, args: ['request'] },
  room_schedule_list: { sync: false, args: ['request'] },
  room_schedule_occurrences: { sync: false, args: ['request'] },
  room_schedule_pause: { sync: false, args: ['request'] },
  room_schedule_proposal: { sync: false, args: ['request'] },
  room_schedule_proposals: { sync: false, args: ['request'] },
  room_schedule_request_cancel: { sync: false, args: ['requestId'] },
  room_schedule_resume: { sync: false, args: ['request'] },
  screen_capture_cancel: { sync: false, args: ['sessionId'] },
  screen_capture_complete: { sync: false, args: ['payload'] },
  screen_capture_cursor_position: { sync: false, args: [] },
  screen_capture_open: { sync: false, args: ['hideMainWindow'] },
  screen_capture_ready: { sync: false, args: ['sessionId'] },
  send_meeting_invitation: { sync: false, args: ['request'] },
  set_window_pin: { sync: true, args: ['pinned'] },
  settings_get_custom_homeserver: { sync: false, args: [] },
  settings_get_custom_meeting_server: { sync: false, args: [] },
  settings_get_custom_minutes_server: { sync: false, args: [] },
  settings_get_dev_mode: { sync: false, args: [] },
  settings_get_enter_for_newline: { sync: false, args: [] },
  settings_get_language: { sync: false, args: [] },
  settings_get_legacy_messenger_discovery: { sync: false, args: [] },
  settings_get_message_notification_state: { sync: false, args: [] },
  settings_get_show_agent_thread_stage_conclusions: { sync: false, args: [] },
  settings_get_theme: { sync: false, args: [] },
  settings_get_thread_layout_mode: { sync: false, args: [] },
  settings_get_thread_list_mode: { sync: false, args: [] },
  settings_get_workspace_group_auto_init: { sync: false, args: [] },
  settings_open_system_notification_settings: { sync: false, args: [] },
  settings_set_agent_message_notifications_enabled: { sync: false, args: ['enabled'] },
  settings_set_custom_homeserver: { sync: false, args: ['enabled', 'homeserver'] },
  settings_set_custom_meeting_server: { sync: false, args: ['enabled', 'server'] },
  settings_set_custom_minutes_server: { sync: false, args: ['enabled', 'server'] },
  settings_set_dev_mode: { sync: false, args: ['enabled'] },
  settings_set_enter_for_newline: { sync: false, args: ['enabled'] },
  settings_set_language: { sync: false, args: ['language'] },
  settings_set_legacy_messenger_discovery: { sync: false, args: ['enabled'] },
  settings_set_message_notifications_enabled: { sync: false, args: ['enabled'] },
  settings_set_show_agent_thread_stage_conclusions: { sync: false, args: ['enabled'] },
  settings_set_theme: { sync: false, args: ['theme'] },
  settings_set_thread_list_mode: { sync: false, args: ['mode'] },
  settings_set_workspace_group_auto_init: { sync: false, args: ['enabled'] },
  tovra_bot_connect: { sync: false, args: ['provider', 'botId'] },
  tovra_bots_list: { sync: false, args: ['provider'] },
  update_apply: { sync: false, args: ['version'] },
  update_check: { sync: false, args: ['manual'] },
  update_desktop_unread: { sync: true, args: ['count'] },
  update_get_state: { sync: false, args: [] },
  update_list_test_versions: { sync: false, args: [] },
  update_set_auto_check: { sync: false, args: ['enabled'] },
  update_tool_call_detail_window: { sync: false, args: ['payload'] },
  update_tray_badge: { sync: false, args: ['count', 'syncStatus'] },
  wexel_bot_connect: { sync: false, args: ['provider', 'botId'] },
  wexel_bots_list: { sync: false, args: ['provider'] },
  wexel_conversation_locations: { sync: false, args: ['provider', 'conversationIds'] },
  wexel_task_conversation_links_batch: { sync: false, args: ['provider', 'workspaceId', 'taskItemIds', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  wexel_tasks_get_comments: { sync: false, args: ['provider', 'workspaceId', 'taskRef', 'page', 'pageSize', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  wexel_tasks_get_conversations: { sync: false, args: ['provider', 'workspaceId', 'taskId', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  wexel_tasks_get_detail: { sync: false, args: ['provider', 'workspaceId', 'taskRef', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  wexel_tasks_list: { sync: false, args: ['provider', 'workspaceId', 'keyword', 'phase', 'page', 'pageSize', 'roomId', 'sourceType', 'sourceId', 'tunnelId'] },
  window_pin_state: { sync: true, args: [] },
  workspace_rename: { sync: false, args: ['provider', 'workspaceId', 'name', 'sourceType', 'sourceId', 'tunnelId'] },
  workspace_set_visibility: { sync: false, args: ['provider', 'workspaceId', 'visibility', 'sourceType', 'sourceId', 'tunnelId'] },
} as const satisfies Record<string, CommandInfo>;

export type CommandName = keyof typeof kBackendCommands;

/** The JSON type of each argument key, where the back end's reader declares it. */
export interface CommandArgTypes {
  agent_effort_setting_set: { provider: string; botId: string; scope: AgentSettingScope; roomId: string | null; effort: AgentEffortLevel | null };
  agent_effort_settings_get: { provider: string; botId: string; roomId: string | null };
  agent_model_setting_set: { provider: string; botId: string; scope: AgentSettingScope; roomId: string | null; workspaceId: string | null; model: string | null; runtimeType: AgentRuntimeType | null };
  agent_model_settings_get: { provider: string; botId: string; roomId: string | null; workspaceId: string | null };
  agent_models_get: { provider: string; botId: string; roomId: string | null; workspaceId: string | null };
  app_get_info: { [key: string]: never };
  app_installed_font_families: { families: readonly string[] };
  app_log_crash: { report: FrontendCrashReportInput };
  app_log_frontend: { level: string; message: string };
  app_open_log_directory: { [key: string]: never };
  app_restart: { [key: string]: never };
  bridge_execution_environment_clear: { provider: string; workspaceId: string; roomId: string };
  bridge_execution_environment_get: { provider: string; workspaceId: string; roomId: string };
  bridge_execution_environment_set: { provider: string; workspaceId: string; roomId: string; executionEnvironmentId: string };
  bridge_explorer_cancel_upload: { uploadId: string };
  bridge_explorer_describe_local_files: { paths: readonly string[] };
  bridge_explorer_download_external_file: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null; binary: boolean | null; maxBytes: number | null };
  bridge_explorer_download_file: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null; binary: boolean | null; maxBytes: number | null };
  bridge_explorer_get_content: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_get_external_file_content: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_get_external_file_metadata: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_get_git_status: { provider: string; workspaceId: string; path: string; refreshToken: string | null; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_get_metadata: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_get_settings: { provider: string; workspaceId: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_list_files: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_open_html_preview: { request: OpenHtmlPreviewRequestInput };
  bridge_explorer_preview_file: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null; binary: boolean | null; maxBytes: number | null };
  bridge_explorer_release_local_files: { selectionIds: readonly string[] };
  bridge_explorer_save_file: { provider: string; workspaceId: string; path: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null; reveal: boolean | null; temporary: boolean | null };
  bridge_explorer_search_files: { provider: string; workspaceId: string; keyword: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_explorer_upload_file: { request: BridgeExplorerUploadRequestInput };
  bridge_explorer_write_content: { provider: string; workspaceId: string; path: string; content: string; expectedRevision: string; roomId: string | null; conversationId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null; source: string | null; executionEnvironmentId: string | null };
  bridge_tasks_get_detail: { provider: string; workspaceId: string; slug: string; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  bridge_tasks_get_stats: { provider: string; workspaceId: string; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  bridge_tasks_list: { provider: string; workspaceId: string; filters: TaskListFilterDtoInput; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  bridge_workspace_assistant_invite: { provider: string; roomId: string; workspaceId: string; sender: string };
  bridge_workspace_assistants_ensure: { provider: string; workspaceId: string; botIds: readonly string[] | null };
  bridge_workspace_assistants_list: { provider: string; workspaceId: string };
  bridge_workspace_browser_origin: { provider: string };
  bridge_workspace_categories_list: { provider: string; permissionFilter: WorkspacePermissionFilter | null; keyword: string | null; sourceType: string | null };
  bridge_workspace_members_provision: { provider: string; workspaceId: string };
  bridge_workspaces_list: { provider: string; permissionFilter: WorkspacePermissionFilter | null; keyword: string | null; page: number | null; pageSize: number | null; includeCreatedBy: boolean | null; category: string | null; uncategorized: boolean | null; sourceType: string | null };
  cancel_meeting_invitee_selection: { [key: string]: never };
  client_agent_create: { provider: string };
  client_agent_delete: { provider: string; tunnelId: string };
  client_agent_workspace_create: { provider: string; tunnelId: string; name: string; path: string };
  client_agent_workspace_delete: { provider: string; tunnelId: string; workspaceId: string };
  client_agents_list: { provider: string };
  clipboard_has_content: { [key: string]: never };
  complete_active_meeting_invitee_selection: { operationId: string; invitees: readonly MeetingInviteeSelectionInput[] };
  complete_media_preview_close: { [key: string]: never };
  complete_meeting_invitee_selection: { invitees: readonly MeetingInviteeSelectionInput[] };
  detect_local_file_app: { extension: string };
  dingtalk_binding_delete: { provider: string };
  dingtalk_binding_poll: { provider: string; sessionId: string };
  dingtalk_binding_start: { provider: string };
  dingtalk_status: { provider: string };
  edit_clipboard: { action: string };
  focus_main_window: { [key: string]: never };
  get_tool_call_detail_snapshot: { sessionId: string };
  hosted_workspace_create: { provider: string; name: string; repositoryUrls: readonly string[]; imageProfile: HostedWorkspaceImageProfile; requestId: string };
  hosted_workspace_create_cancel: { requestId: string };
  hosted_workspace_delete: { provider: string; workspaceId: string; sourceType: string | null; sourceId: string | null };
  hosted_workspace_permanent_delete: { provider: string; workspaceId: string; sourceType: string | null; sourceId: string | null };
  hosted_workspace_preparation_complete: { provider: string; preparationId: string; requestId: string };
  hosted_workspace_preparation_discard: { provider: string; preparationId: string };
  hosted_workspace_restore: { provider: string; workspaceId: string; sourceType: string | null; sourceId: string | null };
  managed_workspaces_list: { provider: string };
  matrix_accept_room_invitation: { roomId: string };
  matrix_add_recent_emoji: { emoji: string };
  matrix_cancel_oidc_login: { [key: string]: never };
  matrix_cancel_upstream_reauthorization: { ticket: string };
  matrix_close_focused_timeline: { roomId: string; focusId: number };
  matrix_close_upstream_reauthorization_window: { [key: string]: never };
  matrix_complete_oidc_login: { callbackUrl: string };
  matrix_create_direct_chat_by_localpart: { localpart: string };
  matrix_create_focused_timeline: { roomId: string; targetEventId: string; contextEvents: number; requestId: number };
  matrix_create_group_room: { request: CreateGroupRoomRequestInput };
  matrix_create_key_backup: { [key: string]: never };
  matrix_delete_failed_timeline_message: { roomId: string; threadRootEventId: string | null; itemId: string };
  matrix_discover_homeserver: { homeserver: string };
  matrix_dissolve_room: { roomId: string };
  matrix_download_message_media: { request: DownloadMessageMediaRequestInput };
  matrix_download_message_thumbnail: { request: DownloadMessageThumbnailRequestInput };
  matrix_edit_text_message: { roomId: string; eventId: string; threadRootEventId: string | null; content: TextMessageContentDtoInput };
  matrix_forward_messages: { request: ForwardMessagesRequestInput };
  matrix_get_account_data: { [key: string]: never };
  matrix_get_archived_threads: { [key: string]: never };
  matrix_get_auto_accept_contact_invites: { [key: string]: never };
  matrix_get_diff_detail: { bridgeId: string; diffPath: string };
  matrix_get_effective_meeting_config: { advertised: AdvertisedMeetingConfigInput | null };
  matrix_get_event_source: { roomId: string; eventId: string; mergedEventIds: readonly string[] };
  matrix_get_feature_hint_read_state: { featureId: string };
  matrix_get_focused_timeline_snapshot: { roomId: string; focusId: number };
  matrix_get_key_backup_state: { [key: string]: never };
  matrix_get_login_devices: { [key: string]: never };
  matrix_get_login_state: { [key: string]: never };
  matrix_get_meeting_minutes: { meetingOrigin: string; meetingId: string };
  matrix_get_meeting_minutes_status: { meetingOrigin: string; meetingId: string };
  matrix_get_meeting_records: { meetingOrigin: string; historyCursor: string | null };
  matrix_get_organization_context: { [key: string]: never };
  matrix_get_pinned_rooms: { [key: string]: never };
  matrix_get_reasoning_detail: { bridgeId: string; reasoningPath: string };
  matrix_get_recent_emojis: { [key: string]: never };
  matrix_get_room: { roomId: string };
  matrix_get_room_capabilities: { roomId: string };
  matrix_get_room_members: { roomId: string };
  matrix_get_room_state_data: { roomId: string };
  matrix_get_room_threads: { roomId: string; filter: ThreadListFilter };
  matrix_get_room_timeline: { roomId: string; limit: number | null };
  matrix_get_room_timeline_snapshot: { roomId: string; limit: number | null };
  matrix_get_saved_phrases: { [key: string]: never };
  matrix_get_signed_out_by_user: { [key: string]: never };
  matrix_get_starred_threads: { [key: string]: never };
  matrix_get_tamsi_config: { [key: string]: never };
  matrix_get_thread_summary: { roomId: string; threadRootEventId: string };
  matrix_get_thread_timeline: { roomId: string; threadRootEventId: string; limit: number | null };
  matrix_get_thread_timeline_snapshot: { roomId: string; threadRootEventId: string; limit: number | null };
  matrix_get_upstream_reauthorization_status: { ticket: string };
  matrix_get_upstream_session_status: { [key: string]: never };
  matrix_ignore_room_invitation: { roomId: string };
  matrix_invite_room_users: { request: InviteRoomUsersRequestInput };
  matrix_keep_alive_upstream_session: { [key: string]: never };
  matrix_leave_room: { roomId: string };
  matrix_list_accounts: { [key: string]: never };
  matrix_list_contact_candidates: { [key: string]: never };
  matrix_list_contact_candidates_snapshot: { [key: string]: never };
  matrix_list_organizations: { [key: string]: never };
  matrix_list_rooms: { [key: string]: never };
  matrix_list_shared_room_users: { userIds: readonly string[] };
  matrix_load_archived_thread_summaries: { roomId: string; threadRootEventIds: readonly string[] };
  matrix_load_more_room_threads: { roomId: string; filter: ThreadListFilter };
  matrix_load_starred_thread_summaries: { roomId: string; threadRootEventIds: readonly string[] };
  matrix_load_thread_summaries: { roomId: string; threadRootEventIds: readonly string[] };
  matrix_logout: { [key: string]: never };
  matrix_logout_device: { deviceId: string };
  matrix_mark_feature_hint_read: { featureId: string };
  matrix_mark_room_and_threads_read: { roomId: string };
  matrix_mark_room_timeline_read: { roomId: string };
  matrix_mark_thread_timeline_read: { roomId: string; threadRootEventId: string };
  matrix_open_upstream_reauthorization_window: { authorizeUrl: string; allowedOrigins: readonly string[] };
  matrix_paginate_focused_timeline: { roomId: string; focusId: number; direction: PaginationDirection; limit: number };
  matrix_paginate_room_timeline: { roomId: string; direction: PaginationDirection; limit: number };
  matrix_paginate_thread_timeline: { roomId: string; threadRootEventId: string; direction: PaginationDirection; limit: number };
  matrix_preview_room_dissolve: { roomId: string };
  matrix_record_saved_phrase: { phrase: SavedPhraseDtoInput };
  matrix_redact_timeline_message: { roomId: string; eventId: string };
  matrix_refresh_contact_avatars: { userIds: readonly string[] | null };
  matrix_refresh_user_avatar: { userId: string };
  matrix_reject_room_invitation: { roomId: string };
  matrix_remove_account: { accountId: string; localOnly: boolean };
  matrix_remove_logged_out_account: { [key: string]: never };
  matrix_remove_room_member: { request: MemberRemovalRequestInput };
  matrix_remove_saved_phrase: { phrase: SavedPhraseDtoInput };
  matrix_resolve_cached_search_media: { request: CachedSearchMediaRequestInput };
  matrix_restore_key_backup: { recoveryKey: string };
  matrix_restore_session: { [key: string]: never };
  matrix_retry_meeting_minutes: { meetingOrigin: string; meetingId: string };
  matrix_retry_timeline_message: { roomId: string; itemId: string };
  matrix_search_room_messages: { request: RoomMessageSearchRequestInput };
  matrix_send_ask_user_answer_message: { roomId: string; content: AskUserAnswerMessageContentDtoInput };
  matrix_send_card_receipt_message: { roomId: string; content: CardReceiptMessageContentDtoInput };
  matrix_send_file_message: { roomId: string; content: FileMessageContentDtoInput };
  matrix_send_image_message: { roomId: string; content: ImageMessageContentDtoInput };
  matrix_send_text_message: { roomId: string; content: TextMessageContentDtoInput };
  matrix_send_thread_ask_user_answer_message: { roomId: string; threadRootEventId: string; content: AskUserAnswerMessageContentDtoInput };
  matrix_send_thread_card_receipt_message: { roomId: string; threadRootEventId: string; content: CardReceiptMessageContentDtoInput };
  matrix_send_thread_file_message: { roomId: string; threadRootEventId: string; content: FileMessageContentDtoInput };
  matrix_send_thread_image_message: { roomId: string; threadRootEventId: string; content: ImageMessageContentDtoInput };
  matrix_send_thread_text_message: { roomId: string; threadRootEventId: string; content: TextMessageContentDtoInput };
  matrix_send_thread_tool_approval_message: { roomId: string; threadRootEventId: string; content: ToolApprovalMessageContentDtoInput };
  matrix_send_tool_approval_message: { roomId: string; content: ToolApprovalMessageContentDtoInput };
  matrix_set_archived_threads: { content: ArchivedThreadsContentInput };
  matrix_set_auto_accept_contact_invites: { enabled: boolean };
  matrix_set_avatar: { avatar: AvatarUploadDtoInput };
  matrix_set_display_name: { displayName: string | null };
  matrix_set_pinned_rooms: { content: PinnedRoomsContentInput };
  matrix_set_room_avatar: { roomId: string; avatar: AvatarUploadDtoInput };
  matrix_set_room_bridge_workspace: { request: SetRoomBridgeWorkspaceRequestInput };
  matrix_set_room_muted: { roomId: string; muted: boolean };
  matrix_set_room_name: { roomId: string; name: string };
  matrix_set_starred_threads: { content: StarredThreadsContentInput };
  matrix_set_thread_topic: { roomId: string; threadRootEventId: string; topic: string };
  matrix_start_direct_chat: { request: StartDirectChatRequestInput };
  matrix_start_direct_chat_by_localpart: { localpart: string };
  matrix_start_oidc_login: { homeserver: string; newAccount: boolean };
  matrix_start_upstream_reauthorization: { [key: string]: never };
  matrix_switch_account: { accountId: string };
  matrix_switch_organization: { organizationId: string };
  matrix_sync_meeting_minutes: { meetingOrigin: string; meetingId: string; workspaceId: string };
  matrix_toggle_timeline_reaction: { roomId: string; threadRootEventId: string | null; eventId: string; key: string };
  matrix_update_room_member_role: { request: MemberRoleRequestInput };
  matrix_wait_for_contact_candidates: { since: string | null; timeoutMs: number | null };
  media_read_file_bytes: { path: string; maxBytes: number | null };
  media_read_text_file: { path: string };
  media_reveal_in_folder: { path: string };
  meeting_invitation_dismiss: { eventId: string };
  meeting_invitation_snapshot: { [key: string]: never };
  meeting_invitation_window_ready: { [key: string]: never };
  minutes_abandon_audio: { meetingId: string; commandId: string; revision: number; settlementRevision: number };
  minutes_abandon_meeting: { meetingId: string; revision: number; commandId: string | null };
  minutes_acquire_recording_lease: { meetingId: string; commandId: string; clientInstanceId: string; mode: string };
  minutes_audio_upload_add_files: { paths: readonly string[] };
  minutes_audio_upload_clear: { [key: string]: never };
  minutes_audio_upload_confirm: { [key: string]: never };
  minutes_audio_upload_refresh: { [key: string]: never };
  minutes_audio_upload_remove: { clientFileId: string };
  minutes_audio_upload_retry: { clientFileId: string };
  minutes_audio_upload_run: { [key: string]: never };
  minutes_audio_upload_snapshot: { [key: string]: never };
  minutes_confirm_exit: { [key: string]: never };
  minutes_connect_recording_pen: { deviceId: string };
  minutes_create_meeting: { title: string | null; commandId: string | null };
  minutes_create_native_session: { workspaceId: string; workspacePlatform: string };
  minutes_delete_meeting: { meetingId: string; revision: number; commandId: string | null };
  minutes_detail_event: { kind: string };
  minutes_discard_recording: { [key: string]: never };
  minutes_disconnect_recording_pen: { [key: string]: never };
  minutes_download_meeting_audio: { meetingId: string; dialogTitle: string; defaultName: string; downloadMode: string };
  minutes_export_binary: { bytes: readonly number[]; dialogTitle: string; defaultName: string };
  minutes_export_text: { dialogTitle: string; defaultName: string; filterName: string; extensions: readonly string[]; content: string };
  minutes_generate_live_summary: { meetingId: string; round: number; conversationId: string | null; title: string | null; background: string | null; transcriptSegments: readonly RealtimeTranscriptSegmentInput[]; speakerNames: Readonly<Record<string, string>> };
  minutes_generate_meeting_insight: { meetingId: string };
  minutes_get_app_reminder_settings: { [key: string]: never };
  minutes_get_meeting_detail: { meetingId: string };
  minutes_get_native_session: { [key: string]: never };
  minutes_get_realtime_state: { [key: string]: never };
  minutes_get_recording_pen_state: { [key: string]: never };
  minutes_get_recording_state: { [key: string]: never };
  minutes_ignore_app_reminder: { bundleId: string };
  minutes_list_meetings: { cursor: string | null; keyword: string | null; status: string | null; createdFrom: string | null; createdTo: string | null };
  minutes_list_microphone_devices: { [key: string]: never };
  minutes_open_log_directory: { [key: string]: never };
  minutes_pause_recording: { [key: string]: never };
  minutes_prepare_meeting_audio: { meetingId: string; playbackMode: string };
  minutes_preview_audio_truncation: { meetingId: string; revision: number; settlementRevision: number };
  minutes_probe_audio_sources: { [key: string]: never };
  minutes_recorder_sync_cancel: { [key: string]: never };
  minutes_recorder_sync_clear_restore_pending: { [key: string]: never };
  minutes_recorder_sync_confirm: { batchId: string };
  minutes_recorder_sync_discard: { batchId: string };
  minutes_recorder_sync_download: { request: RecorderSyncRunRequestInput };
  minutes_recorder_sync_list: { deviceId: string };
  minutes_recorder_sync_pending: { [key: string]: never };
  minutes_recorder_sync_remove_file: { batchId: string; fileId: string };
  minutes_recorder_sync_upload: { batchId: string };
  minutes_recover_pending_archives: { [key: string]: never };
  minutes_regenerate_artifact: { meetingId: string; artifact: string; revision: number; artifactVersion: number };
  minutes_regenerate_viewpoint_tree: { meetingId: string; revision: number; artifactVersion: number };
  minutes_resume_recording: { [key: string]: never };
  minutes_retry_audio_settlement: { meetingId: string; commandId: string; revision: number; settlementRevision: number };
  minutes_retry_projection: { meetingId: string; commandId: string };
  minutes_retry_realtime: { meetingId: string; commandId: string; clientInstanceId: string; sessionEpoch: number };
  minutes_retry_transcript: { meetingId: string; commandId: string; revision: number; source: string; draftId: string | null; fileId: string | null; draftRevision: number | null };
  minutes_save_meeting_snapshot: { meetingId: string; streamId: string; sequence: number; transcript: JsonValue; liveSummary: JsonValue };
  minutes_scan_recording_pens: { [key: string]: never };
  minutes_set_app_reminder_settings: { settings: MeetingAppReminderSettingsInput };
  minutes_set_microphone_device: { deviceId: string };
  minutes_set_microphone_muted: { muted: boolean };
  minutes_set_system_audio_paused: { paused: boolean };
  minutes_share_meeting_summary: { meetingId: string };
  minutes_start_realtime_session: { meetingId: string; source: string | null };
  minutes_start_recording: { meetingId: string; streamId: string; allowMicrophoneOnly: boolean; clientInstanceId: string | null; sessionEpoch: number | null };
  minutes_stop_meeting: { meetingId: string; revision: number; streamId: string | null; artifactSequence: number | null; commandId: string | null };
  minutes_stop_realtime_session: { [key: string]: never };
  minutes_stop_recording: { [key: string]: never };
  minutes_truncate_audio: { meetingId: string; commandId: string; revision: number; settlementRevision: number; previewRevision: number; previewHash: string };
  minutes_update_meeting_action_item: { meetingId: string; actionItemId: string; content: string; owner: string | null };
  minutes_update_meeting_context: { meetingId: string; revision: number; title: string | null; background: string | null };
  minutes_update_speaker_overrides: { meetingId: string; revision: number; speakerAnnotations: Readonly<Record<string, string>> | null; segmentSpeakerNames: Readonly<Record<string, string>> | null };
  minutes_upload_pending_archives: { meetingId: string };
  open_bridge_explorer_window: { request: OpenBridgeExplorerWindowRequestInput };
  open_code_view_window: { payload: CodeViewPayloadInput };
  open_event_source_window: { request: EventSourceWindowRequestInput };
  open_local_file: { path: string };
  open_media_preview_window: { payload: MediaPreviewPayloadInput };
  open_meeting_window: { request: OpenMeetingWindowRequestInput };
  open_minutes_detail_window: { request: OpenMinutesDetailRequestInput };
  open_minutes_window: { request: OpenMinutesWindowRequestInput | null };
  open_room_meeting_invitee_picker: { request: RoomMeetingPickerRequestInput };
  open_schedule_window: { request: OpenScheduleWindowRequestInput };
  open_settings_window: { section: string | null };
  open_task_board_window: { request: OpenTaskBoardWindowRequestInput };
  open_tool_call_detail_window: { payload: ToolCallDetailPayloadInput; sessionId: string | null; revision: number | null };
  open_wexel_task_detail_window: { request: OpenWexelTaskDetailWindowRequestInput };
  open_wexel_task_list_window: { request: OpenWexelTaskListWindowRequestInput };
  room_agent_settings_get: { provider: string; roomId: string };
  room_agent_settings_set: { provider: string; roomId: string; enabled: boolean };
  room_memory_get: { provider: string; roomId: string };
  room_memory_item_delete: { provider: string; roomId: string; itemId: string };
  room_schedule_calendar: { request: CalendarQueryRoomRequestInput };
  room_schedule_cancel: { request: RoomScheduleActionRequestInput };
  room_schedule_capabilities: { request: RoomScheduleResourceRequestInput };
  room_schedule_confirm_proposal: { request: RoomScheduleConfirmProposalRequestInput };
  room_schedule_dismiss_proposal: { request: RoomScheduleConfirmProposalRequestInput };
  room_schedule_get: { request: RoomScheduleResourceRequestInput };
  room_schedule_list: { request: ScheduleListQueryRoomRequestInput };
  room_schedule_occurrences: { request: OccurrenceQueryRoomRequestInput };
  room_schedule_pause: { request: RoomScheduleActionRequestInput };
  room_schedule_proposal: { request: RoomScheduleResourceRequestInput };
  room_schedule_proposals: { request: RoomScheduleIntentListRequestInput };
  room_schedule_request_cancel: { requestId: string };
  room_schedule_resume: { request: RoomScheduleActionRequestInput };
  screen_capture_cancel: { sessionId: string };
  screen_capture_complete: { payload: ScreenCapturePayloadInput };
  screen_capture_cursor_position: { [key: string]: never };
  screen_capture_open: { hideMainWindow: boolean | null };
  screen_capture_ready: { sessionId: string };
  send_meeting_invitation: { request: SendMeetingInvitationRequestInput };
  set_window_pin: { pinned: boolean };
  settings_get_custom_homeserver: { [key: string]: never };
  settings_get_custom_meeting_server: { [key: string]: never };
  settings_get_custom_minutes_server: { [key: string]: never };
  settings_get_dev_mode: { [key: string]: never };
  settings_get_enter_for_newline: { [key: string]: never };
  settings_get_language: { [key: string]: never };
  settings_get_legacy_messenger_discovery: { [key: string]: never };
  settings_get_message_notification_state: { [key: string]: never };
  settings_get_show_agent_thread_stage_conclusions: { [key: string]: never };
  settings_get_theme: { [key: string]: never };
  settings_get_thread_layout_mode: { [key: string]: never };
  settings_get_thread_list_mode: { [key: string]: never };
  settings_get_workspace_group_auto_init: { [key: string]: never };
  settings_open_system_notification_settings: { [key: string]: never };
  settings_set_agent_message_notifications_enabled: { enabled: boolean };
  settings_set_custom_homeserver: { enabled: boolean; homeserver: string };
  settings_set_custom_meeting_server: { enabled: boolean; server: string };
  settings_set_custom_minutes_server: { enabled: boolean; server: string };
  settings_set_dev_mode: { enabled: boolean };
  settings_set_enter_for_newline: { enabled: boolean };
  settings_set_language: { language: string };
  settings_set_legacy_messenger_discovery: { enabled: boolean };
  settings_set_message_notifications_enabled: { enabled: boolean };
  settings_set_show_agent_thread_stage_conclusions: { enabled: boolean };
  settings_set_theme: { theme: string };
  settings_set_thread_list_mode: { mode: string };
  settings_set_workspace_group_auto_init: { enabled: boolean };
  tovra_bot_connect: { provider: string; botId: string };
  tovra_bots_list: { provider: string };
  update_apply: { version: string | null };
  update_check: { manual: boolean | null };
  update_desktop_unread: { count: number };
  update_get_state: { [key: string]: never };
  update_list_test_versions: { [key: string]: never };
  update_set_auto_check: { enabled: boolean };
  update_tool_call_detail_window: { payload: ToolCallDetailPayloadInput };
  update_tray_badge: { count: number; syncStatus: string | null };
  wexel_bot_connect: { provider: string; botId: string };
  wexel_bots_list: { provider: string };
  wexel_conversation_locations: { provider: string; conversationIds: readonly string[] };
  wexel_task_conversation_links_batch: { provider: string; workspaceId: string; taskItemIds: readonly string[]; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  wexel_tasks_get_comments: { provider: string; workspaceId: string; taskRef: string; page: number | null; pageSize: number | null; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  wexel_tasks_get_conversations: { provider: string; workspaceId: string; taskId: string; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  wexel_tasks_get_detail: { provider: string; workspaceId: string; taskRef: string; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  wexel_tasks_list: { provider: string; workspaceId: string; keyword: string | null; phase: string | null; page: number | null; pageSize: number | null; roomId: string | null; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  window_pin_state: { [key: string]: never };
  workspace_rename: { provider: string; workspaceId: string; name: string; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
  workspace_set_visibility: { provider: string; workspaceId: string; visibility: WorkspaceVisibility; sourceType: string | null; sourceId: string | null; tunnelId: string | null };
}

/** The value each command answers with (`unknown` where it is not typed yet). */
export interface CommandResultTypes {
  agent_effort_setting_set: AgentEffortSettings;
  agent_effort_settings_get: AgentEffortSettings;
  agent_model_setting_set: AgentModelSettingsDto;
  agent_model_settings_get: AgentModelSettingsDto;
  agent_models_get: AgentModels;
  app_get_info: AppInfo;
  app_installed_font_families: readonly string[];
  app_log_crash: null;
  app_log_frontend: null;
  app_open_log_directory: string;
  app_restart: null;
  bridge_execution_environment_clear: null;
  bridge_execution_environment_get: ExecutionEnvironmentSettingsDto;
  bridge_execution_environment_set: SetExecutionEnvironmentResponseDto;
  bridge_explorer_cancel_upload: null;
  bridge_explorer_describe_local_files: readonly ExplorerLocalFileDescription[];
  bridge_explorer_download_external_file: ExplorerTransferAnswer;
  bridge_explorer_download_file: ExplorerTransferAnswer;
  bridge_explorer_get_content: string;
  bridge_explorer_get_external_file_content: string;
  bridge_explorer_get_external_file_metadata: BridgeExplorerMetadataDto;
  bridge_explorer_get_git_status: BridgeExplorerGitStatusDto;
  bridge_explorer_get_metadata: BridgeExplorerMetadataDto;
  bridge_explorer_get_settings: ExplorerSettings;
  bridge_explorer_list_files: BridgeExplorerListingDto;
  bridge_explorer_open_html_preview: null;
  bridge_explorer_preview_file: ExplorerTransferAnswer;
  bridge_explorer_release_local_files: null;
  bridge_explorer_save_file: string;
  bridge_explorer_search_files: BridgeExplorerListingDto;
  bridge_explorer_upload_file: BridgeWorkspaceUploadResult;
  bridge_explorer_write_content: BridgeExplorerWriteContentDto;
  bridge_tasks_get_detail: TaskDetailDto;
  bridge_tasks_get_stats: TaskStatsDto;
  bridge_tasks_list: TaskListResponseDto;
  bridge_workspace_assistant_invite: WorkspaceAssistantInviteResponseDto;
  bridge_workspace_assistants_ensure: WorkspaceAssistantEnsureResponseDto;
  bridge_workspace_assistants_list: WorkspaceAssistantListResponseDto;
  bridge_workspace_browser_origin: WorkspaceBrowserOrigin;
  bridge_workspace_categories_list: BridgeWorkspaceCategoryListDto;
  bridge_workspace_members_provision: WorkspaceMembersProvisionDto;
  bridge_workspaces_list: BridgeWorkspaceListDto;
  cancel_meeting_invitee_selection: null;
  client_agent_create: CreatedClientAgent;
  client_agent_delete: null;
  client_agent_workspace_create: WorkspaceResponseDto;
  client_agent_workspace_delete: null;
  client_agents_list: ClientAgentListDto;
  clipboard_has_content: boolean;
  complete_active_meeting_invitee_selection: null;
  complete_media_preview_close: null;
  complete_meeting_invitee_selection: null;
  detect_local_file_app: string | null;
  dingtalk_binding_delete: null;
  dingtalk_binding_poll: DingtalkPollResponseDto;
  dingtalk_binding_start: DingtalkDeviceAuthorizationDto;
  dingtalk_status: DingtalkStatusResponseDto;
  edit_clipboard: boolean;
  focus_main_window: null;
  get_tool_call_detail_snapshot: ToolCallDetailPayload | null;
  hosted_workspace_create: CreateHostedWorkspaceResponseDto;
  hosted_workspace_create_cancel: boolean;
  hosted_workspace_delete: null;
  hosted_workspace_permanent_delete: null;
  hosted_workspace_preparation_complete: CreateHostedWorkspaceResponseDto;
  hosted_workspace_preparation_discard: null;
  hosted_workspace_restore: null;
  managed_workspaces_list: ManagedWorkspaceListDto;
  matrix_accept_room_invitation: null;
  matrix_add_recent_emoji: null;
  matrix_cancel_oidc_login: null;
  matrix_cancel_upstream_reauthorization: null;
  matrix_close_focused_timeline: null;
  matrix_close_upstream_reauthorization_window: null;
  matrix_complete_oidc_login: LoginStateDto;
  matrix_create_direct_chat_by_localpart: string;
  matrix_create_focused_timeline: FocusedTimelineSnapshotDto;
  matrix_create_group_room: string;
  matrix_create_key_backup: CreatedKeyBackup;
  matrix_delete_failed_timeline_message: null;
  matrix_discover_homeserver: DiscoveredHomeserver;
  matrix_dissolve_room: RoomDissolveOutcome;
  matrix_download_message_media: string;
  matrix_download_message_thumbnail: string;
  matrix_edit_text_message: string;
  matrix_forward_messages: readonly ForwardTargetResult[];
  matrix_get_account_data: readonly JsonValue[];
  matrix_get_archived_threads: ArchivedThreadsContent;
  matrix_get_auto_accept_contact_invites: boolean;
  matrix_get_diff_detail: JsonValue;
  matrix_get_effective_meeting_config: EffectiveMeetingConfig;
  matrix_get_event_source: EventSourceResult;
  matrix_get_feature_hint_read_state: FeatureHintReadState | null;
  matrix_get_focused_timeline_snapshot: FocusedTimelineSnapshotDto;
  matrix_get_key_backup_state: KeyBackupState;
  matrix_get_login_devices: readonly LoginDevice[];
  matrix_get_login_state: LoginStateDto;
  matrix_get_meeting_minutes: JsonValue;
  matrix_get_meeting_minutes_status: JsonValue;
  matrix_get_meeting_records: JsonValue;
  matrix_get_organization_context: OrganizationContext;
  matrix_get_pinned_rooms: PinnedRoomsContent;
  matrix_get_reasoning_detail: ReasoningDetailResponse;
  matrix_get_recent_emojis: readonly string[];
  matrix_get_room: RoomSummary | null;
  matrix_get_room_capabilities: RoomCapabilities;
  matrix_get_room_members: readonly RoomMember[];
  matrix_get_room_state_data: readonly JsonValue[];
  matrix_get_room_threads: ThreadListAnswer;
  matrix_get_room_timeline: readonly TimelineMessage[];
  matrix_get_room_timeline_snapshot: TimelineSnapshotDto;
  matrix_get_saved_phrases: readonly SavedPhraseDto[];
  matrix_get_signed_out_by_user: boolean;
  matrix_get_starred_threads: StarredThreadsContent;
  matrix_get_tamsi_config: TamsiConfig;
  matrix_get_thread_summary: RoomThreadSummary | null;
  matrix_get_thread_timeline: readonly TimelineMessage[];
  matrix_get_thread_timeline_snapshot: TimelineSnapshotDto;
  matrix_get_upstream_reauthorization_status: UpstreamReauthorizationStatus;
  matrix_get_upstream_session_status: UpstreamSessionStatus;
  matrix_ignore_room_invitation: null;
  matrix_invite_room_users: null;
  matrix_keep_alive_upstream_session: null;
  matrix_leave_room: null;
  matrix_list_accounts: readonly AccountListEntry[];
  matrix_list_contact_candidates: readonly ContactCandidatePage[];
  matrix_list_contact_candidates_snapshot: ContactsSnapshotPage;
  matrix_list_organizations: OrganizationSelection;
  matrix_list_rooms: RoomListAnswer;
  matrix_list_shared_room_users: readonly string[];
  matrix_load_archived_thread_summaries: readonly RoomThreadSummary[];
  matrix_load_more_room_threads: null;
  matrix_load_starred_thread_summaries: readonly RoomThreadSummary[];
  matrix_load_thread_summaries: readonly RoomThreadSummary[];
  matrix_logout: null;
  matrix_logout_device: null;
  matrix_mark_feature_hint_read: FeatureHintReadState;
  matrix_mark_room_and_threads_read: boolean;
  matrix_mark_room_timeline_read: boolean;
  matrix_mark_thread_timeline_read: boolean;
  matrix_open_upstream_reauthorization_window: null;
  matrix_paginate_focused_timeline: FocusedTimelineSnapshotDto;
  matrix_paginate_room_timeline: null;
  matrix_paginate_thread_timeline: null;
  matrix_preview_room_dissolve: RoomDissolvePreview;
  matrix_record_saved_phrase: readonly SavedPhraseDto[];
  matrix_redact_timeline_message: null;
  matrix_refresh_contact_avatars: ContactsSnapshotPage;
  matrix_refresh_user_avatar: string | null;
  matrix_reject_room_invitation: null;
  matrix_remove_account: null;
  matrix_remove_logged_out_account: LoginStateDto;
  matrix_remove_room_member: null;
  matrix_remove_saved_phrase: readonly SavedPhraseDto[];
  matrix_resolve_cached_search_media: readonly (string | null)[];
  matrix_restore_key_backup: RestoredKeyBackup;
  matrix_restore_session: LoginStateDto;
  matrix_retry_meeting_minutes: JsonValue;
  matrix_retry_timeline_message: null;
  matrix_search_room_messages: RoomMessageSearchPage;
  matrix_send_ask_user_answer_message: string;
  matrix_send_card_receipt_message: string;
  matrix_send_file_message: string;
  matrix_send_image_message: string;
  matrix_send_text_message: string;
  matrix_send_thread_ask_user_answer_message: string;
  matrix_send_thread_card_receipt_message: string;
  matrix_send_thread_file_message: string;
  matrix_send_thread_image_message: string;
  matrix_send_thread_text_message: string;
  matrix_send_thread_tool_approval_message: string;
  matrix_send_tool_approval_message: string;
  matrix_set_archived_threads: null;
  matrix_set_auto_accept_contact_invites: null;
  matrix_set_avatar: LoginStateDto;
  matrix_set_display_name: LoginStateDto;
  matrix_set_pinned_rooms: null;
  matrix_set_room_avatar: null;
  matrix_set_room_bridge_workspace: null;
  matrix_set_room_muted: null;
  matrix_set_room_name: null;
  matrix_set_starred_threads: null;
  matrix_set_thread_topic: null;
  matrix_start_direct_chat: string;
  matrix_start_direct_chat_by_localpart: string;
  matrix_start_oidc_login: SignInAnswer;
  matrix_start_upstream_reauthorization: UpstreamReauthorizationDto;
  matrix_switch_account: LoginStateDto;
  matrix_switch_organization: OrganizationSelection;
  matrix_sync_meeting_minutes: JsonValue;
  matrix_toggle_timeline_reaction: boolean;
  matrix_update_room_member_role: null;
  matrix_wait_for_contact_candidates: ContactsSnapshotPage | null;
  media_read_file_bytes: ArrayBuffer;
  media_read_text_file: string;
  media_reveal_in_folder: null;
  meeting_invitation_dismiss: boolean;
  meeting_invitation_snapshot: readonly MeetingInvitation[];
  meeting_invitation_window_ready: readonly MeetingInvitation[];
  minutes_abandon_audio: MinutesWorkflowActionData;
  minutes_abandon_meeting: null;
  minutes_acquire_recording_lease: MinutesWorkflowActionData;
  minutes_audio_upload_add_files: AudioUploadSession;
  minutes_audio_upload_clear: null;
  minutes_audio_upload_confirm: AudioUploadSession;
  minutes_audio_upload_refresh: AudioUploadSession;
  minutes_audio_upload_remove: AudioUploadSession;
  minutes_audio_upload_retry: AudioUploadSession;
  minutes_audio_upload_run: AudioUploadSession;
  minutes_audio_upload_snapshot: AudioUploadSession | null;
  minutes_confirm_exit: null;
  minutes_connect_recording_pen: RecordingPenState;
  minutes_create_meeting: MinutesMeetingSummary;
  minutes_create_native_session: MinutesNativeSessionInfo;
  minutes_delete_meeting: null;
  minutes_detail_event: null;
  minutes_discard_recording: MinutesRecordingStatus;
  minutes_disconnect_recording_pen: RecordingPenState;
  minutes_download_meeting_audio: string | null;
  minutes_export_binary: string | null;
  minutes_export_text: string | null;
  minutes_generate_live_summary: MinutesLiveSummaryResult;
  minutes_generate_meeting_insight: MinutesMeetingInsight;
  minutes_get_app_reminder_settings: MeetingAppReminderSettings;
  minutes_get_meeting_detail: MinutesMeetingDetail;
  minutes_get_native_session: MinutesNativeIdentity;
  minutes_get_realtime_state: RealtimeAsrState;
  minutes_get_recording_pen_state: RecordingPenState;
  minutes_get_recording_state: MinutesRecordingStatus;
  minutes_ignore_app_reminder: null;
  minutes_list_meetings: MeetingsData;
  minutes_list_microphone_devices: JsonValue;
  minutes_open_log_directory: string;
  minutes_pause_recording: MinutesRecordingStatus;
  minutes_prepare_meeting_audio: MinutesMeetingAudioPlayback;
  minutes_preview_audio_truncation: MinutesAudioPreviewData;
  minutes_probe_audio_sources: AudioProbeReport;
  minutes_recorder_sync_cancel: null;
  minutes_recorder_sync_clear_restore_pending: null;
  minutes_recorder_sync_confirm: RecorderSyncConfirmResult;
  minutes_recorder_sync_discard: null;
  minutes_recorder_sync_download: RecorderSyncBatchSnapshot;
  minutes_recorder_sync_list: RecorderListedPen;
  minutes_recorder_sync_pending: readonly PendingRecorderSyncBatch[];
  minutes_recorder_sync_remove_file: RecorderRemovedFile;
  minutes_recorder_sync_upload: RecorderSyncUploadResult;
  minutes_recover_pending_archives: readonly ArchiveUploadResult[];
  minutes_regenerate_artifact: MinutesArtifactRegenerateResult;
  minutes_regenerate_viewpoint_tree: MinutesArtifactRegenerateResult;
  minutes_resume_recording: MinutesRecordingStatus;
  minutes_retry_audio_settlement: MinutesWorkflowActionData;
  minutes_retry_projection: MinutesWorkflowActionData;
  minutes_retry_realtime: MinutesWorkflowActionData;
  minutes_retry_transcript: MinutesWorkflowActionData;
  minutes_save_meeting_snapshot: MinutesMeetingSnapshotResult;
  minutes_scan_recording_pens: readonly RecordingPenDevice[];
  minutes_set_app_reminder_settings: MeetingAppReminderSettings;
  minutes_set_microphone_device: MinutesRecordingStatus;
  minutes_set_microphone_muted: MinutesRecordingStatus;
  minutes_set_system_audio_paused: MinutesRecordingStatus;
  minutes_share_meeting_summary: MinutesMeetingShare;
  minutes_start_realtime_session: RealtimeAsrState;
  minutes_start_recording: StartMinutesRecordingOutcome;
  minutes_stop_meeting: MinutesMeetingSummary;
  minutes_stop_realtime_session: RealtimeAsrState;
  minutes_stop_recording: MinutesRecordingStatus;
  minutes_truncate_audio: MinutesWorkflowActionData;
  minutes_update_meeting_action_item: MinutesMeetingActionItemUpdateResult;
  minutes_update_meeting_context: MinutesMeetingSummary;
  minutes_update_speaker_overrides: MinutesMeetingSummary;
  minutes_upload_pending_archives: ArchiveUploadResult;
  open_bridge_explorer_window: null;
  open_code_view_window: null;
  open_event_source_window: null;
  open_local_file: null;
  open_media_preview_window: null;
  open_meeting_window: boolean;
  open_minutes_detail_window: null;
  open_minutes_window: null;
  open_room_meeting_invitee_picker: null;
  open_schedule_window: null;
  open_settings_window: null;
  open_task_board_window: null;
  open_tool_call_detail_window: null;
  open_wexel_task_detail_window: null;
  open_wexel_task_list_window: null;
  room_agent_settings_get: RoomAgentSettings;
  room_agent_settings_set: RoomAgentSettings;
  room_memory_get: RoomMemory;
  room_memory_item_delete: RoomMemory;
  room_schedule_calendar: CalendarItemDtoPage;
  room_schedule_cancel: ScheduleDto;
  room_schedule_capabilities: ScheduleCapabilitiesDto;
  room_schedule_confirm_proposal: ScheduleDto;
  room_schedule_dismiss_proposal: ScheduleProposalDto;
  room_schedule_get: ScheduleDto;
  room_schedule_list: ScheduleDtoPage;
  room_schedule_occurrences: OccurrenceHistoryItemDtoPage;
  room_schedule_pause: ScheduleDto;
  room_schedule_proposal: ScheduleProposalDto;
  room_schedule_proposals: ScheduleProposalDtoPage;
  room_schedule_request_cancel: boolean;
  room_schedule_resume: ScheduleDto;
  screen_capture_cancel: null;
  screen_capture_complete: null;
  screen_capture_cursor_position: ScreenCaptureCursorPosition;
  screen_capture_open: ScreenCapturePayload;
  screen_capture_ready: null;
  send_meeting_invitation: null;
  set_window_pin: boolean;
  settings_get_custom_homeserver: CustomHomeserver;
  settings_get_custom_meeting_server: CustomServer;
  settings_get_custom_minutes_server: CustomServer;
  settings_get_dev_mode: boolean;
  settings_get_enter_for_newline: boolean;
  settings_get_language: Language;
  settings_get_legacy_messenger_discovery: boolean;
  settings_get_message_notification_state: MessageNotificationState;
  settings_get_show_agent_thread_stage_conclusions: boolean;
  settings_get_theme: ThemeSetting;
  settings_get_thread_layout_mode: string;
  settings_get_thread_list_mode: ThreadListMode;
  settings_get_workspace_group_auto_init: boolean;
  settings_open_system_notification_settings: null;
  settings_set_agent_message_notifications_enabled: null;
  settings_set_custom_homeserver: null;
  settings_set_custom_meeting_server: null;
  settings_set_custom_minutes_server: null;
  settings_set_dev_mode: null;
  settings_set_enter_for_newline: null;
  settings_set_language: null;
  settings_set_legacy_messenger_discovery: null;
  settings_set_message_notifications_enabled: null;
  settings_set_show_agent_thread_stage_conclusions: null;
  settings_set_theme: null;
  settings_set_thread_list_mode: null;
  settings_set_workspace_group_auto_init: null;
  tovra_bot_connect: WexelBotConnectResponseDto;
  tovra_bots_list: PlatformBotList;
  update_apply: null;
  update_check: UpdateState;
  update_desktop_unread: null;
  update_get_state: UpdateState;
  update_list_test_versions: readonly TestVersionInfo[];
  update_set_auto_check: UpdateState;
  update_tool_call_detail_window: boolean;
  update_tray_badge: null;
  wexel_bot_connect: WexelBotConnectResponseDto;
  wexel_bots_list: PlatformBotList;
  wexel_conversation_locations: readonly ConversationLocationDto[];
  wexel_task_conversation_links_batch: readonly TaskConversationLinksDto[];
  wexel_tasks_get_comments: WexelTaskCommentsPageDto;
  wexel_tasks_get_conversations: readonly WexelTaskConversationDto[];
  wexel_tasks_get_detail: WexelTaskDetailDto;
  wexel_tasks_list: WexelTaskListPageDto;
  window_pin_state: boolean;
  workspace_rename: WorkspaceResponseDto;
  workspace_set_visibility: SetWorkspaceVisibilityResponseDto;
}

/** The argument keys of command `C`, in the order of the API object's parameters. */
export type CommandArgKeys<C extends CommandName> = (typeof kBackendCommands)[C]['args'][number];

/** Every event name the back end emits. */
export const kBackendEventNames = [
  'matrix:sync-state',
  'matrix:rooms-updated',
  'matrix:timeline-updated',
  'matrix:threads-updated',
  'matrix:members-updated',
  'matrix:contacts-updated',
  'matrix:room-capabilities-updated',
  'matrix:room-dissolve-progress',
  'matrix:saved-phrases-updated',
  'matrix:feature-hints-updated',
  'matrix:organization-changed',
  'matrix:upstream-session-reauth-required',
  'matrix:session-cleared',
  'matrix:send-queue-recovered',
  'app:deep-link-navigation-requested',
  'app:login-completing',
  'app:screen-capture-shortcut',
  'app:update-state-changed',
  'minutes-exit-requested',
  'minutes-close-requested',
  'matrix:session-changed',
  'app:upstream-reauth-callback-loaded',
  'app:upstream-reauth-window-closed',
  'app:window-title-changed',
  'app:window-focus-changed',
  'settings:theme-changed',
  'settings:language-changed',
  'settings:dev-mode-changed',
  'settings:thread-list-mode-changed',
  'settings:enter-for-newline-changed',
  'settings:custom-homeserver-changed',
  'settings:custom-meeting-server-changed',
  'settings:custom-minutes-server-changed',
  'settings:workspace-group-auto-init-changed',
  'settings:legacy-messenger-discovery-changed',
  'settings:message-notifications-enabled-changed',
  'settings:agent-message-notifications-enabled-changed',
  'settings:show-agent-thread-stage-conclusions-changed',
  'settings:open-section',
  'meeting-invitations:updated',
  'tool-call-detail:updated',
  'tool-call-detail:closed',
  'bridge-explorer-upload-progress',
  'edit:undo',
  'edit:redo',
  'edit:select-all',
  'minutes-app-activity',
  'minutes-app-reminder-settings-changed',
  'minutes-audio-upload-progress',
  'minutes-recorder-sync-phase',
  'minutes-recorder-sync-progress',
  'minutes-recorder-sync-upload-progress',
] as const;

export type BackendEventName = (typeof kBackendEventNames)[number];

export type BridgeExplorerEntryKind = 'file' | 'directory';

export type BridgeExplorerClassification = 'text' | 'media' | 'binary';

export interface BridgeExplorerMetadataDto {
  readonly name: string | null;
  readonly path: string;
  readonly kind: BridgeExplorerEntryKind;
  readonly size: number | null;
  readonly mimetype: string | null;
  readonly createdAt: string | null;
  readonly modifiedAt: string | null;
  readonly classification: BridgeExplorerClassification | null;
  readonly canReadContent: boolean | null;
  readonly contentReadError: string | null;
  readonly revision: string | null;
  readonly canWriteContent: boolean | null;
  readonly symlinkTarget?: string;
  readonly symlinkTargetType?: string;
  readonly symlinkTargetPath?: string;
  readonly isBrokenSymlink?: boolean;
}

export type BridgeExplorerGitStatus = 'added' | 'modified' | 'deleted';

export interface BridgeExplorerGitStatusEntryDto {
  readonly name: string;
  readonly kind: BridgeExplorerEntryKind;
  readonly status: BridgeExplorerGitStatus;
}

export interface BridgeExplorerGitStatusDto {
  readonly entries: readonly BridgeExplorerGitStatusEntryDto[];
}

/** Any JSON value, as the back end passes it through. */
export type JsonValue =
  | null
  | boolean
  | number
  | string
  | readonly JsonValue[]
  | { readonly [key: string]: JsonValue };

export interface DirectFileSettings {
  readonly accountId: string;
  readonly candidates: readonly JsonValue[];
  readonly conversationEnvironmentId?: string | null;
  readonly downloadAllowed: boolean;
  readonly readOnly: boolean;
  readonly selectedEnvironmentId: string | null;
}

export type ExplorerSettings =
  | DirectFileSettings
  | JsonValue;

export interface BridgeExplorerEntryDto {
  readonly name: string;
  readonly path: string;
  readonly kind: BridgeExplorerEntryKind;
  readonly size: number | null;
  readonly mimetype: string | null;
  readonly createdAt: string | null;
  readonly modifiedAt: string | null;
}

export interface BridgeExplorerListingDto {
  readonly workspacePath: string | null;
  readonly entries: readonly BridgeExplorerEntryDto[];
}

export interface BridgeExplorerWriteContentDto {
  readonly revision: string;
  readonly size: number;
  readonly modifiedAt: string;
}

export interface RoomAvatarMember {
  readonly userId: string;
  readonly displayName: string | null;
  readonly avatarUrl: string | null;
}

export interface RoomWorkspace {
  readonly id: string;
  readonly name: string;
  readonly description: string | null;
  readonly sourcePath: string | null;
  readonly bridgeProvider: string | null;
  readonly tunnelId: string | null;
  readonly sourceType: string | null;
  readonly sourceId: string | null;
}

export interface RoomInvitationDetails {
  readonly inviterUserId: string | null;
  readonly inviterDisplayName: string | null;
  readonly inviterAvatarUrl: string | null;
  readonly reason: string | null;
}

export interface Text {
  readonly body: string;
}

export interface MeetingMinutesReady {
  readonly body: string;
}

export interface MeetingMinutesFailed {
  readonly body: string;
}

export interface MeetingMinutesNoTranscript {
  readonly body: string;
}

export type Process = Record<never, never>;

export interface Media {
  readonly msgtype: string;
  readonly filename: string | null;
}

export type Redacted = Record<never, never>;

export type Encrypted = Record<never, never>;

export interface Unsupported {
  readonly msgtype: string;
}

export type RoomLatestPreview =
  | ({ readonly kind: 'text' } & Text)
  | ({ readonly kind: 'meetingMinutesReady' } & MeetingMinutesReady)
  | ({ readonly kind: 'meetingMinutesFailed' } & MeetingMinutesFailed)
  | ({ readonly kind: 'meetingMinutesNoTranscript' } & MeetingMinutesNoTranscript)
  | ({ readonly kind: 'process' } & Process)
  | ({ readonly kind: 'media' } & Media)
  | ({ readonly kind: 'redacted' } & Redacted)
  | ({ readonly kind: 'encrypted' } & Encrypted)
  | ({ readonly kind: 'unsupported' } & Unsupported);

export type MessageSendState = 'sent' | 'sending' | 'failed';

export type UnreadMentionKind = 'personal' | 'room';

export type AgentTurnStatus = 'in_progress' | 'waiting_for_user' | 'completed' | 'failed';

export interface RoomSummary {
  readonly roomId: string;
  readonly name: string | null;
  readonly avatarUrl: string | null;
  readonly avatarMembers?: readonly RoomAvatarMember[];
  readonly topic: string | null;
  readonly canonicalAlias: string | null;
  readonly workspace: RoomWorkspace | null;
  readonly workspaces: readonly RoomWorkspace[];
  readonly invitation: RoomInvitationDetails | null;
  readonly membership: string;
  readonly invitationUnavailable: boolean;
  readonly latestEventId: string | null;
  readonly latestBody: string | null;
  readonly latestPreview: RoomLatestPreview | null;
  readonly latestSender: string | null;
  readonly latestSenderDisplayName: string | null;
  readonly latestIsOwn: boolean;
  readonly latestMentionsRoom: boolean;
  readonly latestSendState: MessageSendState;
  readonly latestSendStateRetryable: boolean;
  readonly latestTs: number | null;
  readonly activeMemberCount: number;
  readonly unreadCount: number;
  readonly unreadMentionCount: number;
  readonly unreadMentionKind?: UnreadMentionKind;
  readonly hasUnreadThread: boolean;
  readonly unreadAgentTurnStatus: AgentTurnStatus | null;
  readonly isDirect: boolean;
  readonly isServiceNotification: boolean;
  readonly directUserId: string | null;
  readonly isEncrypted: boolean;
  readonly isMuted: boolean;
}

export interface RoomListAnswer {
  readonly rooms: readonly RoomSummary[];
  readonly ready: boolean;
  readonly roomListReady: boolean;
}

export interface ForwardTargetInput {
  readonly roomId: string;
  readonly threadRootEventId?: string | null;
}

export type ForwardMode = 'individually' | 'bundle';

export interface ForwardMessagesRequestInput {
  readonly sourceRoomId: string;
  readonly targets: readonly ForwardTargetInput[];
  readonly eventIds: readonly string[];
  readonly mode: ForwardMode;
}

export interface ForwardTarget {
  readonly roomId: string;
  readonly threadRootEventId?: string;
}

export interface ForwardTargetResult {
  readonly target: ForwardTarget;
  readonly eventIds: readonly string[];
  readonly error?: string;
}

export interface EventSourceRecord {
  readonly event: JsonValue;
  readonly replaceEvents: readonly JsonValue[];
}

export interface EventSourceResult {
  readonly event: JsonValue;
  readonly replaceEvents: readonly JsonValue[];
  readonly mergedEvents: readonly EventSourceRecord[];
}

export interface MessageMentionsDto {
  readonly userIds?: readonly string[];
  readonly room?: boolean;
}

export type TextContent = Record<never, never>;

export interface ServiceNotificationFieldDto {
  readonly label: string;
  readonly value: string;
}

export interface ServiceNotificationMinutesPreviewDto {
  readonly title: string;
  readonly overview: string;
  readonly topicCount: number;
  readonly chapterCount: number;
  readonly decisionCount: number;
  readonly actionItemCount: number;
}

export interface ServiceNotificationMeetingActionDto {
  readonly type: string;
  readonly meetingId: string;
  readonly state: string;
  readonly preview: ServiceNotificationMinutesPreviewDto | null;
  readonly failureReason: string | null;
}

export interface ServiceNotificationDto {
  readonly version: number;
  readonly notificationId: string;
  readonly serviceId: string;
  readonly title: string;
  readonly fields: readonly ServiceNotificationFieldDto[];
  readonly url: string | null;
  readonly meetingAction?: ServiceNotificationMeetingActionDto;
  readonly createdAt: string | null;
}

export interface MeetingInviteDto {
  readonly version: number;
  readonly code: string;
  readonly joinUrl: string;
}

export interface AskAgent {
  readonly label: string;
  readonly agent: string;
  readonly message: string;
}

export interface OpenUrl {
  readonly label: string;
  readonly url: string;
}

export type BotCardAction =
  | ({ readonly type: 'ask_agent' } & AskAgent)
  | ({ readonly type: 'open_url' } & OpenUrl);

export interface BotCardContent {
  readonly text: string;
  readonly markdown: boolean;
  readonly actions: readonly BotCardAction[];
}

export interface TimelineMedia {
  readonly source: string | null;
  readonly encryptedFile: JsonValue | null;
  readonly filename: string | null;
  readonly mimetype: string | null;
  readonly size: number | null;
  readonly width: number | null;
  readonly height: number | null;
  readonly durationMs: number | null;
  readonly thumbnailSource: string | null;
  readonly thumbnailEncryptedFile: JsonValue | null;
  readonly thumbnailMimetype: string | null;
  readonly thumbnailWidth: number | null;
  readonly thumbnailHeight: number | null;
}

export interface ImageContent {
  readonly media: TimelineMedia;
  readonly width: number | null;
  readonly height: number | null;
  readonly blurhash: string | null;
}

export interface FileContent {
  readonly media: TimelineMedia;
}

export type RedactedContent = Record<never, never>;

export interface UnsupportedContent {
  readonly fallback: string;
}

export type TimelineMessageContent =
  | ({ readonly kind: 'text' } & TextContent)
  | ({ readonly kind: 'serviceNotification' } & ServiceNotificationDto)
  | ({ readonly kind: 'meeting' } & MeetingInviteDto)
  | ({ readonly kind: 'botCard' } & BotCardContent)
  | ({ readonly kind: 'image' } & ImageContent)
  | ({ readonly kind: 'file' } & FileContent)
  | ({ readonly kind: 'redacted' } & RedactedContent)
  | ({ readonly kind: 'unsupported' } & UnsupportedContent);

export interface ForwardBundleItem {
  readonly sender: string;
  readonly senderDisplayName: string | null;
  readonly senderAvatarUrl: string | null;
  readonly originServerTs: number;
  readonly content: JsonValue;
}

export interface ForwardBundle {
  readonly version: number;
  readonly title: string;
  readonly items: readonly ForwardBundleItem[];
}

export interface TimelineReplySummary {
  readonly eventId: string;
  readonly sender: string | null;
  readonly senderDisplayName: string | null;
  readonly dingtalkRelayOwnerId: string | null;
  readonly body: string | null;
  readonly preview: RoomLatestPreview | null;
}

export interface CodingAgentThread {
  readonly provider: string;
  readonly threadId: string;
  readonly turnId: string;
}

export interface CodingAgentMessage {
  readonly provider: string;
  readonly agentType: string;
  readonly sessionId: string;
  readonly messageId: string;
}

export interface WorkspaceAgent {
  readonly provider: string;
  readonly conversationId: string;
}

export type TimelineAgentSession =
  | CodingAgentThread
  | CodingAgentMessage
  | WorkspaceAgent;

export interface TimelineStageConclusion {
  readonly eventId: string;
  readonly sender: string;
  readonly originServerTs: number;
  readonly body: string;
  readonly formattedBody: string | null;
  readonly markdown: boolean;
  readonly markdownHtml?: boolean;
  readonly mentions: MessageMentionsDto | null;
  readonly agentSession?: TimelineAgentSession;
}

export interface RoomThreadSummary {
  readonly roomId: string;
  readonly threadRootEventId: string;
  readonly topic: string | null;
  readonly rootBody: string | null;
  readonly rootPreview: RoomLatestPreview | null;
  readonly rootSender: string | null;
  readonly rootSenderDisplayName: string | null;
  readonly rootSenderAvatarUrl: string | null;
  readonly rootDingtalkRelayOwnerId: string | null;
  readonly rootTs: number | null;
  readonly firstReplySender: string | null;
  readonly firstReplySenderDisplayName: string | null;
  readonly firstReplySenderAvatarUrl: string | null;
  readonly firstReplyDingtalkRelayOwnerId: string | null;
  readonly firstReplyIsOwn: boolean;
  readonly latestEventId: string | null;
  readonly latestBody: string | null;
  readonly latestPreview: RoomLatestPreview | null;
  readonly latestSender: string | null;
  readonly latestSenderDisplayName: string | null;
  readonly latestSenderAvatarUrl: string | null;
  readonly latestDingtalkRelayOwnerId: string | null;
  readonly latestIsOwn: boolean;
  readonly latestMentionsRoom: boolean;
  readonly latestSendState: MessageSendState;
  readonly latestSendStateRetryable: boolean;
  readonly latestTs: number | null;
  readonly replyCount: number;
  readonly unreadCount: number | null;
  readonly unreadMentionCount: number;
  readonly unreadMentionKind: UnreadMentionKind | null;
  readonly currentUserParticipated: boolean | null;
  readonly unreadAgentTurnStatus: AgentTurnStatus | null;
  readonly agentTurnStatus: AgentTurnStatus | null;
  readonly stageConclusion: TimelineStageConclusion | null;
}

export type FileReferenceKind = 'file' | 'directory';

export interface FileReferenceDto {
  readonly path: string;
  readonly workspaceId: string | null;
  readonly workspaceName: string | null;
  readonly executionEnvironmentId: string | null;
  readonly conversationId: string | null;
  readonly kind: FileReferenceKind;
}

export interface TaskReferenceDto {
  readonly slug: string;
  readonly title: string;
  readonly status: string | null;
  readonly sourceType: string | null;
}

export interface TimelineDiffSummary {
  readonly files: number | null;
  readonly detailedFiles: number | null;
  readonly remainingFiles: number | null;
  readonly tooLargeFiles: number | null;
  readonly added: number | null;
  readonly deleted: number | null;
  readonly truncated: boolean | null;
  readonly patchOmitted: boolean | null;
}

export interface TimelineDiffFile {
  readonly path: string;
  readonly oldPath: string | null;
  readonly status: string | null;
  readonly added: number | null;
  readonly deleted: number | null;
  readonly sizeBytes: number | null;
  readonly patch: string | null;
  readonly patchOmitted: boolean | null;
  readonly truncated: boolean | null;
}

export interface TimelineDiffRef {
  readonly diffPath: string;
  readonly bridgeId: string;
}

export interface TimelineDiff {
  readonly summary: TimelineDiffSummary | null;
  readonly files: readonly TimelineDiffFile[];
  readonly ref: TimelineDiffRef | null;
  readonly rawDiff: string | null;
}

export type TimelineTaskAction = 'create' | 'update' | 'completed';

export interface TimelineTaskChange {
  readonly action: TimelineTaskAction;
  readonly slug: string;
  readonly title: string;
  readonly status: string;
}

export interface TimelineTasks {
  readonly tasks: readonly TimelineTaskChange[];
}

export interface TimelineTokenCounts {
  readonly inputTokens: number;
  readonly outputTokens: number;
  readonly totalTokens: number;
}

export interface TimelineTokenContext {
  readonly usedTokens: number;
  readonly windowTokens: number;
}

export interface TimelineTokenUsage {
  readonly last: TimelineTokenCounts | null;
  readonly total: TimelineTokenCounts | null;
  readonly context: TimelineTokenContext | null;
}

export type AgentActivityKind = 'compact';

export type AgentActivityPhase = 'start' | 'end';

export type AgentActivityStatus = 'completed' | 'failed';

export type AgentActivityTrigger = 'auto' | 'manual';

export interface TimelineAgentActivity {
  readonly kind: AgentActivityKind;
  readonly phase: AgentActivityPhase;
  readonly activityId?: string;
  readonly status: AgentActivityStatus | null;
  readonly trigger: AgentActivityTrigger | null;
  readonly preTokens: number | null;
  readonly postTokens: number | null;
  readonly durationMs: number | null;
  readonly error: string | null;
}

export interface TimelineAgentError {
  readonly code: string;
  readonly message: string;
  readonly details?: string;
}

export interface TimelineSuggestionItem {
  readonly action: string;
}

export interface TimelineSuggestions {
  readonly forEventId: string;
  readonly initialHumanSender: string;
  readonly items: readonly TimelineSuggestionItem[];
}

export type WorkspaceSourceType = 'wexel' | 'tovra' | 'tamsi' | 'coding';

export interface TimelineWorkspaceBindingPrompt {
  readonly sourceType: WorkspaceSourceType;
}

export interface TimelineWorkspaceAssistantInvitePrompt {
  readonly sourceType: WorkspaceSourceType;
  readonly workspaceId: string;
  readonly requesterUserId: string | null;
}

export type TimelineToolCallStatus = 'inprogress' | 'completed' | 'failed';

export interface TimelineToolApproval {
  readonly id: string;
  readonly approved: boolean | null;
  readonly reason: string | null;
}

export interface TimelineToolCall {
  readonly toolCallId: string | null;
  readonly conversationId: string | null;
  readonly name: string;
  readonly displayName: string | null;
  readonly title: string | null;
  readonly input: JsonValue | null;
  readonly output: JsonValue | null;
  readonly error: JsonValue | null;
  readonly status: TimelineToolCallStatus;
  readonly state: string | null;
  readonly approval: TimelineToolApproval | null;
  readonly assignee: string | null;
  readonly metadata: JsonValue | null;
  readonly summary: JsonValue | null;
  readonly ref: JsonValue | null;
}

export interface TimelineScheduleProposalSnapshot {
  readonly message: string;
  readonly mentionUserIds: readonly string[];
  readonly normalizedRuleSummary: string;
  readonly effectiveTimezone: string | null;
  readonly nextRunAt: string | null;
}

export interface TimelineScheduleProposal {
  readonly proposalVersion: number;
  readonly proposalId: string;
  readonly proposalDigest: string;
  readonly operation: string;
  readonly assignee: string;
  readonly expiresAt: string;
  readonly snapshot: TimelineScheduleProposalSnapshot;
}

export interface ScheduleRelayDisplay {
  readonly createdBy: string;
  readonly createdByDisplayName: string | null;
  readonly createdByAvatarUrl: string | null;
  readonly relaySender: string;
  readonly relaySenderDisplayName: string | null;
  readonly relaySenderAvatarUrl: string | null;
}

export interface TimelineReasoningRef {
  readonly reasoningPath: string;
  readonly bridgeId: string;
}

export interface TimelineReasoning {
  readonly durationMs: number | null;
  readonly streaming: boolean | null;
  readonly empty: boolean | null;
  readonly ref: TimelineReasoningRef | null;
}

export interface TimelineProcessSse {
  readonly bridgeId: string | null;
  readonly processId: string;
  readonly streaming: boolean | null;
  readonly hasProcessContent: boolean | null;
  readonly hasResponseContent: boolean | null;
}

export interface TimelineProcessRef {
  readonly bridgeId: string | null;
  readonly processId: string;
  readonly eventId: string;
}

export interface TimelineChoiceOption {
  readonly label: string;
  readonly description: string | null;
}

export interface AskUserQuestionChoice {
  readonly id: string;
  readonly question: string;
  readonly header: string;
  readonly multiSelect: boolean;
  readonly options: readonly TimelineChoiceOption[];
}

export type TimelineFormFieldType = 'text' | 'number' | 'select' | 'textarea' | 'email' | 'password';

export interface TimelineFormField {
  readonly name: string;
  readonly label: string;
  readonly fieldType: TimelineFormFieldType;
  readonly required: boolean;
  readonly placeholder: string | null;
  readonly options: readonly string[];
  readonly description: string | null;
  readonly defaultValue: string | null;
}

export interface AskUserQuestionForm {
  readonly id: string;
  readonly question: string;
  readonly header: string;
  readonly fields: readonly TimelineFormField[];
}

export type TimelineAskUserQuestion =
  | ({ readonly type: 'choice' } & AskUserQuestionChoice)
  | ({ readonly type: 'form' } & AskUserQuestionForm);

export interface AskUserAnswerChoice {
  readonly answers: readonly string[];
}

export interface AskUserAnswerForm {
  readonly fields: Readonly<Record<string, string>>;
}

export type TimelineAskUserAnswerValue =
  | AskUserAnswerChoice
  | AskUserAnswerForm;

export type TimelineAskUserMode = 'blocking' | 'async';

export interface TimelineAskUser {
  readonly questions: readonly TimelineAskUserQuestion[];
  readonly answers: Readonly<Record<string, TimelineAskUserAnswerValue>> | null;
  readonly mode?: TimelineAskUserMode;
  readonly assignee: string | null;
  readonly assigneeDisplayName: string | null;
}

export interface TimelineAskUserAnswer {
  readonly questionEventId: string;
  readonly answers: Readonly<Record<string, TimelineAskUserAnswerValue>>;
}

export interface Markdown {
  readonly markdown: string;
}

export type TimelineContentFieldValueType = 'text' | 'link' | 'path' | 'badge';

export interface TimelineContentField {
  readonly label: string;
  readonly value: string;
  readonly valueType: TimelineContentFieldValueType;
  readonly href?: string;
}

export interface Fields {
  readonly fields: readonly TimelineContentField[];
}

export type Divider = Record<never, never>;

export interface Collapsible {
  readonly summary: string;
  readonly blocks: readonly TimelineContentBlock[];
}

export interface Image {
  readonly mxcUri: string;
  readonly width?: number;
  readonly height?: number;
  readonly blurhash?: string;
  readonly alt?: string;
}

export interface Note {
  readonly markdown: string;
}

export type TimelineContentBlock =
  | ({ readonly type: 'markdown' } & Markdown)
  | ({ readonly type: 'fields' } & Fields)
  | ({ readonly type: 'divider' } & Divider)
  | ({ readonly type: 'collapsible' } & Collapsible)
  | ({ readonly type: 'image' } & Image)
  | ({ readonly type: 'note' } & Note);

export type None = Record<never, never>;

export interface InputSchemaChoice {
  readonly multiSelect: boolean;
  readonly options: readonly TimelineChoiceOption[];
  readonly allowOther: boolean;
}

export interface InputSchemaText {
  readonly multiline: boolean;
  readonly placeholder?: string;
  readonly required: boolean;
}

export interface InputSchemaForm {
  readonly fields: readonly TimelineFormField[];
}

export type TimelineCardInputSchema =
  | ({ readonly type: 'none' } & None)
  | ({ readonly type: 'choice' } & InputSchemaChoice)
  | ({ readonly type: 'text' } & InputSchemaText)
  | ({ readonly type: 'form' } & InputSchemaForm);

export type TimelineCardActionStyle = 'primary' | 'destructive';

export interface TimelineCardAction {
  readonly actionId: string;
  readonly label: string;
  readonly inputSchema: TimelineCardInputSchema;
  readonly enabled: boolean;
  readonly disabledReason?: string;
  readonly style?: TimelineCardActionStyle;
  readonly objectRef?: string;
}

export interface TimelineCardActionRef {
  readonly objectRef?: string;
  readonly context?: JsonValue;
}

export type TimelineCardResultStatus = 'confirmed' | 'rejected' | 'submitted' | 'other';

export interface TimelineCardResult {
  readonly status: TimelineCardResultStatus;
  readonly operator?: string;
  readonly operatorDisplayName?: string;
  readonly completedAt?: number;
}

export interface TimelineCard {
  readonly title: string;
  readonly blocks: readonly TimelineContentBlock[];
  readonly actions: readonly TimelineCardAction[];
  readonly actionRef: TimelineCardActionRef | null;
  readonly idempotencyKey: string | null;
  readonly assignee: string | null;
  readonly result: TimelineCardResult | null;
}

export interface TimelineCardReceipt {
  readonly cardEventId: string;
  readonly actionId: string;
  readonly input: TimelineAskUserAnswerValue | null;
  readonly idempotencyKey: string;
}

export interface TimelineReaction {
  readonly key: string;
  readonly count: number;
  readonly senderIds: readonly string[];
  readonly hasOwnReaction: boolean;
}

export interface TimelineMessage {
  readonly itemId: string;
  readonly eventId: string;
  readonly renderKey: string;
  readonly roomId: string;
  readonly sender: string;
  readonly senderDisplayName: string | null;
  readonly senderAvatarUrl: string | null;
  readonly originServerTs: number;
  readonly displayOrderTs: number;
  readonly localOrigin: boolean;
  readonly eventType: string;
  readonly msgtype: string | null;
  readonly body: string;
  readonly formattedBody: string | null;
  readonly markdown: boolean;
  readonly markdownHtml?: boolean;
  readonly edited: boolean;
  readonly mentions: MessageMentionsDto | null;
  readonly content: TimelineMessageContent;
  readonly forwardBundle?: ForwardBundle;
  readonly replySummary: TimelineReplySummary | null;
  readonly threadSummary: RoomThreadSummary | null;
  readonly fileReference: FileReferenceDto | null;
  readonly taskReference: TaskReferenceDto | null;
  readonly diff: TimelineDiff | null;
  readonly tasks: TimelineTasks | null;
  readonly tokenUsage: TimelineTokenUsage | null;
  readonly agentActivity: TimelineAgentActivity | null;
  readonly agentError?: TimelineAgentError;
  readonly suggestions: TimelineSuggestions | null;
  readonly workspaceBindingPrompt: TimelineWorkspaceBindingPrompt | null;
  readonly workspaceAssistantInvitePrompt?: TimelineWorkspaceAssistantInvitePrompt;
  readonly agentSession: TimelineAgentSession | null;
  readonly toolCall: TimelineToolCall | null;
  readonly scheduleProposal: TimelineScheduleProposal | null;
  readonly scheduleRelayDisplay?: ScheduleRelayDisplay;
  readonly dingtalkRelayOwnerId?: string;
  readonly reasoning: TimelineReasoning | null;
  readonly processSse: TimelineProcessSse | null;
  readonly processRef: TimelineProcessRef | null;
  readonly askUser: TimelineAskUser | null;
  readonly askUserAnswer: TimelineAskUserAnswer | null;
  readonly card?: TimelineCard;
  readonly cardReceipt?: TimelineCardReceipt;
  readonly reactions: readonly TimelineReaction[];
  readonly agentAcknowledged: boolean;
  readonly sendState: MessageSendState;
  readonly sendStateRetryable: boolean;
  readonly isOwn: boolean;
}

export interface Message {
  readonly message: TimelineMessage;
}

export type TimelineStateKind = 'member' | 'roomName' | 'roomTopic';

export type TimelineStateChange = 'joined' | 'left' | 'invited' | 'invitationRejected' | 'invitationRevoked' | 'banned' | 'unbanned' | 'kicked' | 'kickedAndBanned' | 'knocked' | 'knockAccepted' | 'knockRetracted' | 'knockDenied' | 'roomNameChanged' | 'roomNameRemoved' | 'roomTopicChanged' | 'roomTopicRemoved';

export interface TimelineStateEvent {
  readonly itemId: string;
  readonly eventId: string;
  readonly roomId: string;
  readonly sender: string;
  readonly senderDisplayName: string | null;
  readonly originServerTs: number;
  readonly eventType: string;
  readonly body: string;
  readonly kind: TimelineStateKind;
  readonly stateKey: string | null;
  readonly target: string | null;
  readonly targetDisplayName: string | null;
  readonly change: TimelineStateChange | null;
  readonly content: string | null;
}

export interface StateEvent {
  readonly event: TimelineStateEvent;
}

export type TimelineItemDto =
  | ({ readonly kind: 'message' } & Message)
  | ({ readonly kind: 'stateEvent' } & StateEvent);

export interface TimelinePaginationState {
  readonly isBackPaginating: boolean;
  readonly hasReachedStart: boolean;
  readonly backPaginationError: string | null;
}

export interface TimelineSnapshotDto {
  readonly items: readonly TimelineItemDto[];
  readonly pagination: TimelinePaginationState;
  readonly latestLiveEventId: string | null;
  readonly gapAfterEventId: string | null;
}

export type PaginationDirection = 'backward' | 'forward';

export interface PinnedRoomEntry {
  readonly roomId: string;
  readonly pinnedAt: number;
  readonly position: number;
}

export interface PinnedRoomsContent {
  readonly orderVersion: number;
  readonly rooms: readonly PinnedRoomEntry[];
}

export interface PinnedRoomEntryInput {
  readonly roomId: string;
  readonly pinnedAt: number;
  readonly position?: number;
}

export interface PinnedRoomsContentInput {
  readonly orderVersion?: number;
  readonly rooms?: readonly PinnedRoomEntryInput[];
}

export interface SavedPhraseDto {
  readonly body: string;
  readonly createdAt: number;
  readonly formattedBody: string | null;
  readonly markdown?: boolean;
  readonly mentions: MessageMentionsDto | null;
}

export interface MessageMentionsDtoInput {
  readonly userIds?: readonly string[];
  readonly room?: boolean;
}

export interface SavedPhraseDtoInput {
  readonly body: string;
  readonly createdAt?: number;
  readonly formattedBody?: string | null;
  readonly markdown?: boolean;
  readonly mentions?: MessageMentionsDtoInput | null;
}

export interface RoomMember {
  readonly roomId: string;
  readonly userId: string;
  readonly displayName: string | null;
  readonly avatarUrl: string | null;
  readonly membership: string;
  readonly powerLevel: number;
  readonly joinedAtMs?: number;
}

export interface RoomCapabilities {
  readonly canInvite: boolean;
  readonly canMentionRoom: boolean;
  readonly canSetRoomName: boolean;
  readonly canSetRoomAvatar: boolean;
  readonly canManageMemberRoles: boolean;
  readonly canKickMembers: boolean;
}

export interface MemberRoleRequestInput {
  readonly roomId: string;
  readonly userId: string;
  readonly powerLevel: number;
}

export type ExpectedMembership = 'join' | 'invite';

export interface MemberRemovalRequestInput {
  readonly roomId: string;
  readonly userId: string;
  readonly expectedMembership: ExpectedMembership;
}

export interface InviteRoomUsersRequestInput {
  readonly roomId: string;
  readonly userIds?: readonly string[];
  readonly allowDirectRoomConversion?: boolean;
}

export interface StartDirectChatRequestInput {
  readonly userId: string;
}

export interface RoomWorkspaceInput {
  readonly id: string;
  readonly name: string;
  readonly description?: string | null;
  readonly sourcePath?: string | null;
  readonly bridgeProvider?: string | null;
  readonly tunnelId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
}

export type WorkspaceAliasPolicy = 'reuse' | 'reclaim' | 'none';

export interface CreateGroupRoomRequestInput {
  readonly name?: string | null;
  readonly topic?: string | null;
  readonly invitees?: readonly string[];
  readonly encrypted: boolean;
  readonly workspace?: RoomWorkspaceInput | null;
  readonly workspaceAliasPolicy?: WorkspaceAliasPolicy | null;
}

export type ThreadListFilter = 'all' | 'participated';

export interface ThreadListPagination {
  readonly isLoadingMore: boolean;
  readonly hasReachedEnd: boolean;
  readonly loadMoreError: string | null;
}

export interface ThreadListAnswer {
  readonly threads: readonly RoomThreadSummary[];
  readonly pagination: ThreadListPagination;
}

export interface ArchivedRoomThreads {
  readonly roomId: string;
  readonly threadIds: readonly string[];
  readonly archivedDays: readonly number[];
}

export interface ArchivedThreadsContent {
  readonly rooms: readonly ArchivedRoomThreads[];
}

export interface ArchivedRoomThreadsInput {
  readonly roomId: string;
  readonly threadIds?: readonly string[];
  readonly archivedDays?: readonly number[];
}

export interface ArchivedThreadsContentInput {
  readonly rooms?: readonly ArchivedRoomThreadsInput[];
}

export interface StarredThreadEntry {
  readonly roomId: string;
  readonly threadId: string;
  readonly title: string | null;
  readonly starredAt: number;
}

export interface StarredThreadsContent {
  readonly threads: readonly StarredThreadEntry[];
}

export interface StarredThreadEntryInput {
  readonly roomId: string;
  readonly threadId: string;
  readonly title?: string | null;
  readonly starredAt: number;
}

export interface StarredThreadsContentInput {
  readonly threads?: readonly StarredThreadEntryInput[];
}

export interface LoginStateDto {
  readonly hasSession: boolean;
  readonly userId: string | null;
  readonly displayName: string | null;
  readonly emailAddress: string | null;
  readonly avatarUrl: string | null;
  readonly homeserver: string | null;
}

export interface AvatarUploadDtoInput {
  readonly bytes: readonly number[];
  readonly mimeType: string;
  readonly filename?: string | null;
}

export interface RoomMessageSearchRequestInput {
  readonly roomId: string;
  readonly query: string;
  readonly cursor?: string | null;
  readonly limit: number;
  readonly msgtype?: string | null;
  readonly sender?: string | null;
  readonly after?: number | null;
  readonly before?: number | null;
}

export interface RoomMessageSearchMedia {
  readonly url: string | null;
  readonly thumbnailUrl: string | null;
  readonly size: number | null;
  readonly width: number | null;
  readonly height: number | null;
  readonly durationMs: number | null;
}

export interface RoomMessageSearchResult {
  readonly eventId: string;
  readonly sender: string;
  readonly senderDisplayName: string | null;
  readonly senderAvatarUrl: string | null;
  readonly originServerTs: number;
  readonly body: string;
  readonly msgtype: string | null;
  readonly filename: string | null;
  readonly mimetype: string | null;
  readonly media: RoomMessageSearchMedia | null;
}

export interface RoomMessageSearchPage {
  readonly results: readonly RoomMessageSearchResult[];
  readonly nextCursor: string | null;
  readonly serverSearchUnavailable: boolean;
  readonly searchServiceUnavailable: boolean;
}

export interface SignInAnswer {
  readonly hasSession: boolean;
  readonly userId: string | null;
  readonly displayName: string | null;
  readonly emailAddress: string | null;
  readonly avatarUrl: string | null;
  readonly homeserver: string | null;
  readonly switchedAccountId?: string;
}

export interface MeetingSection {
  readonly baseUrl: string;
  readonly seamlessLogin: boolean;
}

export interface MinutesSection {
  readonly baseUrl: string;
  readonly allowedOrganizationIds?: readonly string[];
}

export interface AnalyticsSection {
  readonly baseUrl: string;
}

export interface OrganizationSection {
  readonly allowedOrganizationIds: readonly string[];
}

export interface PlatformSection {
  readonly allowedOrganizationIds: readonly string[];
  readonly blockedOrganizationIds: readonly string[] | null;
  readonly workspaceBots: readonly string[];
  readonly minutes?: MinutesSection;
}

export interface BridgeConfig {
  readonly id: string;
  readonly name: string;
  readonly botPrefixes: readonly string[];
}

export interface BridgeProviderConfig {
  readonly id: string;
  readonly name: string;
}

export interface WorkspacesSection {
  readonly bridgeProvider: BridgeProviderConfig | null;
  readonly bridgeProviders: readonly BridgeProviderConfig[];
  readonly wexelProvider: BridgeProviderConfig | null;
  readonly tovraProvider: BridgeProviderConfig | null;
  readonly tamsiProvider: BridgeProviderConfig | null;
  readonly allowDeveloperImageProfile: boolean;
  readonly allowPublicWorkspace: boolean;
}

export interface TamsiCommandConfig {
  readonly name: string;
  readonly description: string | null;
}

export interface TamsiConfig {
  readonly tamsiContactsRoomId: string | null;
  readonly meeting: MeetingSection | null;
  readonly minutes: MinutesSection | null;
  readonly analytics: AnalyticsSection | null;
  readonly messenger: OrganizationSection | null;
  readonly wexel: PlatformSection | null;
  readonly tovra: PlatformSection | null;
  readonly tamsi: OrganizationSection | null;
  readonly dingtalk: OrganizationSection | null;
  readonly oidcStaticClients: JsonValue;
  readonly bridges: readonly BridgeConfig[];
  readonly workspaces: WorkspacesSection | null;
  readonly commands: Readonly<Record<string, TamsiCommandConfig>>;
}

export interface DiscoveredHomeserver {
  readonly homeserver: string;
  readonly tamsiConfig: TamsiConfig;
  readonly oidcAvailable: boolean;
  readonly oidcClientId: string | null;
}

export interface AccountListEntry {
  readonly id: string;
  readonly userId: string;
  readonly displayName: string | null;
  readonly avatarUrl: string | null;
  readonly homeserver: string;
  readonly isActive: boolean;
}

export type ThemeSetting = 'device' | 'light' | 'dark';

export type Language = 'en' | 'zh-CN';

export type ThreadListMode = 'panel' | 'quickEntry';

export interface CustomHomeserver {
  readonly enabled: boolean;
  readonly homeserver: string;
}

export interface CustomServer {
  readonly enabled: boolean;
  readonly server: string;
}

export interface FeatureHintReadState {
  readonly version: number;
  readonly featureId: string;
  readonly readAt: number;
}

export interface OrganizationOption {
  readonly id: string;
  readonly name: string;
  readonly status: string;
  readonly role: string;
  readonly current: boolean;
}

export interface OrganizationSelection {
  readonly current: OrganizationOption;
  readonly organizations: readonly OrganizationOption[];
}

export interface OrganizationSummary {
  readonly id: string;
  readonly name: string | null;
}

export interface OrganizationContext {
  readonly organization: OrganizationSummary | null;
  readonly role: string | null;
}

export interface RoomMemoryItem {
  readonly id: string;
  readonly roomId: string;
  readonly category: string;
  readonly content: string;
  readonly confidence: number;
  readonly createdAt: number;
  readonly updatedAt: number;
  readonly expiresAt: number | null;
  readonly sourceEventHint: string | null;
}

export interface RoomMemory {
  readonly roomId: string;
  readonly generatedAt: number;
  readonly memoryEnabled: boolean;
  readonly version: number;
  readonly context: string;
  readonly items: readonly RoomMemoryItem[];
}

export interface RoomAgentSettings {
  readonly roomId: string;
  readonly userId: string;
  readonly enabled: boolean;
}

export type AgentEffortLevel = 'low' | 'medium' | 'high' | 'xhigh' | 'max';

export interface AgentEffortScopeSetting {
  readonly effort: AgentEffortLevel | null;
}

export interface AgentRoomEffortSetting {
  readonly roomId: string;
  readonly effort: AgentEffortLevel | null;
}

export type AgentEffortSettingSource = 'user' | 'room' | 'agent-default';

export interface EffectiveAgentEffortSetting {
  readonly effort: AgentEffortLevel;
  readonly source: AgentEffortSettingSource;
}

export interface AgentEffortSettings {
  readonly botId: string;
  readonly user: AgentEffortScopeSetting;
  readonly room: AgentRoomEffortSetting | null;
  readonly effective: EffectiveAgentEffortSetting;
}

export type AgentSettingScope = 'user' | 'room';

export type AgentType = 'codex' | 'claude';

export type AgentRuntimeType = 'claude-code' | 'codex';

export interface AgentModelScopeSetting {
  readonly model: string | null;
  readonly runtimeType: AgentRuntimeType | null;
}

export interface AgentRoomModelSettingDto {
  readonly roomId: string;
  readonly model: string | null;
  readonly runtimeType: AgentRuntimeType | null;
}

export type AgentModelSettingSource = 'user' | 'room' | 'bot-default';

export interface EffectiveAgentModelSetting {
  readonly model: string | null;
  readonly runtimeType: AgentRuntimeType | null;
  readonly source: AgentModelSettingSource;
}

export interface AgentModelScopeSupport {
  readonly user: boolean;
  readonly room: boolean;
}

export interface AgentModelSettingsDto {
  readonly botId: string;
  readonly agentType: AgentType;
  readonly user: AgentModelScopeSetting;
  readonly room: AgentRoomModelSettingDto | null;
  readonly effective: EffectiveAgentModelSetting;
  readonly fixedRuntimeType: AgentRuntimeType | null;
  readonly scopeSupport: AgentModelScopeSupport | null;
}

export interface AgentModelOption {
  readonly id: string;
  readonly runtimeType: AgentRuntimeType | null;
}

export interface AgentModels {
  readonly botId: string;
  readonly models: readonly string[];
  readonly modelOptions?: readonly AgentModelOption[];
}

export interface ReasoningDetailResponse {
  readonly text: string;
  readonly reasoningId: string | null;
  readonly conversationId: string | null;
  readonly roomId: string | null;
  readonly threadRootEventId: string | null;
  readonly metadata: JsonValue | null;
  readonly createdAt: string | null;
  readonly updatedAt: string | null;
}

export interface MinutesRecordingLease {
  readonly clientInstanceId: string;
  readonly sessionEpoch: number;
  readonly expiresAt: string;
}

export interface MinutesWorkflowActivity {
  readonly lastProgressAt: string | null;
}

export interface MinutesWorkflowDeadline {
  readonly nextEvaluationAt: string | null;
  readonly absoluteDeadlineAt: string | null;
}

export interface MinutesWorkflowLifecycle {
  readonly usabilityStatus: string;
  readonly displayStatus: string;
  readonly endedReason: string | null;
  readonly activity: MinutesWorkflowActivity;
  readonly deadline: MinutesWorkflowDeadline;
}

export interface MinutesWorkflowError {
  readonly code: string;
  readonly retryable: boolean;
  readonly nextAction: string;
}

export interface MinutesWorkflowRecordingLeaseSummary {
  readonly status: string;
  readonly canAcquire: boolean;
  readonly canTakeover: boolean;
  readonly expiresAt: string | null;
}

export interface MinutesWorkflowPresentation {
  readonly status: string;
  readonly lifecycle: MinutesWorkflowLifecycle;
  readonly error: MinutesWorkflowError | null;
  readonly availableActions: readonly string[];
  readonly recordingLease: MinutesWorkflowRecordingLeaseSummary | null;
}

export interface MinutesMeetingSummary {
  readonly meetingId: string;
  readonly workflowId: string;
  readonly title: string;
  readonly status: string;
  readonly revision: number;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly initiatorName: string | null;
  readonly durationMs: number | null;
  readonly sourceType: string | null;
  readonly summaryExcerpt: string | null;
  readonly recordingLease: MinutesRecordingLease | null;
  readonly workflow: MinutesWorkflowPresentation | null;
}

export interface MeetingsData {
  readonly meetings: readonly MinutesMeetingSummary[];
  readonly total: number | null;
  readonly nextCursor: string | null;
  readonly hasMore: boolean;
}

export interface MinutesMeetingDetailSummary {
  readonly meetingId: string;
  readonly workflowId: string;
  readonly title: string;
  readonly titleSource: string;
  readonly titleUserEdited: boolean;
  readonly status: string;
  readonly revision: number;
  readonly sourceType: string;
  readonly ingestMode: string | null;
  readonly sourceLanguage: string;
  readonly initiatorName: string | null;
  readonly recordingStartedAt: string | null;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly durationMs: number | null;
  readonly workflow: MinutesWorkflowPresentation | null;
}

export interface MinutesMeetingContext {
  readonly workflowId: string;
  readonly meetingId: string;
  readonly contextVersion: number;
  readonly title: string | null;
  readonly background: string;
  readonly contentHash: string;
  readonly status: string;
  readonly errorCode: string | null;
  readonly retryable: boolean;
  readonly backgroundFilePath: string | null;
  readonly updatedAt: string;
}

export interface MinutesMeetingDetailAudio {
  readonly playable: boolean;
  readonly status: string;
  readonly durationMs: number | null;
  readonly byteLength: number | null;
  readonly contentType: string | null;
  readonly finalizedAt: string | null;
  readonly settlement: JsonValue | null;
  readonly playback: JsonValue | null;
  readonly recoveryExpiresAt: string | null;
}

export interface MinutesLiveSummary {
  readonly content: JsonValue | null;
  readonly updatedAt: string;
  readonly sequence: number;
}

export interface MinutesMeetingInsight {
  readonly status: string;
  readonly markdown: string | null;
  readonly sourceSummaryHash: string | null;
  readonly currentSummaryHash: string | null;
  readonly stale: boolean;
  readonly generatedAt: string | null;
}

export interface MinutesMeetingDetailArtifact {
  readonly status: string;
  readonly artifactVersion?: number;
  readonly errorCode: string | null;
  readonly retryable: boolean;
  readonly updatedAt: string;
  readonly content: JsonValue | null;
}

export interface MinutesMeetingDetailArtifacts {
  readonly transcript: MinutesMeetingDetailArtifact;
  readonly minutes: MinutesMeetingDetailArtifact;
  readonly chapters: MinutesMeetingDetailArtifact;
  readonly viewpoint_tree: MinutesMeetingDetailArtifact;
}

export interface MinutesMeetingDetail {
  readonly meeting: MinutesMeetingDetailSummary;
  readonly context: MinutesMeetingContext | null;
  readonly speakerOverrides: JsonValue | null;
  readonly audio: MinutesMeetingDetailAudio | null;
  readonly liveSummary: MinutesLiveSummary | null;
  readonly liveTranscript: JsonValue | null;
  readonly insight: MinutesMeetingInsight | null;
  readonly artifacts: MinutesMeetingDetailArtifacts;
}

export interface MinutesMeetingShare {
  readonly url: string;
  readonly expiresAt: string;
}

export interface MinutesArtifactRegenerateResult {
  readonly commandId: string;
  readonly meetingId: string;
  readonly workflowId: string;
  readonly artifactType: string;
  readonly artifactVersion: number;
  readonly status: string;
  readonly nextAction: string;
}

export interface MinutesMeetingSnapshotResult {
  readonly acceptedSequence: number;
  readonly confirmedSequence: number;
  readonly persisted: boolean;
  readonly meeting: MinutesMeetingSummary;
}

export type TranscriptSource = 'mixed' | 'microphone' | 'system_audio' | 'recording_pen';

export interface RealtimeTranscriptSegmentInput {
  readonly text: string;
  readonly finalSegment: boolean;
  readonly sequence?: number | null;
  readonly segmentId?: string | null;
  readonly sessionEpoch?: number | null;
  readonly speakerId?: string | null;
  readonly providerSequence?: number | null;
  readonly providerSpeakerId?: string | null;
  readonly speakerLabel?: string | null;
  readonly asrSessionId?: string | null;
  readonly identityVersion?: number | null;
  readonly startMs?: number | null;
  readonly endMs?: number | null;
  readonly timeMs?: number | null;
  readonly source?: TranscriptSource | null;
  readonly sourceFrameStart?: number | null;
  readonly sourceFrameEnd?: number | null;
  readonly meetingElapsedMs?: number | null;
  readonly meetingElapsedEndMs?: number | null;
}

export interface MinutesLiveSummaryResult {
  readonly meetingId: string;
  readonly commandId: string;
  readonly conversationId: string;
  readonly responseId: string;
  readonly round: number;
  readonly lastSequence: number | null;
  readonly summary: string;
  readonly generatedAt: string;
}

export interface MinutesMeetingActionItem {
  readonly id: string;
  readonly owner: string | null;
  readonly content: string;
  readonly status: string;
}

export interface MinutesMeetingActionItemUpdateResult {
  readonly meetingId: string;
  readonly workflowId: string;
  readonly artifactVersion: number;
  readonly contentHash: string;
  readonly commandId: string | null;
  readonly actionItems: readonly MinutesMeetingActionItem[];
}

export interface MinutesWorkflowActionData {
  readonly commandId: string | null;
  readonly workflow: MinutesWorkflowPresentation | null;
  readonly recordingLease: MinutesRecordingLease | null;
}

export interface MinutesAudioTruncationPreview {
  readonly previewRevision: number;
  readonly previewHash: string;
  readonly keptThroughPartNumber: number;
  readonly includedPartCount: number;
  readonly includedBytes: number;
  readonly estimatedPlayableDurationMs: number;
  readonly discardedPartNumbers: readonly number[];
  readonly reason: string;
  readonly expiresAt: string;
}

export interface MinutesAudioPreviewData {
  readonly preview: MinutesAudioTruncationPreview;
  readonly workflow: MinutesWorkflowPresentation | null;
}

export type MinutesRecordingPhase = 'idle' | 'starting' | 'recording' | 'paused' | 'stopping' | 'completed' | 'failed';

export interface AudioSourceState {
  readonly active: boolean;
  readonly muted: boolean;
  readonly frames: number;
  readonly sampleRate: number;
  readonly channels: number;
  readonly voiceProcessing: boolean | null;
  readonly voiceProcessingError: string | null;
  readonly deviceId: string | null;
}

export type MinutesArchivePhase = 'idle' | 'writing' | 'uploading' | 'pending' | 'settled' | 'attention_required';

export interface MinutesRecordingStatus {
  readonly phase: MinutesRecordingPhase;
  readonly meetingId: string | null;
  readonly streamId: string | null;
  readonly workspaceId: string | null;
  readonly startedAt: string | null;
  readonly elapsedSeconds: number;
  readonly microphone: AudioSourceState;
  readonly systemAudio: AudioSourceState;
  readonly recordingPen: AudioSourceState;
  readonly recordingPenError: string | null;
  readonly degraded: boolean;
  readonly degradationReason: string | null;
  readonly error: string | null;
  readonly archiveState: MinutesArchivePhase;
  readonly archiveError: string | null;
}

export interface StartMinutesRecordingOutcome {
  readonly started: boolean;
  readonly microphoneOnlyAvailable: boolean;
  readonly state: MinutesRecordingStatus;
}

export interface AudioProbeStatus {
  readonly available: boolean;
  readonly error: string | null;
  readonly errorCode: string | null;
}

export interface AudioProbeReport {
  readonly microphone: AudioProbeStatus;
  readonly systemAudio: AudioProbeStatus;
  readonly appName: string | null;
  readonly appIdentifier: string | null;
}

export type RealtimeAsrPhase = 'idle' | 'connecting' | 'streaming' | 'holding' | 'reconnecting' | 'degraded' | 'completed' | 'failed';

export interface RealtimeTranscriptSegment {
  readonly text: string;
  readonly finalSegment: boolean;
  readonly sequence: number | null;
  readonly segmentId: string | null;
  readonly sessionEpoch: number | null;
  readonly speakerId: string | null;
  readonly providerSequence: number | null;
  readonly providerSpeakerId: string | null;
  readonly speakerLabel: string | null;
  readonly asrSessionId: string | null;
  readonly identityVersion: number | null;
  readonly startMs: number | null;
  readonly endMs: number | null;
  readonly timeMs: number | null;
  readonly source: TranscriptSource | null;
  readonly sourceFrameStart: number | null;
  readonly sourceFrameEnd: number | null;
  readonly meetingElapsedMs: number | null;
  readonly meetingElapsedEndMs: number | null;
}

export interface RealtimeAsrState {
  readonly phase: RealtimeAsrPhase;
  readonly sessionId: string | null;
  readonly meetingId: string | null;
  readonly bufferedBytes: number;
  readonly droppedBytes: number;
  readonly sentBytes: number;
  readonly lastSequence: number | null;
  readonly transcript: readonly RealtimeTranscriptSegment[];
  readonly error: string | null;
  readonly source: TranscriptSource | null;
}

export interface MeetingAppReminderApp {
  readonly bundleId: string;
  readonly name: string;
  readonly enabled: boolean;
}

export interface MeetingAppReminderSettings {
  readonly enabled: boolean;
  readonly cooldownSeconds: number;
  readonly apps: readonly MeetingAppReminderApp[];
}

export interface MeetingAppReminderAppInput {
  readonly bundleId: string;
  readonly name: string;
  readonly enabled: boolean;
}

export interface MeetingAppReminderSettingsInput {
  readonly enabled: boolean;
  readonly cooldownSeconds: number;
  readonly apps: readonly MeetingAppReminderAppInput[];
}

export interface AudioUploadFile {
  readonly clientFileId: string;
  readonly localPath: string;
  readonly displayName: string;
  readonly sizeBytes: number;
  readonly contentType: string;
  readonly fileId: string | null;
  readonly addFileCommandId: string | null;
  readonly completeCommandId: string | null;
  readonly retryCommandId: string | null;
  readonly deleteCommandId: string | null;
  readonly meetingId: string | null;
  readonly status: string;
  readonly durationMs: number | null;
  readonly errorCode: string | null;
}

export interface AudioUploadSession {
  readonly schemaVersion: number;
  readonly subjectKey: string;
  readonly workspaceId: string;
  readonly workspacePlatform: string;
  readonly draftId: string | null;
  readonly draftRevision: number | null;
  readonly createCommandId: string | null;
  readonly confirmCommandId: string | null;
  readonly status: string;
  readonly files: readonly AudioUploadFile[];
  readonly createdAt: string;
  readonly updatedAt: string;
}

export interface ArchiveUploadResult {
  readonly meetingId: string;
  readonly uploadedPartNumbers: readonly number[];
  readonly failedPartNumbers: readonly number[];
  readonly settlementState: string | null;
  readonly missingPartNumbers: readonly number[];
  readonly recoveryExpiresAt: string | null;
}

export interface RecordingPenDevice {
  readonly deviceId: string;
  readonly name: string;
  readonly rssi: number | null;
  readonly serialNumber: string | null;
}

export interface RecordingPenState {
  readonly connected: boolean;
  readonly deviceId: string | null;
  readonly deviceName: string | null;
  readonly serialNumber: string | null;
  readonly error: string | null;
}

export interface PendingRecorderSyncFile {
  readonly fileId: string;
  readonly devicePath: string;
  readonly displayName: string;
  readonly status: string;
  readonly durationMs: number;
  readonly errorCode: string | null;
  readonly meetingId: string | null;
}

export interface PendingRecorderSyncBatch {
  readonly batchId: string;
  readonly status: string;
  readonly deviceId: string;
  readonly deviceSn: string | null;
  readonly hotspotSsid: string | null;
  readonly networkRestorePending: boolean;
  readonly errorCode: string | null;
  readonly resumableUploads: number;
  readonly confirmedFiles: number;
  readonly failedFiles: number;
  readonly files: readonly PendingRecorderSyncFile[];
}

export interface RecorderSyncFileReport {
  readonly fileId: string;
  readonly devicePath: string;
  readonly displayName: string;
  readonly status: string;
  readonly draftFileId: string | null;
  readonly meetingId: string | null;
  readonly workflowId: string | null;
  readonly errorCode: string | null;
}

export interface RecorderSyncUploadResult {
  readonly batchId: string;
  readonly draftId: string;
  readonly status: string;
  readonly errorCode: string | null;
  readonly files: readonly RecorderSyncFileReport[];
}

export interface RecorderSyncSelectionInput {
  readonly devicePath: string;
  readonly sizeBytes: number;
  readonly durationMs: number;
}

export interface RecorderSyncRunRequestInput {
  readonly deviceId: string;
  readonly deviceSn?: string | null;
  readonly hotspotSsid?: string | null;
  readonly files: readonly RecorderSyncSelectionInput[];
}

export interface RunFileRecord {
  readonly id: string;
  readonly devicePath: string;
  readonly displayName: string;
  readonly status: string;
  readonly wavPath: string | null;
  readonly wavBytes: number;
  readonly durationMs: number;
  readonly errorCode: string | null;
  readonly errorMessage: string | null;
}

export interface RecorderSyncBatchSnapshot {
  readonly batchId: string;
  readonly status: string;
  readonly errorCode: string | null;
  readonly networkRestorePending: boolean;
  readonly files: readonly RunFileRecord[];
}

export interface RecorderListedFile {
  readonly path: string;
  readonly name: string;
  readonly sizeBytes: number;
  readonly durationMs: number;
  readonly imported: boolean;
  readonly importedAt: string | null;
}

export interface RecorderListedPen {
  readonly deviceId: string;
  readonly deviceName: string | null;
  readonly serialNumber: string | null;
  readonly recordingState: string;
  readonly files: readonly RecorderListedFile[];
  readonly ignoredLines: readonly string[];
}

export interface RecorderConfirmMeeting {
  readonly fileId: string;
  readonly meetingId: string;
  readonly workflowId: string;
  readonly status: string;
}

export interface RecorderSyncConfirmResult {
  readonly batchId: string;
  readonly draftId: string;
  readonly status: string;
  readonly meetings: readonly RecorderConfirmMeeting[];
}

export interface RecorderRemovedFile {
  readonly batchId: string;
  readonly fileId: string;
  readonly cancelled: boolean;
}

export interface MinutesMeetingAudioPlayback {
  readonly path: string;
  readonly streamUrl?: string;
}

export interface MinutesNativeIdentity {
  readonly subject: string;
  readonly matrixUserId: string;
  readonly organizationId: string;
  readonly email: string | null;
  readonly name: string | null;
  readonly workspaceId: string;
  readonly workspacePlatform: string;
  readonly workspaceRole: string;
}

export interface MinutesNativeSessionInfo {
  readonly expiresIn: number;
  readonly identity: MinutesNativeIdentity;
  readonly featureFlags: Readonly<Record<string, boolean>>;
}

export interface OpenMinutesDetailRequestInput {
  readonly meetingId: string;
}

export interface ClientAgentWorkspaceDto {
  readonly id: string;
  readonly name: string;
  readonly path: string | null;
}

export interface ClientAgentDto {
  readonly tunnelId: string;
  readonly online: boolean;
  readonly clientVersion: string | null;
  readonly hostname: string | null;
  readonly username: string | null;
  readonly workspaces: readonly ClientAgentWorkspaceDto[];
  readonly createdAt: number;
  readonly lastActiveAt: number | null;
}

export interface HostedWorkspaceQuotaDto {
  readonly used: number;
  readonly limit: number;
  readonly remaining: number;
}

export interface ClientAgentListDto {
  readonly clientAgents: readonly ClientAgentDto[];
  readonly clientAgentQuota: HostedWorkspaceQuotaDto;
}

export interface CreatedClientAgent {
  readonly tunnelId: string;
  readonly token: string;
  readonly workspace: string;
}

export type WorkspaceVisibility = 'private' | 'public';

export interface BridgeWorkspaceSummaryDto {
  readonly id: string;
  readonly name: string;
  readonly tunnelId: string | null;
  readonly sourceType: string | null;
  readonly sourceId: string | null;
  readonly uploadMaxBytes: number | null;
  readonly visibility: WorkspaceVisibility;
  readonly browserUrl?: string;
  readonly lastVisitedAt: string | null;
  readonly createdByCurrentUser?: boolean;
  readonly memberCount?: number;
  readonly updatedAt?: string;
  readonly category?: string;
}

export interface WorkspaceResponseDto {
  readonly workspace: BridgeWorkspaceSummaryDto;
}

export type DingtalkBindingStatus = 'active' | 'expired' | 'disabled' | 'unknown';

export interface DingtalkBindingDto {
  readonly status: DingtalkBindingStatus;
  readonly displayName: string;
  readonly tenantId: string;
  readonly lastError: string | null;
}

export interface DingtalkSyncStatusDto {
  readonly conversations: number;
  readonly messages: number;
  readonly lastSyncedAt: number | null;
}

export interface DingtalkPolicyDto {
  readonly initialActiveConversations: number;
  readonly historyHours: number;
  readonly encrypted: boolean;
  readonly futureGroups: string;
}

export interface DingtalkStatusResponseDto {
  readonly binding: DingtalkBindingDto | null;
  readonly sync: DingtalkSyncStatusDto;
  readonly policy: DingtalkPolicyDto;
}

export interface DingtalkDeviceAuthorizationDto {
  readonly sessionId: string;
  readonly userCode: string;
  readonly verificationUri: string;
  readonly verificationUriComplete: string | null;
  readonly expiresIn: number;
  readonly interval: number;
}

export type DingtalkPollStatus = 'pending' | 'active' | 'unknown';

export interface DingtalkAccountDto {
  readonly tenantId: string;
  readonly userId: string;
  readonly displayName: string;
}

export interface DingtalkPollResponseDto {
  readonly status: DingtalkPollStatus;
  readonly account: DingtalkAccountDto | null;
}

export interface RoomScheduleIntentListRequestInput {
  readonly requestId: string;
  readonly roomId: string;
  readonly cursor?: string | null;
  readonly limit?: number | null;
}

export interface ScheduleTriggerDtoOnce {
  readonly at: string;
}

export interface DstPolicyDto {
  readonly nonexistentTime: string;
  readonly ambiguousTime: string;
}

export interface ScheduleTriggerDtoCron {
  readonly expression: string;
  readonly timezone: string;
  readonly dstPolicy: DstPolicyDto;
  readonly endAt: string | null;
}

export interface ScheduleTriggerDtoRrule {
  readonly dtstart: string;
  readonly rrule: string;
  readonly timezone: string;
  readonly dstPolicy: DstPolicyDto;
  readonly exceptionDates: readonly string[];
}

export type ScheduleTriggerDto =
  | ({ readonly type: 'once' } & ScheduleTriggerDtoOnce)
  | ({ readonly type: 'cron' } & ScheduleTriggerDtoCron)
  | ({ readonly type: 'rrule' } & ScheduleTriggerDtoRrule);

export interface MisfirePolicyDtoGraceWindow {
  readonly graceWindowSeconds: number;
}

export type MisfirePolicyDtoCoalesceLatest = Record<never, never>;

export type MisfirePolicyDtoSkip = Record<never, never>;

export interface MisfirePolicyDtoCatchUp {
  readonly maxOccurrences: number;
}

export type MisfirePolicyDto =
  | ({ readonly type: 'grace_window' } & MisfirePolicyDtoGraceWindow)
  | ({ readonly type: 'coalesce_latest' } & MisfirePolicyDtoCoalesceLatest)
  | ({ readonly type: 'skip' } & MisfirePolicyDtoSkip)
  | ({ readonly type: 'catch_up' } & MisfirePolicyDtoCatchUp);

export interface ScheduleProposalSnapshotDto {
  readonly trigger: ScheduleTriggerDto;
  readonly message: string;
  readonly mentionUserIds: readonly string[];
  readonly misfirePolicy: MisfirePolicyDto;
  readonly normalizedRuleSummary: string;
  readonly effectiveTimezone: string | null;
  readonly nextRunAt: string | null;
}

export interface ScheduleProposalDto {
  readonly proposalVersion: number;
  readonly id: string;
  readonly roomId: string;
  readonly createdBy: string;
  readonly operation: string;
  readonly scheduleId: string;
  readonly expectedRevision: number | null;
  readonly sourceEventId: string;
  readonly threadRootEventId: string | null;
  readonly proposalDigest: string;
  readonly snapshot: ScheduleProposalSnapshotDto;
  readonly status: string;
  readonly resultScheduleId: string | null;
  readonly resultRevision: number | null;
  readonly createdAt: string;
  readonly expiresAt: string;
  readonly activatedAt: string | null;
  readonly dismissedAt: string | null;
}

export interface PageInfo {
  readonly nextCursor: string | null;
  readonly hasMore: boolean;
}

export interface ScheduleProposalDtoPage {
  readonly items: readonly ScheduleProposalDto[];
  readonly page: PageInfo;
}

export interface ScheduleListQueryInput {
  readonly statuses: readonly string[];
  readonly cursor?: string | null;
  readonly limit?: number | null;
}

export interface ScheduleListQueryRoomRequestInput {
  readonly requestId: string;
  readonly roomId: string;
  readonly input: ScheduleListQueryInput;
}

export interface ScheduleHealthDto {
  readonly status: string;
  readonly consecutiveFailures: number;
  readonly lastFailureCode: string | null;
  readonly lastFailureAt: string | null;
}

export interface ScheduleLastOccurrenceDto {
  readonly occurrenceId: string;
  readonly scheduledAt: string;
  readonly status: string;
  readonly sentAt: string | null;
  readonly reasonCode: string | null;
}

export interface ScheduleDto {
  readonly contractVersion: number;
  readonly id: string;
  readonly roomId: string;
  readonly createdBy: string;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly revision: number;
  readonly status: string;
  readonly trigger: ScheduleTriggerDto;
  readonly message: string;
  readonly mentionUserIds: readonly string[];
  readonly misfirePolicy: MisfirePolicyDto;
  readonly nextRunAt: string | null;
  readonly pausedAt: string | null;
  readonly cancelledAt: string | null;
  readonly completedAt: string | null;
  readonly health: ScheduleHealthDto;
  readonly lastOccurrence: ScheduleLastOccurrenceDto | null;
  readonly normalizedRuleSummary: string | null;
  readonly effectiveTimezone: string | null;
}

export interface ScheduleDtoPage {
  readonly items: readonly ScheduleDto[];
  readonly page: PageInfo;
}

export interface CalendarQueryInput {
  readonly from: string;
  readonly to: string;
  readonly cursor?: string | null;
  readonly limit?: number | null;
}

export interface CalendarQueryRoomRequestInput {
  readonly requestId: string;
  readonly roomId: string;
  readonly input: CalendarQueryInput;
}

export interface CalendarItemDto {
  readonly scheduleId: string;
  readonly scheduleRevision: number;
  readonly roomId: string;
  readonly createdBy: string;
  readonly scheduledAt: string;
  readonly status: string;
  readonly message: string;
  readonly mentionUserIds: readonly string[];
}

export interface CalendarItemDtoPage {
  readonly items: readonly CalendarItemDto[];
  readonly page: PageInfo;
}

export interface OccurrenceQueryInput {
  readonly scheduleId?: string | null;
  readonly statuses: readonly string[];
  readonly from: string;
  readonly to: string;
  readonly cursor?: string | null;
  readonly limit?: number | null;
}

export interface OccurrenceQueryRoomRequestInput {
  readonly requestId: string;
  readonly roomId: string;
  readonly input: OccurrenceQueryInput;
}

export interface OccurrenceHistoryItemDto {
  readonly occurrenceId: string;
  readonly scheduleId: string;
  readonly scheduleRevision: number;
  readonly scheduledAt: string;
  readonly sentAt: string | null;
  readonly eventId: string | null;
  readonly status: string;
  readonly attemptCount: number;
  readonly nextAttemptAt: string | null;
  readonly terminalReasonCode: string | null;
  readonly terminalReasonSummary: string | null;
  readonly verificationStatus: string;
}

export interface OccurrenceHistoryItemDtoPage {
  readonly items: readonly OccurrenceHistoryItemDto[];
  readonly page: PageInfo;
}

export interface RoomScheduleResourceRequestInput {
  readonly requestId: string;
  readonly roomId: string;
  readonly resourceId: string;
}

export interface ScheduleCapabilitiesDto {
  readonly enabled: boolean;
  readonly contractVersions: readonly number[];
  readonly proposalVersions: readonly number[];
  readonly scheduleBotUserId: string | null;
  readonly canRead: boolean;
  readonly canPropose: boolean;
  readonly canConfirm: boolean;
  readonly canDismissProposal: boolean;
  readonly canInvite: boolean;
  readonly proposalTtlSeconds: number;
  readonly listLimit: number;
  readonly unavailableReason: string | null;
}

export interface RoomScheduleConfirmProposalRequestInput {
  readonly requestId: string;
  readonly roomId: string;
  readonly proposalId: string;
  readonly expectedProposalDigest: string;
}

export interface RoomScheduleActionRequestInput {
  readonly requestId: string;
  readonly roomId: string;
  readonly scheduleId: string;
  readonly expectedRevision: number;
}

export interface WexelCategoryDto {
  readonly name: string;
}

export interface WexelBotDto {
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly category: WexelCategoryDto | null;
  readonly connected: boolean;
  readonly assistantScope: string | null;
  readonly avatarUrl: string | null;
  readonly tags: readonly string[];
}

export interface PlatformBotList {
  readonly bots: readonly WexelBotDto[];
}

export interface WexelBotConnectResponseDto {
  readonly bot: WexelBotDto;
  readonly botUserId: string;
}

export interface WorkspaceAssistantDto {
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly avatarUrl: string | null;
  readonly userId: string;
  readonly connected: boolean;
}

export interface WorkspaceAssistantListResponseDto {
  readonly assistants: readonly WorkspaceAssistantDto[];
}

export type WorkspaceAssistantEnsureStatus = 'ready' | 'failed';

export interface WorkspaceAssistantEnsureResultDto {
  readonly id: string;
  readonly name: string | null;
  readonly description: string | null;
  readonly avatarUrl: string | null;
  readonly userId: string;
  readonly status: WorkspaceAssistantEnsureStatus;
  readonly error: string | null;
}

export interface WorkspaceAssistantEnsureResponseDto {
  readonly assistants: readonly WorkspaceAssistantEnsureResultDto[];
}

export type WorkspaceAssistantInviteStatus = 'invited' | 'already_joined';

export interface WorkspaceAssistantInviteResponseDto {
  readonly status: WorkspaceAssistantInviteStatus;
}

export interface MeetingInvitation {
  readonly roomId: string | null;
  readonly eventId: string;
  readonly senderId: string;
  readonly senderDisplayName: string;
  readonly code: string;
  readonly joinUrl: string;
  readonly expiresInSeconds?: number;
}

export interface MeetingInviteeSelectionInput {
  readonly userId: string;
  readonly displayName: string;
}

export interface SendMeetingInvitationRequestInput {
  readonly roomId: string;
  readonly inviteeUserIds: readonly string[];
  readonly code: string;
  readonly joinUrl: string;
}

export type OpenMeetingHomeInput = Record<never, never>;

export type OpenMeetingMyMeetingsInput = Record<never, never>;

export type OpenMeetingJoinHomeInput = Record<never, never>;

export type MeetingCreationSource = 'room' | 'outside_room';

export interface OpenMeetingCreateInput {
  readonly source: MeetingCreationSource;
  readonly roomId?: string | null;
  readonly inviteeUserIds?: readonly string[];
  readonly invitees?: readonly MeetingInviteeSelectionInput[];
  readonly workspaceId?: string | null;
}

export interface OpenMeetingJoinInput {
  readonly joinUrl: string;
  readonly roomId?: string | null;
}

export type OpenMeetingWindowRequestInput =
  | ({ readonly mode: 'home' } & OpenMeetingHomeInput)
  | ({ readonly mode: 'my_meetings' } & OpenMeetingMyMeetingsInput)
  | ({ readonly mode: 'join_home' } & OpenMeetingJoinHomeInput)
  | ({ readonly mode: 'create' } & OpenMeetingCreateInput)
  | ({ readonly mode: 'join' } & OpenMeetingJoinInput);

export interface RoomMeetingPickerRequestInput {
  readonly roomId: string;
  readonly workspaceId?: string | null;
}

export interface AdvertisedMeetingConfigInput {
  readonly baseUrl: string;
  readonly seamlessLogin: boolean;
}

export interface EffectiveMeetingConfig {
  readonly origin: string;
  readonly seamlessLogin: boolean;
}

export interface TaskListFilterDtoInput {
  readonly query?: string | null;
  readonly status?: readonly string[];
  readonly createdAfter?: string | null;
  readonly createdBefore?: string | null;
  readonly updatedAfter?: string | null;
  readonly updatedBefore?: string | null;
  readonly limit?: number | null;
  readonly cursor?: string | null;
}

export interface TaskMatrixEventDto {
  readonly roomId: string;
  readonly eventId: string;
  readonly threadRootEventId: string | null;
  readonly kind: string | null;
}

export interface TaskSummaryDto {
  readonly slug: string;
  readonly taskItemId: string | null;
  readonly title: string;
  readonly status: string;
  readonly author: string;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly assignee: string | null;
  readonly threads: readonly string[];
  readonly matrixEvents: readonly TaskMatrixEventDto[];
  readonly externalUrl: string | null;
}

export interface TaskListResponseDto {
  readonly tasks: readonly TaskSummaryDto[];
  readonly hasMore: boolean;
  readonly nextCursor: string | null;
}

export interface Error {
  readonly error: string;
}

export type TaskDocContentDto =
  | null
  | string
  | Error;

export interface TaskDetailDto {
  readonly task: TaskSummaryDto;
  readonly docs: Readonly<Record<string, TaskDocContentDto>>;
}

export interface TaskStatsDto {
  readonly total: number;
  readonly byStatus: Readonly<Record<string, number>>;
  readonly recentActiveTasks: readonly TaskSummaryDto[];
  readonly workspaceUrl: string | null;
}

export interface WexelTaskActorDto {
  readonly id?: string;
  readonly name?: string;
  readonly avatarUrl?: string;
  readonly avatarColor?: string;
}

export interface WexelTaskListItemDto {
  readonly id: string;
  readonly taskId: string;
  readonly type: string;
  readonly title: string;
  readonly status: string;
  readonly phase: string;
  readonly statusKind: string;
  readonly isCompleted: boolean;
  readonly priority: string | null;
  readonly assignedUser: WexelTaskActorDto | null;
  readonly assignedBot: WexelTaskActorDto | null;
  readonly creator: WexelTaskActorDto | null;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly dueDate: string | null;
  readonly externalUrl: string | null;
}

export interface WexelTaskListPageDto {
  readonly list: readonly WexelTaskListItemDto[];
  readonly total: number;
  readonly page: number;
  readonly pageSize: number;
}

export interface WexelTaskWorkspaceDto {
  readonly id: string;
  readonly name: string;
  readonly slug?: string;
}

export interface WexelTaskDetailDto {
  readonly id: string;
  readonly taskId: string;
  readonly type: string;
  readonly title: string;
  readonly description: string | null;
  readonly status: string;
  readonly phase: string;
  readonly statusKind: string;
  readonly isCompleted: boolean;
  readonly priority: string | null;
  readonly assignedUser: WexelTaskActorDto | null;
  readonly assignedBot: WexelTaskActorDto | null;
  readonly creator: WexelTaskActorDto | null;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly dueDate: string | null;
  readonly startedAt: string | null;
  readonly completedAt: string | null;
  readonly workspace: WexelTaskWorkspaceDto | null;
  readonly externalUrl: string | null;
}

export interface WexelTaskCommentDto {
  readonly id: string;
  readonly content: string;
  readonly authorType: string;
  readonly author: WexelTaskActorDto | null;
  readonly createdAt: string;
}

export interface WexelTaskCommentsPageDto {
  readonly list: readonly WexelTaskCommentDto[];
  readonly total: number;
  readonly page: number;
  readonly pageSize: number;
}

export interface WexelTaskConversationDto {
  readonly id: string;
  readonly workspaceId: string;
  readonly taskId: string;
  readonly botId?: string;
  readonly title?: string;
  readonly summary?: string;
  readonly tags: readonly string[];
  readonly createdAt: string;
  readonly updatedAt: string;
}

export interface ConversationLocationDto {
  readonly conversationId: string;
  readonly roomId: string;
  readonly threadRootEventId: string | null;
  readonly eventId: string;
  readonly lastActiveAt: string;
}

export interface TaskConversationLinkDto {
  readonly conversationId: string;
  readonly title?: string;
  readonly location: ConversationLocationDto;
}

export interface TaskConversationLinksDto {
  readonly taskItemId: string;
  readonly conversations: readonly TaskConversationLinkDto[];
}

export type WorkspacePermissionFilter = 'can_edit' | 'created_by_me' | 'admin' | 'editor' | 'viewer' | 'all';

export interface BridgeWorkspaceListDto {
  readonly workspaces: readonly BridgeWorkspaceSummaryDto[];
  readonly total?: number;
  readonly browserOrigin?: string;
}

export interface BridgeWorkspaceCategoryDto {
  readonly name: string;
  readonly count: number;
}

export interface BridgeWorkspaceCategoryListDto {
  readonly categories: readonly BridgeWorkspaceCategoryDto[];
  readonly uncategorized: number;
  readonly total: number;
}

export interface WorkspaceBrowserOrigin {
  readonly browserOrigin?: string;
}

export interface WorkspaceMemberProvisionDto {
  readonly userId: string;
  readonly matrixMxid: string;
  readonly created: boolean;
}

export interface WorkspaceMemberProvisionFailureDto {
  readonly userId: string;
  readonly error: string;
}

export interface WorkspaceMembersProvisionDto {
  readonly members: readonly WorkspaceMemberProvisionDto[];
  readonly skippedMembers: readonly string[];
  readonly failures: readonly WorkspaceMemberProvisionFailureDto[];
}

export interface SetWorkspaceVisibilityResponseDto {
  readonly visibility: WorkspaceVisibility;
}

export interface DeletedHostedWorkspaceDto {
  readonly id: string;
  readonly name: string;
  readonly deletedAt: number;
  readonly sourceType: string | null;
  readonly sourceId: string | null;
}

export interface ManagedWorkspaceListDto {
  readonly workspaces: readonly BridgeWorkspaceSummaryDto[];
  readonly deletedWorkspaces: readonly DeletedHostedWorkspaceDto[];
  readonly hostedQuota: HostedWorkspaceQuotaDto;
}

export type HostedWorkspaceImageProfile = 'basic' | 'developer';

export interface WorkspacePreparationRepositoryDto {
  readonly url: string;
  readonly directory: string;
}

export interface WorkspacePreparationDto {
  readonly id: string;
  readonly name: string;
  readonly publicKey: string;
  readonly fingerprint: string;
  readonly repositories: readonly WorkspacePreparationRepositoryDto[];
}

export interface CreateHostedWorkspaceResponseDto {
  readonly workspace: BridgeWorkspaceSummaryDto | null;
  readonly preparation: WorkspacePreparationDto | null;
  readonly hostedQuota: HostedWorkspaceQuotaDto;
}

export interface ExecutionEnvironmentCandidateDto {
  readonly id: string;
  readonly name: string;
  readonly hostName: string | null;
  readonly localPathSummary: string | null;
  readonly online: boolean;
}

export interface ExecutionEnvironmentSettingsDto {
  readonly workspaceId: string;
  readonly roomId: string;
  readonly canSelect: boolean;
  readonly role: string | null;
  readonly selectedEnvironmentId: string | null;
  readonly candidates: readonly ExecutionEnvironmentCandidateDto[];
}

export interface SetExecutionEnvironmentResponseDto {
  readonly workspaceId: string;
  readonly roomId: string;
  readonly selectedEnvironmentId: string;
}

export interface MessageReplyToDtoInput {
  readonly eventId: string;
}

export interface FileReferenceDtoInput {
  readonly path: string;
  readonly workspaceId?: string | null;
  readonly workspaceName?: string | null;
  readonly executionEnvironmentId?: string | null;
  readonly conversationId?: string | null;
  readonly kind: FileReferenceKind;
}

export interface TaskReferenceDtoInput {
  readonly slug: string;
  readonly title: string;
  readonly status?: string | null;
  readonly sourceType?: string | null;
}

export interface MeetingInviteDtoInput {
  readonly version: number;
  readonly code: string;
  readonly joinUrl: string;
}

export interface TextMessageContentDtoInput {
  readonly msgtype?: string;
  readonly body: string;
  readonly formattedBody?: string | null;
  readonly markdown?: boolean;
  readonly mentions?: MessageMentionsDtoInput | null;
  readonly replyTo?: MessageReplyToDtoInput | null;
  readonly forkFrom?: MessageReplyToDtoInput | null;
  readonly fileReference?: FileReferenceDtoInput | null;
  readonly taskReference?: TaskReferenceDtoInput | null;
  readonly meeting?: MeetingInviteDtoInput | null;
  readonly attachmentReferences?: readonly string[];
}

export interface ImageMessageContentDtoInput {
  readonly filename: string;
  readonly mimeType: string;
  readonly bytes: readonly number[];
  readonly width?: number | null;
  readonly height?: number | null;
}

export interface FileMessageContentDtoInput {
  readonly filename: string;
  readonly mimeType: string;
  readonly bytes: readonly number[];
  readonly videoWidth?: number | null;
  readonly videoHeight?: number | null;
  readonly videoDurationMs?: number | null;
  readonly thumbnailBytes?: readonly number[] | null;
  readonly thumbnailMimeType?: string | null;
  readonly thumbnailWidth?: number | null;
  readonly thumbnailHeight?: number | null;
}

export interface AskUserAnswerChoiceInput {
  readonly answers: readonly string[];
}

export interface AskUserAnswerFormInput {
  readonly fields: Readonly<Record<string, string>>;
}

export type TimelineAskUserAnswerValueInput =
  | AskUserAnswerChoiceInput
  | AskUserAnswerFormInput;

export interface AskUserAnswerMessageContentDtoInput {
  readonly msgtype?: string;
  readonly body: string;
  readonly formattedBody?: string | null;
  readonly mentions?: MessageMentionsDtoInput | null;
  readonly questionEventId: string;
  readonly answers: Readonly<Record<string, TimelineAskUserAnswerValueInput>>;
}

export interface CardReceiptMessageContentDtoInput {
  readonly msgtype?: string;
  readonly body: string;
  readonly formattedBody?: string | null;
  readonly mentions?: MessageMentionsDtoInput | null;
  readonly cardEventId: string;
  readonly actionId: string;
  readonly input?: TimelineAskUserAnswerValueInput | null;
  readonly idempotencyKey: string;
}

export interface ToolApprovalMessageContentDtoInput {
  readonly msgtype?: string;
  readonly body: string;
  readonly formattedBody?: string | null;
  readonly mentions?: MessageMentionsDtoInput | null;
  readonly toolEventId: string;
  readonly toolCallId?: string | null;
  readonly approveId: string;
  readonly approved: boolean;
  readonly reason?: string | null;
}

export interface FocusedPaginationState {
  readonly isBackPaginating: boolean;
  readonly hasReachedStart: boolean;
  readonly backPaginationError: string | null;
  readonly isForwardPaginating: boolean;
  readonly hasReachedEnd: boolean;
  readonly forwardPaginationError: string | null;
}

export type TimelineBridgeState = 'seeking' | 'bridged' | 'unavailable';

export interface FocusedTimelineSnapshotDto {
  readonly focusId: number;
  readonly roomId: string;
  readonly targetEventId: string;
  readonly threadRootEventId: string | null;
  readonly items: readonly TimelineItemDto[];
  readonly pagination: FocusedPaginationState;
  readonly latestLiveEventId: string | null;
  readonly bridgeState: TimelineBridgeState;
  readonly bridgeError: string | null;
}

export interface DownloadMessageMediaRequestInput {
  readonly roomId: string;
  readonly mxcUri: string;
  readonly createdAtMs: number;
  readonly mimetype?: string | null;
  readonly filename?: string | null;
  readonly encryptedFile?: JsonValue | null;
}

export interface DownloadMessageThumbnailRequestInput {
  readonly roomId: string;
  readonly mxcUri: string;
  readonly createdAtMs: number;
  readonly mimetype?: string | null;
  readonly filename?: string | null;
  readonly width: number;
  readonly height: number;
}

export interface ToolCallDetailPayload {
  readonly sessionId: string;
  readonly revision: number;
  readonly name: string;
  readonly status: string;
  readonly input: JsonValue;
  readonly output: JsonValue;
  readonly error: JsonValue;
}

export interface UpdateProgress {
  readonly downloaded: number;
  readonly total: number | null;
}

export interface UpdateState {
  readonly enabled: boolean;
  readonly checking: boolean;
  readonly checked: boolean;
  readonly updateAvailable: boolean;
  readonly updateDownloaded: boolean;
  readonly downloading: boolean;
  readonly version: string | null;
  readonly body: string | null;
  readonly progress: UpdateProgress | null;
  readonly error: string | null;
  readonly autoUpdate: boolean;
}

export interface TestVersionInfo {
  readonly version: string;
  readonly notes: string | null;
  readonly pubDate: string | null;
  readonly platforms: readonly string[];
}

export interface AppInfo {
  readonly name: string;
  readonly version: string;
  readonly testChannel: boolean;
}

export interface FrontendCrashReportInput {
  readonly source?: string;
  readonly message?: string;
  readonly stack?: string | null;
  readonly componentStack?: string | null;
  readonly route?: string;
  readonly windowLabel?: string;
  readonly appVersion?: string;
  readonly platform?: string;
}

export interface MessageNotificationState {
  readonly enabled: boolean;
  readonly agentEnabled: boolean;
  readonly systemPermissionGranted: boolean;
}

export interface OpenBridgeExplorerWindowRequestInput {
  readonly workspaceId: string;
  readonly workspaceName: string;
  readonly workspacePath?: string | null;
  readonly bridgeProvider: string;
  readonly roomId?: string | null;
  readonly conversationId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly tunnelId?: string | null;
  readonly uploadMaxBytes?: number | null;
  readonly initialFilePath?: string | null;
  readonly initialPathKind?: string | null;
  readonly initialLine?: number | null;
  readonly externalFilePath?: boolean;
  readonly externalFilePathFallback?: boolean;
  readonly source?: string | null;
  readonly executionEnvironmentId?: string | null;
  readonly environmentCandidates?: readonly JsonValue[];
  readonly readOnly?: boolean;
  readonly downloadEnabled?: boolean | null;
  readonly browserUrl?: string | null;
}

export interface CodeViewBridgeWorkspacePayloadInput {
  readonly id: string;
  readonly name: string;
  readonly bridgeProvider: string;
}

export interface CodeViewPayloadInput {
  readonly title: string;
  readonly diff?: JsonValue;
  readonly bridgeWorkspace?: CodeViewBridgeWorkspacePayloadInput | null;
}

export interface EventSourceWindowRequestInput {
  readonly roomId: string;
  readonly eventId: string;
  readonly mergedEventIds?: readonly string[];
}

export type MediaViewerType = 'image' | 'video' | 'text' | 'docx' | 'xlsx' | 'pdf';

export interface MediaPreviewOpenWithInput {
  readonly provider: string;
  readonly workspaceId: string;
  readonly path: string;
  readonly roomId?: string | null;
  readonly conversationId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly tunnelId?: string | null;
  readonly source?: string | null;
  readonly executionEnvironmentId?: string | null;
}

export interface MediaPreviewPayloadInput {
  readonly viewerType: MediaViewerType;
  readonly title: string;
  readonly src: string;
  readonly filePath?: string | null;
  readonly mimeType?: string | null;
  readonly width?: number | null;
  readonly height?: number | null;
  readonly duration?: number | null;
  readonly posterSrc?: string | null;
  readonly content?: string | null;
  readonly contentBase64?: string | null;
  readonly openWith?: MediaPreviewOpenWithInput | null;
}

export interface OpenMinutesWindowRequestInput {
  readonly workspaceId?: string | null;
}

export interface OpenScheduleWindowRequestInput {
  readonly roomId: string;
  readonly roomName: string;
}

export interface OpenTaskBoardWindowRequestInput {
  readonly workspaceId: string;
  readonly workspaceName: string;
  readonly bridgeProvider: string;
  readonly roomId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly tunnelId?: string | null;
  readonly initialTaskSlug?: string | null;
  readonly initialStatus?: string | null;
  readonly initialView?: string | null;
}

export interface ToolCallDetailPayloadInput {
  readonly sessionId: string;
  readonly revision: number;
  readonly name: string;
  readonly status: string;
  readonly input: JsonValue;
  readonly output: JsonValue;
  readonly error: JsonValue;
}

export interface OpenWexelTaskDetailWindowRequestInput {
  readonly workspaceId: string;
  readonly workspaceName: string;
  readonly bridgeProvider: string;
  readonly roomId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly tunnelId?: string | null;
  readonly initialTaskRef?: string | null;
}

export interface OpenWexelTaskListWindowRequestInput {
  readonly workspaceId: string;
  readonly workspaceName: string;
  readonly bridgeProvider: string;
  readonly roomId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly tunnelId?: string | null;
  readonly initialPhase?: string | null;
  readonly workspaceUrl?: string | null;
}

export interface ScreenCapturePayload {
  readonly sessionId: string;
  readonly dataUrl: string;
  readonly width: number;
  readonly height: number;
  readonly scaleFactor: number;
  readonly showMagnifier: boolean;
}

export interface ScreenCaptureCursorPosition {
  readonly x: number;
  readonly y: number;
  readonly inside: boolean;
}

export interface ScreenCapturePayloadInput {
  readonly sessionId: string;
  readonly dataUrl: string;
  readonly width: number;
  readonly height: number;
  readonly scaleFactor: number;
  readonly showMagnifier?: boolean;
}

export interface CreatedKeyBackup {
  readonly recoveryKey: string;
}

export interface KeyBackupState {
  readonly hasEncryptedRooms: boolean;
  readonly backupEnabled: boolean;
  readonly serverBackup: boolean;
}

export interface RestoredKeyBackup {
  readonly imported: number;
}

export interface LoginDevice {
  readonly deviceId: string;
  readonly displayName: string | null;
  readonly lastSeenTs: number | null;
  readonly isCurrent: boolean;
}

export interface UpstreamReauthorizationDto {
  readonly ticket: string;
  readonly authorizeUrl: string;
  readonly expiresIn: number;
  readonly allowedOrigins: readonly string[];
}

export type UpstreamReauthorizationState = 'pending' | 'completed' | 'failed' | 'expired';

export interface UpstreamReauthorizationStatus {
  readonly state: UpstreamReauthorizationState;
  readonly error?: string;
}

export type UpstreamSessionState = 'ok' | 'reauth_required';

export interface UpstreamSessionStatus {
  readonly state: UpstreamSessionState;
}

export interface ExplorerLocalFileDescription {
  readonly selectionId: string;
  readonly path: string;
  readonly name: string;
  readonly size: number;
}

export interface ExplorerFileBytes {
  readonly bytes: readonly number[];
  readonly contentType: string | null;
}

export type ExplorerTransferAnswer =
  | ArrayBuffer
  | ExplorerFileBytes;

export interface OpenHtmlPreviewRequestInput {
  readonly workspaceId: string;
  readonly bridgeProvider: string;
  readonly roomId?: string | null;
  readonly conversationId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly tunnelId?: string | null;
  readonly source?: string | null;
  readonly executionEnvironmentId?: string | null;
  readonly path: string;
  readonly title: string;
  readonly notice: string;
}

export interface BridgeExplorerUploadRequestInput {
  readonly uploadId: string;
  readonly provider: string;
  readonly workspaceId: string;
  readonly directoryPath: string;
  readonly selectionId: string;
  readonly autoExtract: boolean;
  readonly stripFirstDirectory: boolean;
  readonly roomId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly tunnelId?: string | null;
}

export interface BridgeWorkspaceUploadResult {
  readonly mode: string;
  readonly path: string;
  readonly size: number;
  readonly sha256: string;
  readonly files: number | null;
  readonly directories: number | null;
  readonly extractedBytes: number | null;
  readonly strippedFirstDirectory: string | null;
}

export type RoomMembership = 'ban' | 'invite' | 'join' | 'knock' | 'leave' | 'unknown';

export interface RoomDissolveMember {
  readonly userId: string;
  readonly displayName: string | null;
  readonly membership: RoomMembership;
  readonly powerLevel: number;
}

export interface RoomDissolvePreview {
  readonly removable: readonly RoomDissolveMember[];
  readonly blocked: readonly RoomDissolveMember[];
  readonly boundWorkspaces: readonly RoomWorkspace[];
}

export interface RoomDissolveFailure {
  readonly userId: string;
  readonly error: string;
}

export interface RoomDissolveOutcome {
  readonly removed: readonly string[];
  readonly failed: readonly RoomDissolveFailure[];
  readonly unboundWorkspaceIds: readonly string[];
  readonly left: boolean;
  readonly error?: string;
}

export interface SetRoomBridgeWorkspaceRequestInput {
  readonly roomId: string;
  readonly workspaceId?: string | null;
  readonly workspaceName?: string | null;
  readonly bridgeProvider?: string | null;
  readonly tunnelId?: string | null;
  readonly sourceType?: string | null;
  readonly sourceId?: string | null;
  readonly remove?: boolean;
}

export type ContactKind = 'human' | 'agent' | 'unknown';

export interface ContactCandidatePage {
  readonly userId: string;
  readonly displayName: string;
  readonly avatarUrl: string | null;
  readonly kind: ContactKind;
  readonly organizationId?: string;
  readonly organizationName?: string;
  readonly agentSource?: string;
  readonly assistantScope?: string;
}

export interface ContactsSnapshotPage {
  readonly version: string | null;
  readonly contacts: readonly ContactCandidatePage[];
}

export interface CachedSearchMediaItemInput {
  readonly mxcUri: string;
  readonly createdAtMs: number;
  readonly mimetype?: string | null;
  readonly filename?: string | null;
}

export interface CachedSearchMediaRequestInput {
  readonly items: readonly CachedSearchMediaItemInput[];
}

export interface DeepLinkNavigationPayload {
  readonly roomId: string;
  readonly threadRootEventId: string | null;
  readonly source?: string;
}

export type SyncStatus = 'idle' | 'syncing' | 'error' | 'offline';

export interface SyncStatePayload {
  readonly status: SyncStatus;
  readonly error: string | null;
}

export interface RoomIdsPayload {
  readonly roomIds: readonly string[];
}

export interface TimelinePayload {
  readonly roomId: string;
  readonly threadRootEventId: string | null;
}

export interface RoomIdPayload {
  readonly roomId: string;
}

export interface ContactsUpdatedPayload {
  readonly contacts: readonly ContactCandidatePage[];
}

export interface RoomDissolveProgressPayload {
  readonly roomId: string;
  readonly phase: string;
  readonly completed: number;
  readonly total: number;
}

export interface UserIdPayload {
  readonly userId: string;
}

export interface SessionClearedPayload {
  readonly reason: string;
}

export interface SendQueueRecoveredPayload {
  readonly lost: number | null;
}

export interface SettingsSectionPayload {
  readonly section: string;
}

export interface BridgeExplorerUploadProgress {
  readonly uploadId: string;
  readonly uploaded: number;
  readonly total: number;
}

export interface ThemePayload {
  readonly theme: ThemeSetting;
}

export interface LanguagePayload {
  readonly language: Language;
}

export interface ThreadListModePayload {
  readonly mode: ThreadListMode;
}

export interface EnabledPayload {
  readonly enabled: boolean;
}

export type MinutesServerChanged = Record<never, never>;

export interface MeetingAppReminderSettingsChanged {
  readonly settings: MeetingAppReminderSettings;
}

export type MeetingAppActivityKind = 'launched' | 'activated' | 'terminated';

export interface MeetingAppActivity {
  readonly kind: MeetingAppActivityKind;
  readonly bundleId: string;
  readonly name: string | null;
  readonly occurredAtMs: number;
}

export interface AudioUploadProgress {
  readonly draftId: string | null;
  readonly clientFileId: string;
  readonly fileId: string | null;
  readonly phase: string;
  readonly uploadedBytes: number;
  readonly totalBytes: number;
  readonly errorCode: string | null;
}

export interface RecorderSyncPhase {
  readonly phase: string;
  readonly hotspotSsid?: string;
  readonly attempt?: number;
  readonly attempts?: number;
  readonly detail?: string;
}

export interface RecorderSyncFileProgress {
  readonly fileId: string;
  readonly devicePath: string;
  readonly downloadedBytes: number;
  readonly totalBytes: number;
}

export interface RecorderSyncUploadProgress {
  readonly batchId: string;
  readonly fileId: string;
  readonly phase: string;
  readonly uploadedBytes: number;
  readonly totalBytes: number;
}

/** The payload of each event, where the back end writes it from a record. */
export interface BackendEventPayloads {
  'matrix:sync-state': SyncStatePayload;
  'matrix:rooms-updated': RoomIdsPayload;
  'matrix:timeline-updated': TimelinePayload;
  'matrix:threads-updated': RoomIdPayload;
  'matrix:members-updated': RoomIdPayload;
  'matrix:contacts-updated': ContactsUpdatedPayload;
  'matrix:room-capabilities-updated': RoomIdPayload;
  'matrix:room-dissolve-progress': RoomDissolveProgressPayload;
  'matrix:saved-phrases-updated': UserIdPayload;
  'matrix:feature-hints-updated': UserIdPayload;
  'matrix:organization-changed': OrganizationSelection;
  'matrix:upstream-session-reauth-required': null;
  'matrix:session-cleared': SessionClearedPayload;
  'matrix:send-queue-recovered': SendQueueRecoveredPayload;
  'app:deep-link-navigation-requested': DeepLinkNavigationPayload;
  'app:login-completing': null;
  'app:screen-capture-shortcut': null;
  'app:update-state-changed': UpdateState;
  'minutes-exit-requested': null;
  'minutes-close-requested': null;
  'matrix:session-changed': LoginStateDto;
  'app:upstream-reauth-callback-loaded': null;
  'app:upstream-reauth-window-closed': null;
  'app:window-title-changed': string;
  'app:window-focus-changed': boolean;
  'settings:theme-changed': ThemePayload;
  'settings:language-changed': LanguagePayload;
  'settings:dev-mode-changed': EnabledPayload;
  'settings:thread-list-mode-changed': ThreadListModePayload;
  'settings:enter-for-newline-changed': EnabledPayload;
  'settings:custom-homeserver-changed': CustomHomeserver;
  'settings:custom-meeting-server-changed': CustomServer;
  'settings:custom-minutes-server-changed': MinutesServerChanged;
  'settings:workspace-group-auto-init-changed': EnabledPayload;
  'settings:legacy-messenger-discovery-changed': EnabledPayload;
  'settings:message-notifications-enabled-changed': EnabledPayload;
  'settings:agent-message-notifications-enabled-changed': EnabledPayload;
  'settings:show-agent-thread-stage-conclusions-changed': EnabledPayload;
  'settings:open-section': SettingsSectionPayload;
  'meeting-invitations:updated': readonly MeetingInvitation[];
  'tool-call-detail:updated': ToolCallDetailPayload;
  'tool-call-detail:closed': string;
  'bridge-explorer-upload-progress': BridgeExplorerUploadProgress;
  'edit:undo': null;
  'edit:redo': null;
  'edit:select-all': null;
  'minutes-app-activity': MeetingAppActivity;
  'minutes-app-reminder-settings-changed': MeetingAppReminderSettingsChanged;
  'minutes-audio-upload-progress': AudioUploadProgress;
  'minutes-recorder-sync-phase': RecorderSyncPhase;
  'minutes-recorder-sync-progress': RecorderSyncFileProgress;
  'minutes-recorder-sync-upload-progress': RecorderSyncUploadProgress;
}

/** Every error code of the back end's error objects, in the order of the core's kinds. */
export const kBackendErrorCodes = [
  'NotLoggedIn',
  'NoPendingLogin',
  'LoginCancelled',
  'RoomNotFound',
  'InvalidArgument',
  'Matrix',
  'Storage',
  'DiskFull',
  'MessageSearchForbidden',
  'MessageSearchInvalidRequest',
  'MessageSearchUnauthorized',
  'MessageSearchRateLimited',
  'MessageSearchUnavailable',
  'MessageSearchCursorInvalid',
  'RoomScheduleAuthenticationExpired',
  'RoomSchedulePermissionDenied',
  'RoomScheduleIntentUnavailable',
  'RoomScheduleServiceUnavailable',
  'RoomScheduleRevisionConflict',
  'RoomScheduleRequestTimedOut',
  'RoomScheduleRequestCancelled',
  'RoomScheduleOutcomeUnknown',
  'DirectRoomConversionRequired',
  'WorkspaceUploadCancelled',
  'WorkspaceUploadTooLarge',
  'WorkspaceUploadConflict',
  'WorkspaceUploadUnsupported',
  'WorkspaceUploadPermissionDenied',
  'WorkspaceUploadFailed',
  'WorkspaceFileTransferTimedOut',
  'AccountSessionRevocationFailed',
  'AccountAlreadySaved',
  'AccountSwitchFailed',
  'RoomInvitationUnavailable',
  'WorkspaceGroupRoomUnavailable',
  'AttachmentUndecryptable',
  'Other',
] as const;

export type BackendErrorCode = (typeof kBackendErrorCodes)[number];

/** Every code the native side of the minutes commands puts in their error objects; the minutes service's own codes pass through besides them. */
export const kMinutesErrorCodes = [
  'MINUTES_NATIVE_FAILURE',
  'MINUTES_NATIVE_STORAGE',
  'MINUTES_INVALID_ARGUMENT',
  'MINUTES_INVALID_STATE',
  'MINUTES_NETWORK',
  'MINUTES_OUTCOME_UNKNOWN',
  'MINUTES_NO_ACTIVE_RECORDING',
  'MINUTES_RECORDING_ACTIVE',
  'MINUTES_CAPTURE_FAILED',
  'MINUTES_MICROPHONE_SWITCH_FAILED',
  'UNAUTHORIZED',
  'FORBIDDEN',
  'INTERNAL_ERROR',
  'UPSTREAM_ERROR',
  'REVISION_CONFLICT',
  'OFFLINE_DRAFT_NOT_FOUND',
  'OFFLINE_UPLOAD_CONFIRM_MISMATCH',
  'OFFLINE_UPLOAD_LIMIT_EXCEEDED',
  'OFFLINE_UPLOAD_SESSION_EXPIRED',
  'AUDIO_EXPORT_TIMEOUT',
  'AUDIO_EXPORT_SOURCE_CHANGED',
  'WIFI_RESTORE_FAILED',
  'NATIVE_SESSION_MISMATCH',
  'NATIVE_UPLOAD_FAILED',
] as const;

export type MinutesErrorCode = (typeof kMinutesErrorCodes)[number];

/** Every code of a recording pen sync's failures: of a batch's files and of the sync commands' error objects. */
export const kRecorderSyncErrorCodes = [
  'RECORDER_NOT_CONNECTED',
  'RECORDER_RECORDING',
  'RECORDER_LIST_FAILED',
  'RECORDER_HOTSPOT_FAILED',
  'WIFI_ASSOCIATE_FAILED',
  'WIFI_RESTORE_FAILED',
  'TCP_CONNECT_FAILED',
  'TCP_TRANSFER_FAILED',
  'TCP_TRANSFER_TIMEOUT',
  'TCP_SIZE_MISMATCH',
  'OPUS_DECODE_FAILED',
  'DISK_INSUFFICIENT',
  'LOCAL_STORAGE_FAILED',
  'NATIVE_UPLOAD_FAILED',
  'NATIVE_ANALYSIS_FAILED',
  'NATIVE_CONFIRM_FAILED',
  'NATIVE_SESSION_MISMATCH',
  'SYNC_INTERRUPTED',
  'SYNC_CANCELLED',
] as const;

export type RecorderSyncErrorCode = (typeof kRecorderSyncErrorCodes)[number];

/** Every code the back end puts in the body of a refused workspace file request (the body's "code" member). */
export const kWorkspaceFileErrorCodes = [
  'outside_workspace',
  'invalid_workspace_context',
  'conversation_environment_unavailable',
  'symlink_broken',
  'symlink_directory',
] as const;

export type WorkspaceFileErrorCode = (typeof kWorkspaceFileErrorCodes)[number];
