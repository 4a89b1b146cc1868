// The pages' one door to the back end: the shell layer, the event names and the API object with
// one method per back-end command. Methods pass results and rejections through unchanged; the
// caller decides what to show (see command-errors.ts).
import {
  currentWindow,
  currentWindowLabel,
  emit,
  focusWebview,
  isDesktop,
  listen,
  type BackendEvent,
  type UnlistenFn,
} from '../lib/ipc';
import { kApiMethodCommands, kBackendCommands, type ApiMethodName, type CommandName } from './commands';
import type {
  BackendEventPayloads,
  CachedSearchMediaRequestInput,
  OpenBridgeExplorerWindowRequestInput,
  OpenTaskBoardWindowRequestInput,
  CalendarQueryInput,
  OccurrenceQueryInput,
  ScheduleListQueryInput,
  CommandArgTypes,
  CommandResultTypes,
  Language,
  PaginationDirection,
  TaskListFilterDtoInput,
  ThemeSetting,
  WorkspaceVisibility,
} from './contract.generated';
import type {
  DownloadMediaRequest,
  DownloadThumbnailRequest,
  FocusedTimelineSnapshot,
  RoomListAnswer,
  TimelineSnapshot,
} from './room-types';
import { invokeCommand } from './invoke';

/**
 * An argument object of command `C`: only the keys its back-end contract names, each of the JSON
 * type the back end reads it as where the contract declares one (null reads as absent).
 */
export type CommandArgs<C extends CommandName> = {
  readonly [K in keyof CommandArgTypes[C]]?: CommandArgTypes[C][K] | null;
};

/**
 * The typed answers that pages still read through their own wider reading types (an index
 * signature for keys they pass on, mutable lists); each is the generated type's shape.
 */
interface PageReadResults {
  matrix_list_rooms: RoomListAnswer;
  matrix_get_room_timeline_snapshot: TimelineSnapshot;
  matrix_get_thread_timeline_snapshot: TimelineSnapshot;
  matrix_create_focused_timeline: FocusedTimelineSnapshot;
  matrix_paginate_focused_timeline: FocusedTimelineSnapshot;
  matrix_get_focused_timeline_snapshot: FocusedTimelineSnapshot;
}
export type CommandResult<C extends CommandName> = C extends keyof PageReadResults
  ? PageReadResults[C]
  : CommandResultTypes[C];

/**
 * Runs command `C` with an argument object checked against its contract: a key the command does
 * not take fails the type check.
 */
export function callCommand<C extends CommandName>(command: C, args?: CommandArgs<C>): Promise<CommandResult<C>> {
  return invokeCommand<CommandResult<C>>(command, args);
}

/** The type of `callCommand`, for the helpers that take it as a parameter (tests pass a double). */
export type CallCommand = typeof callCommand;

export { currentWindow };
export type { UnlistenFn };

export const DEFAULT_DINGTALK_PROVIDER = 'dingtalk-bridge';

/** True when the page runs inside the desktop shell. */
export const isShellRuntime = (): boolean => isDesktop();

/** True for the main window, and always outside the shell. */
export const isMainWindow = (): boolean => !isDesktop() || currentWindowLabel() === 'main';

export async function isWindowFocused(): Promise<boolean> {
  if (!isDesktop()) return document.hasFocus();
  return currentWindow.isFocused();
}

/** How long a Windows window that lost the focus waits before asking the shell again. */
export const kFocusRecheckDelayMs = 250;

/**
 * Reports the focus changes of the current window; resolves to the function that ends them. In
 * the shell they are the window's own focus events (the page's follow the focus into its frames
 * too), a value is reported only when it differs from the last one, and a Windows window that
 * lost the focus asks again every 250 ms until it has it (the focus event that would say so can
 * be missing there). Outside the shell every focus and blur of the page is reported.
 */
export function watchWindowFocus(callback: (focused: boolean) => void): Promise<UnlistenFn> {
  if (!isDesktop()) {
    const onFocus = () => callback(true);
    const onBlur = () => callback(false);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return Promise.resolve(() => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    });
  }
  let disposed = false;
  let last: boolean | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let changes = 0;
  const report = (value: boolean) => {
    if (value === last) return;
    last = value;
    callback(value);
  };
  const recheck = (counter: number) => {
    if (disposed || counter !== changes || last !== false || timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      void currentWindow.isFocused().then(
        (focused) => {
          if (disposed || counter !== changes || last !== false) return;
          if (focused) report(true);
          else recheck(counter);
        },
        () => recheck(counter),
      );
    }, kFocusRecheckDelayMs);
  };
  const changed = (value: boolean) => {
    if (disposed) return;
    changes += 1;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    report(value);
    if (!value && isWindowsUserAgent()) recheck(changes);
  };
  return currentWindow.onFocusChanged(changed).then((unlisten) => () => {
    disposed = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    unlisten();
  });
}

/**
 * On Windows inside the shell, gives this window's webview the keyboard focus (the page's own
 * `window.focus()` does not move the system's focus into the webview there; it stays the fallback
 * when the shell refuses); elsewhere nothing.
 */
export function focusCurrentWebview(): void {
  if (isDesktop() && isWindowsUserAgent()) void focusWebview().catch(() => window.focus());
}

/**
 * The address under which the webview may load a local file of the application's data (the asset
 * scheme, which answers only files inside its scope: the media stores and the minutes audio).
 */
export const toAssetUrl = (path: string): string => `asset://localhost/${encodeURIComponent(path)}`;

const userAgent = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);
export const isMacUserAgent = () => /\b(Macintosh|Mac OS X)\b/.test(userAgent());
export const isWindowsUserAgent = () => userAgent().includes('Windows');
export const isMobileUserAgent = () =>
  /Android|iPhone|iPad|iPod/.test(userAgent()) ||
  (userAgent().includes('Macintosh') && (navigator.maxTouchPoints ?? 0) > 1);

/** The events whose payload the back end's contract gives a type. */
export type TypedEventName = {
  [N in keyof BackendEventPayloads]: unknown extends BackendEventPayloads[N] ? never : N;
}[keyof BackendEventPayloads];

/**
 * Subscribes to an event sent to every window; the handler receives the payload alone, typed by
 * the contract for an event it types.
 */
export function listenBackendEvent<N extends TypedEventName>(
  name: N,
  handler: (payload: BackendEventPayloads[N]) => void,
): Promise<UnlistenFn>;
export function listenBackendEvent<T = unknown>(name: string, handler: (payload: T) => void): Promise<UnlistenFn>;
export function listenBackendEvent<T>(name: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(name, (e) => handler(e.payload));
}

/** Subscribes to an event addressed to this window only. */
export function listenWindowEvent<T = unknown>(
  name: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
  return listen<T>(name, (e) => handler(e.payload), { window: true });
}

/** Subscribes with the whole event record. */
export function listenRawEvent<T = unknown>(
  name: string,
  handler: (event: BackendEvent<T>) => void,
): Promise<UnlistenFn> {
  return listen<T>(name, handler);
}

export const emitAppEvent = (name: string, payload?: unknown): Promise<void> => emit(name, payload);

export const MatrixEvents = {
  SyncState: 'matrix:sync-state',
  RoomsUpdated: 'matrix:rooms-updated',
  TimelineUpdated: 'matrix:timeline-updated',
  ThreadsUpdated: 'matrix:threads-updated',
  MembersUpdated: 'matrix:members-updated',
  ContactsUpdated: 'matrix:contacts-updated',
  RoomCapabilitiesUpdated: 'matrix:room-capabilities-updated',
  RoomDissolveProgress: 'matrix:room-dissolve-progress',
  SavedPhrasesUpdated: 'matrix:saved-phrases-updated',
  FeatureHintsUpdated: 'matrix:feature-hints-updated',
  MeetingInvitation: 'matrix:meeting-invitation',
  OrganizationChanged: 'matrix:organization-changed',
  SessionChanged: 'matrix:session-changed',
  SessionCleared: 'matrix:session-cleared',
  SendQueueRecovered: 'matrix:send-queue-recovered',
  UpstreamSessionReauthRequired: 'matrix:upstream-session-reauth-required',
} as const;

export const MeetingInvitationEvents = { Updated: 'meeting-invitations:updated' } as const;

export const SettingsEvents = {
  LanguageChanged: 'settings:language-changed',
  ThemeChanged: 'settings:theme-changed',
  ThreadListModeChanged: 'settings:thread-list-mode-changed',
  MessageNotificationsEnabledChanged: 'settings:message-notifications-enabled-changed',
  AgentMessageNotificationsEnabledChanged: 'settings:agent-message-notifications-enabled-changed',
  EnterForNewlineChanged: 'settings:enter-for-newline-changed',
  DevModeChanged: 'settings:dev-mode-changed',
  CustomHomeserverChanged: 'settings:custom-homeserver-changed',
  CustomMeetingServerChanged: 'settings:custom-meeting-server-changed',
  CustomMinutesServerChanged: 'settings:custom-minutes-server-changed',
  ShowAgentThreadStageConclusionsChanged: 'settings:show-agent-thread-stage-conclusions-changed',
  WorkspaceGroupAutoInitChanged: 'settings:workspace-group-auto-init-changed',
  LegacyMessengerDiscoveryChanged: 'settings:legacy-messenger-discovery-changed',
  OpenSection: 'settings:open-section',
} as const;

export const AppEvents = {
  UpdateStateChanged: 'app:update-state-changed',
  ScreenCaptureShortcut: 'app:screen-capture-shortcut',
  UpstreamReauthWindowClosed: 'app:upstream-reauth-window-closed',
  UpstreamReauthCallbackLoaded: 'app:upstream-reauth-callback-loaded',
  LoginCompleting: 'app:login-completing',
} as const;

// Argument keys these commands always receive, null when the caller gave no value.
const kNullWhenAbsent: Partial<Record<CommandName, readonly string[]>> = {
  matrix_get_effective_meeting_config: ['advertised'],
  matrix_get_meeting_records: ['historyCursor'],
};

/**
 * Invokes `command` with its argument keys filled from `values` in order; a key without a value is
 * left out (or null where the command always takes it); none sends no object.
 */
function callPositional(command: CommandName, values: readonly unknown[]): Promise<unknown> {
  const keys = kBackendCommands[command].args;
  const nullable = kNullWhenAbsent[command] ?? [];
  if (keys.length === 0 || (values.length === 0 && nullable.length === 0)) return invokeCommand(command);
  const args: Record<string, unknown> = {};
  keys.forEach((key, i) => {
    if (values[i] !== undefined) args[key] = values[i];
    else if (nullable.includes(key)) args[key] = null;
  });
  return invokeCommand(command, args);
}

const omitUndefined = <T extends object>(o: T): T =>
  Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as T;
const omitAbsent = <T extends object>(o: T): T =>
  Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined && v !== null)) as T;

type TypedMethods = typeof typedMethods;
// A positional method takes at most one value per argument key of its command, in key order,
// each of the key's declared type.
type PositionalValues<C extends CommandName, Keys extends readonly string[]> = {
  -readonly [I in keyof Keys]?: Keys[I] extends keyof CommandArgTypes[C] ? CommandArgTypes[C][Keys[I]] | null : unknown;
};
type PositionalMethod<C extends CommandName> = (
  ...values: PositionalValues<C, (typeof kBackendCommands)[C]['args']>
) => Promise<CommandResult<C>>;
export type MatrixApi = TypedMethods & {
  [M in Exclude<ApiMethodName, keyof TypedMethods>]: PositionalMethod<(typeof kApiMethodCommands)[M]>;
};

// Speaker override updates in flight, by meeting and maps (not by revision).
const speakerOverridesInFlight = new Map<string, Promise<CommandResult<'minutes_update_speaker_overrides'>>>();
const sortedEntries = (o: Record<string, unknown> | null | undefined) =>
  Object.entries(o ?? {}).sort(([a], [b]) => a.localeCompare(b));

export const kTruncateAudioConfirmation = 'TRUNCATE_MISSING_AUDIO';
export const kAbandonAudioConfirmation = 'ABANDON_AUDIO_RECOVERY';

/** Methods whose argument object or result is more than their parameters in key order. */
const typedMethods = {
  getLanguage: () => callCommand('settings_get_language'),
  setLanguage: (language: Language) => callCommand('settings_set_language', { language }),
  getTheme: () => callCommand('settings_get_theme'),
  setTheme: (theme: ThemeSetting) => callCommand('settings_set_theme', { theme }),
  getCustomHomeserver: () => callCommand('settings_get_custom_homeserver'),
  getLoginState: () => callCommand('matrix_get_login_state'),
  restoreSession: () => callCommand('matrix_restore_session'),
  listAccounts: () => callCommand('matrix_list_accounts'),
  switchAccount: (accountId: string) => callCommand('matrix_switch_account', { accountId }),
  removeAccount: (accountId: string, localOnly = false) =>
    callCommand('matrix_remove_account', { accountId, localOnly }),
  removeLoggedOutAccount: () => callCommand('matrix_remove_logged_out_account'),
  discoverHomeserver: (homeserver: string) =>
    callCommand('matrix_discover_homeserver', { homeserver }),
  startOidcLogin: (homeserver: string, newAccount = false) =>
    callCommand('matrix_start_oidc_login', { homeserver, newAccount }),
  logout: () => callCommand('matrix_logout'),
  logFrontend: (level: string, message: string) =>
    callCommand('app_log_frontend', { level, message }),
  openSettingsWindow: (section?: string) =>
    section === undefined
      ? callCommand('open_settings_window')
      : callCommand('open_settings_window', { section }),
  openMinutesWindow: (request?: Record<string, unknown>) =>
    request === undefined
      ? callCommand('open_minutes_window')
      : callCommand('open_minutes_window', { request }),
  openScheduleWindow: (roomId: string, roomName: string) =>
    callCommand('open_schedule_window', { request: { roomId, roomName } }),
  waitForContactCandidates: (since: string | null, timeoutMs = 25_000) =>
    callCommand('matrix_wait_for_contact_candidates', { since, timeoutMs }),
  paginateRoomTimeline: (roomId: string, direction: PaginationDirection = 'backward', limit = 50) =>
    callCommand('matrix_paginate_room_timeline', { roomId, direction, limit }),
  paginateThreadTimeline: (roomId: string, threadRootEventId: string, direction: PaginationDirection = 'backward', limit = 50) =>
    callCommand('matrix_paginate_thread_timeline', { roomId, threadRootEventId, direction, limit }),
  getRoomTimelineSnapshot: (roomId: string, limit?: number) =>
    callCommand('matrix_get_room_timeline_snapshot', { roomId, limit: limit ?? null }),
  getThreadTimelineSnapshot: (roomId: string, threadRootEventId: string, limit?: number) =>
    callCommand('matrix_get_thread_timeline_snapshot', { roomId, threadRootEventId, limit: limit ?? null }),
  listRooms: () => callCommand('matrix_list_rooms'),
  getRoom: (roomId: string) => callCommand('matrix_get_room', { roomId }),
  markRoomTimelineRead: (roomId: string) => callCommand('matrix_mark_room_timeline_read', { roomId }),
  markThreadTimelineRead: (roomId: string, threadRootEventId: string) =>
    callCommand('matrix_mark_thread_timeline_read', { roomId, threadRootEventId }),
  /** The local path of a message's attachment in the account's media store. */
  downloadMessageMedia: (request: DownloadMediaRequest) =>
    callCommand('matrix_download_message_media', { request }),
  /** The local path of a scaled thumbnail of a message's image in the account's media store. */
  downloadMessageThumbnail: (request: DownloadThumbnailRequest) =>
    callCommand('matrix_download_message_thumbnail', { request }),
  toggleTimelineReaction: (roomId: string, threadRootEventId: string | null, eventId: string, key: string) =>
    callCommand('matrix_toggle_timeline_reaction', { roomId, threadRootEventId, eventId, key }),
  retryTimelineMessage: (roomId: string, itemId: string) =>
    callCommand('matrix_retry_timeline_message', { roomId, itemId }),
  getEventSource: (roomId: string, eventId: string, mergedEventIds: string[] = []) =>
    callCommand('matrix_get_event_source', { roomId, eventId, mergedEventIds }),
  async readMediaFileBytes(path: string, maxBytes?: number): Promise<unknown> {
    const result = await callCommand(
      'media_read_file_bytes',
      maxBytes === undefined ? { path } : { path, maxBytes },
    );
    // Raw bytes from the shell (an ArrayBuffer) go to the caller as they came; see `bytesOf`.
    return Array.isArray(result) ? new Uint8Array(result as number[]) : result;
  },
  listMinutesMeetings: (filters?: CommandArgs<'minutes_list_meetings'> | null) =>
    callCommand('minutes_list_meetings', omitAbsent(filters ?? {})),
  startMinutesRealtimeSession: (meetingId: string, source = 'mixed') =>
    callCommand('minutes_start_realtime_session', { meetingId, source }),
  createMinutesNativeSession: (workspaceId: string, workspacePlatform = 'wexel') =>
    callCommand('minutes_create_native_session', { workspaceId, workspacePlatform }),
  updateMinutesSpeakerOverrides(
    meetingId: string,
    revision: number,
    speakerAnnotations: Readonly<Record<string, string>>,
    segmentSpeakerNames: Readonly<Record<string, string>>,
  ): Promise<CommandResult<'minutes_update_speaker_overrides'>> {
    const key = JSON.stringify([meetingId, sortedEntries(speakerAnnotations), sortedEntries(segmentSpeakerNames)]);
    const running = speakerOverridesInFlight.get(key);
    if (running) return running;
    const promise = callCommand('minutes_update_speaker_overrides', {
      meetingId,
      revision,
      speakerAnnotations,
      segmentSpeakerNames,
    });
    speakerOverridesInFlight.set(key, promise);
    const forget = () => {
      if (speakerOverridesInFlight.get(key) === promise) speakerOverridesInFlight.delete(key);
    };
    promise.then(forget, forget);
    return promise;
  },
  getDingtalkStatus: (provider = DEFAULT_DINGTALK_PROVIDER) => callCommand('dingtalk_status', { provider }),
  startDingtalkBinding: (provider = DEFAULT_DINGTALK_PROVIDER) =>
    callCommand('dingtalk_binding_start', { provider }),
  deleteDingtalkBinding: (provider = DEFAULT_DINGTALK_PROVIDER) =>
    callCommand('dingtalk_binding_delete', { provider }),
  listBridgeWorkspaces: (provider: string, options: Omit<CommandArgs<'bridge_workspaces_list'>, 'provider'> = {}) =>
    callCommand('bridge_workspaces_list', omitUndefined({ ...options, provider })),
  listBridgeWorkspaceCategories: (provider: string, options: Omit<CommandArgs<'bridge_workspace_categories_list'>, 'provider'> = {}) =>
    callCommand('bridge_workspace_categories_list', omitUndefined({ ...options, provider })),
  completeActiveMeetingInviteeSelection: (args: CommandArgs<'complete_active_meeting_invitee_selection'>) =>
    callCommand('complete_active_meeting_invitee_selection', args),
  getRoomTimeline: (roomId: string, limit?: number) =>
    callCommand('matrix_get_room_timeline', { roomId, limit: limit ?? null }),
  getThreadTimeline: (roomId: string, threadRootEventId: string, limit?: number) =>
    callCommand('matrix_get_thread_timeline', { roomId, threadRootEventId, limit: limit ?? null }),
  createFocusedTimeline: (roomId: string, targetEventId: string, requestId: number, contextEvents = 40) =>
    callCommand('matrix_create_focused_timeline', { roomId, targetEventId, requestId, contextEvents }),
  paginateFocusedTimeline: (roomId: string, focusId: number, direction: PaginationDirection, limit = 50) =>
    callCommand('matrix_paginate_focused_timeline', { roomId, focusId, direction, limit }),
  resolveCachedSearchMedia: (items: CachedSearchMediaRequestInput['items']) =>
    callCommand('matrix_resolve_cached_search_media', { request: { items } }),
  openMinutesMeetingDetail: (meetingId: string) => callCommand('open_minutes_detail_window', { request: { meetingId } }),
  setRoomBridgeWorkspace: (roomId: string, workspace?: RoomBridgeWorkspace) =>
    callCommand('matrix_set_room_bridge_workspace', { request: bridgeWorkspaceRequest(roomId, workspace) }),
  unbindRoomBridgeWorkspace: (roomId: string, workspace?: RoomBridgeWorkspace) =>
    callCommand('matrix_set_room_bridge_workspace', { request: { ...bridgeWorkspaceRequest(roomId, workspace), remove: true } }),
  // The schedule service's methods wrap their parameters in `request`, the request id first.
  listRoomSchedules: (requestId: string, roomId: string, input: ScheduleListQueryInput) =>
    callCommand('room_schedule_list', { request: { requestId, roomId, input } }),
  getRoomSchedule: (requestId: string, roomId: string, scheduleId: string) =>
    callCommand('room_schedule_get', { request: { requestId, roomId, resourceId: scheduleId } }),
  getRoomScheduleCalendar: (requestId: string, roomId: string, input: CalendarQueryInput) =>
    callCommand('room_schedule_calendar', { request: { requestId, roomId, input } }),
  getRoomScheduleCapabilities: (requestId: string, roomId: string) =>
    callCommand('room_schedule_capabilities', { request: { requestId, roomId, resourceId: 'capabilities' } }),
  getPendingRoomScheduleProposals: (requestId: string, roomId: string, cursor: string | null, limit: number | null) =>
    callCommand('room_schedule_proposals', { request: { requestId, roomId, cursor, limit } }),
  getRoomScheduleProposal: (requestId: string, roomId: string, proposalId: string) =>
    callCommand('room_schedule_proposal', { request: { requestId, roomId, resourceId: proposalId } }),
  confirmRoomScheduleProposal: (requestId: string, roomId: string, proposalId: string, expectedProposalDigest: string) =>
    callCommand('room_schedule_confirm_proposal', { request: { requestId, roomId, proposalId, expectedProposalDigest } }),
  dismissRoomScheduleProposal: (requestId: string, roomId: string, proposalId: string, expectedProposalDigest: string) =>
    callCommand('room_schedule_dismiss_proposal', { request: { requestId, roomId, proposalId, expectedProposalDigest } }),
  getRoomScheduleOccurrences: (requestId: string, roomId: string, input: OccurrenceQueryInput) =>
    callCommand('room_schedule_occurrences', { request: { requestId, roomId, input } }),
  pauseRoomSchedule: (requestId: string, roomId: string, scheduleId: string, expectedRevision: number) =>
    callCommand('room_schedule_pause', { request: { requestId, roomId, scheduleId, expectedRevision } }),
  resumeRoomSchedule: (requestId: string, roomId: string, scheduleId: string, expectedRevision: number) =>
    callCommand('room_schedule_resume', { request: { requestId, roomId, scheduleId, expectedRevision } }),
  cancelRoomSchedule: (requestId: string, roomId: string, scheduleId: string, expectedRevision: number) =>
    callCommand('room_schedule_cancel', { request: { requestId, roomId, scheduleId, expectedRevision } }),
  cancelRoomScheduleRequest: (requestId: string) => callCommand('room_schedule_request_cancel', { requestId }),
  openBridgeExplorerWindow: (workspace: WindowWorkspace, options: BridgeExplorerWindowOptions = {}) =>
    callCommand('open_bridge_explorer_window', { request: bridgeExplorerRequest(workspace, options) }),
  openTaskBoardWindow: (workspace: WindowWorkspace, options: TaskBoardWindowOptions = {}) =>
    callCommand('open_task_board_window', { request: { ...taskWindowWorkspace(workspace, options.roomId),
      initialTaskSlug: options.initialTaskSlug ?? null, initialStatus: options.initialStatus ?? null, initialView: options.initialView ?? null } }),
  openWexelTaskDetailWindow: (workspace: WindowWorkspace, options: WexelTaskDetailWindowOptions = {}) =>
    callCommand('open_wexel_task_detail_window', { request: { ...taskWindowWorkspace(workspace, options.roomId),
      initialTaskRef: options.initialTaskRef ?? null } }),
  openWexelTaskListWindow: (workspace: WindowWorkspace, options: WexelTaskListWindowOptions = {}) =>
    callCommand('open_wexel_task_list_window', { request: { ...taskWindowWorkspace(workspace, options.roomId),
      initialPhase: options.initialPhase ?? null, workspaceUrl: options.workspaceUrl ?? null } }),
  // The task reads take the workspace's source keys (room, source, tunnel) as one record.
  getBridgeWorkspaceTaskStats: (provider: string, workspaceId: string, extra: TaskScope = {}) =>
    callCommand('bridge_tasks_get_stats', { provider, workspaceId, ...extra }),
  listBridgeWorkspaceTasks: (provider: string, workspaceId: string, filters: TaskListFilterDtoInput = {}, extra: TaskScope = {}) =>
    callCommand('bridge_tasks_list', { provider, workspaceId, filters, ...extra }),
  getBridgeWorkspaceTaskDetail: (provider: string, workspaceId: string, slug: string, extra: TaskScope = {}) =>
    callCommand('bridge_tasks_get_detail', { provider, workspaceId, slug, ...extra }),
  getWexelTaskDetail: (provider: string, workspaceId: string, taskRef: string, extra: TaskScope = {}) =>
    callCommand('wexel_tasks_get_detail', { provider, workspaceId, taskRef, ...extra }),
  getWexelTaskConversations: (provider: string, workspaceId: string, taskId: string, extra: TaskScope = {}) =>
    callCommand('wexel_tasks_get_conversations', { provider, workspaceId, taskId, ...extra }),
  getWexelTaskConversationLinksBatch: (provider: string, workspaceId: string, taskItemIds: readonly string[], extra: TaskScope = {}) =>
    callCommand('wexel_task_conversation_links_batch', { provider, workspaceId, taskItemIds, ...extra }),
  getWexelTaskList: (provider: string, workspaceId: string, query: WexelTaskListQuery = {}, extra: TaskScope = {}) =>
    callCommand('wexel_tasks_list', {
      provider, workspaceId, keyword: query.keyword ?? null, phase: query.phase ?? null,
      page: query.page ?? null, pageSize: query.pageSize ?? null, ...extra,
    }),
  getWexelTaskComments: (provider: string, workspaceId: string, taskRef: string, page?: number | null, pageSize?: number | null, extra: TaskScope = {}) =>
    callCommand('wexel_tasks_get_comments', { provider, workspaceId, taskRef, page: page ?? null, pageSize: pageSize ?? null, ...extra }),
  // The workspace commands take a workspace record; source keys it does not have are left out.
  deleteHostedWorkspace: (provider: string, workspace: WorkspaceRef) =>
    callCommand('hosted_workspace_delete', hostedWorkspaceArgs(provider, workspace)),
  restoreHostedWorkspace: (provider: string, workspace: WorkspaceRef) =>
    callCommand('hosted_workspace_restore', hostedWorkspaceArgs(provider, workspace)),
  permanentlyDeleteHostedWorkspace: (provider: string, workspace: WorkspaceRef) =>
    callCommand('hosted_workspace_permanent_delete', hostedWorkspaceArgs(provider, workspace)),
  renameWorkspace: (provider: string, workspace: WorkspaceRef, name: string) =>
    callCommand('workspace_rename', { provider, workspaceId: workspace.id, name, ...sourceKeys(workspace, true) }),
  setWorkspaceVisibility: (provider: string, workspace: WorkspaceRef, visibility: WorkspaceVisibility) =>
    callCommand('workspace_set_visibility', { provider, workspaceId: workspace.id, visibility, ...sourceKeys(workspace, true) }),
  createClientAgentWorkspace: (provider: string, tunnelId: string, workspace: { name: string; path: string }) =>
    callCommand('client_agent_workspace_create', { provider, tunnelId, name: workspace.name, path: workspace.path }),
  retryMinutesTranscript: (meetingId: string, commandId: string, revision: number, source: string, options: RetryTranscriptOptions = {}) =>
    callCommand('minutes_retry_transcript', { meetingId, commandId, revision, source, ...omitAbsent(options) }),
  generateMinutesLiveSummary: (request: LiveSummaryRequest) =>
    callCommand('minutes_generate_live_summary', {
      meetingId: request.meetingId ?? null,
      round: request.round ?? null,
      conversationId: request.conversationId ?? null,
      title: request.title ?? null,
      background: request.background ?? null,
      transcriptSegments: request.transcriptSegments,
      speakerNames: request.speakerNames,
    }),
  // A picked picture goes as its bytes, type and file name.
  setAvatar: async (file: AvatarFile) => callCommand('matrix_set_avatar', { avatar: await avatarUpload(file) }),
  setRoomAvatar: async (roomId: string, file: AvatarFile) =>
    callCommand('matrix_set_room_avatar', { roomId, avatar: await avatarUpload(file) }),
  getAgentModelSettings: (provider: string, botId: string, roomId?: string | null, workspaceId?: string | null) =>
    callCommand('agent_model_settings_get', { provider, botId, roomId: roomId ?? null, workspaceId: workspaceId ?? null }),
  getAgentModels: (provider: string, botId: string, roomId?: string | null, workspaceId?: string | null) =>
    callCommand('agent_models_get', { provider, botId, roomId: roomId ?? null, workspaceId: workspaceId ?? null }),
  getAgentEffortSettings: (provider: string, botId: string, roomId?: string | null) =>
    callCommand('agent_effort_settings_get', { provider, botId, roomId: roomId ?? null }),
  setAgentModelSetting: (setting: Omit<CommandArgTypes['agent_model_setting_set'], 'roomId' | 'workspaceId'> & { roomId?: string | null; workspaceId?: string | null }) =>
    callCommand('agent_model_setting_set', { ...setting, roomId: setting.roomId ?? null, workspaceId: setting.workspaceId ?? null }),
  setAgentEffortSetting: (setting: Omit<CommandArgTypes['agent_effort_setting_set'], 'roomId'> & { roomId?: string | null }) =>
    callCommand('agent_effort_setting_set', { ...setting, roomId: setting.roomId ?? null }),
  // The irreversible audio decisions carry the confirmation the service asks of them.
  truncateMinutesAudio: (
    meetingId: string,
    commandId: string,
    revision: number,
    settlementRevision: number,
    previewRevision: number,
    previewHash: string,
  ) =>
    invokeCommand<CommandResult<'minutes_truncate_audio'>>('minutes_truncate_audio', {
      meetingId,
      commandId,
      revision,
      settlementRevision,
      previewRevision,
      previewHash,
      confirmation: kTruncateAudioConfirmation,
    }),
  abandonMinutesAudioRecovery: (meetingId: string, commandId: string, revision: number, settlementRevision: number) =>
    invokeCommand<CommandResult<'minutes_abandon_audio'>>('minutes_abandon_audio', {
      meetingId,
      commandId,
      revision,
      settlementRevision,
      confirmation: kAbandonAudioConfirmation,
    }),
};

/** A workspace a room is bound to, as the binding command takes it. */
export interface RoomBridgeWorkspace {
  id: string;
  name: string;
  bridgeProvider: string;
  tunnelId?: string | null;
  sourceType?: string | null;
  sourceId?: string | null;
}

function bridgeWorkspaceRequest(roomId: string, w: RoomBridgeWorkspace | undefined) {
  if (!w) return { roomId };
  return {
    roomId,
    workspaceId: w.id,
    workspaceName: w.name,
    bridgeProvider: w.bridgeProvider,
    tunnelId: w.tunnelId ?? null,
    sourceType: w.sourceType ?? null,
    sourceId: w.sourceId ?? null,
  };
}

/** The room and source keys that the task reads take beside their own. */
export type TaskScope = Pick<CommandArgs<'bridge_tasks_get_stats'>, 'roomId' | 'sourceType' | 'sourceId' | 'tunnelId'>;

export interface WexelTaskListQuery {
  keyword?: string | null;
  phase?: string | null;
  page?: number | null;
  pageSize?: number | null;
}

/** A workspace as the workspace commands name it. */
export interface WorkspaceRef {
  id: string;
  sourceType?: string | null;
  sourceId?: string | null;
  tunnelId?: string | null;
}

/** The workspace's source keys that it has (the tunnel only where the command takes it). */
const sourceKeys = (w: WorkspaceRef, withTunnel: boolean) =>
  omitAbsent({ sourceType: w.sourceType, sourceId: w.sourceId, ...(withTunnel ? { tunnelId: w.tunnelId } : {}) });

const hostedWorkspaceArgs = (provider: string, w: WorkspaceRef) => ({ provider, workspaceId: w.id, ...sourceKeys(w, false) });

/** A live summary request; the command takes its fields flat. */
export type LiveSummaryRequest = {
  [K in keyof CommandArgTypes['minutes_generate_live_summary']]?: CommandArgTypes['minutes_generate_live_summary'][K] | null;
} & Pick<CommandArgTypes['minutes_generate_live_summary'], 'transcriptSegments' | 'speakerNames'>;

export interface RetryTranscriptOptions {
  draftId?: string | null;
  fileId?: string | null;
  draftRevision?: number | null;
}

/** A picture the user picked: a file, or any blob with an optional name. */
export type AvatarFile = Blob & { readonly name?: string };

async function avatarUpload(file: AvatarFile) {
  return {
    bytes: [...new Uint8Array(await file.arrayBuffer())],
    mimeType: file.type || "application/octet-stream",
    filename: file.name || null,
  };
}

/** A workspace as the window openers take it. */
export interface WindowWorkspace {
  id: string;
  name: string;
  bridgeProvider: string;
  /** The folder the explorer opens on, when the workspace has one. */
  sourcePath?: string | null;
  sourceType?: string | null;
  sourceId?: string | null;
  tunnelId?: string | null;
}

/** What the explorer window opens on, beside its workspace. */
export interface BridgeExplorerWindowOptions {
  roomId?: string | null;
  conversationId?: string | null;
  source?: string | null;
  executionEnvironmentId?: string | null;
  environmentCandidates?: OpenBridgeExplorerWindowRequestInput['environmentCandidates'] | null;
  readOnly?: boolean;
  downloadEnabled?: boolean | null;
  uploadMaxBytes?: number | null;
  browserUrl?: string | null;
  initialFilePath?: string | null;
  initialPathKind?: string | null;
  initialLine?: number | null;
  externalFilePath?: boolean;
  externalFilePathFallback?: boolean;
}

export interface TaskBoardWindowOptions {
  roomId?: string | null;
  initialTaskSlug?: string | null;
  initialStatus?: string | null;
  initialView?: string | null;
}

export interface WexelTaskDetailWindowOptions {
  roomId?: string | null;
  initialTaskRef?: string | null;
}

export interface WexelTaskListWindowOptions {
  roomId?: string | null;
  initialPhase?: string | null;
  workspaceUrl?: string | null;
}

const isSet = (value: string | null | undefined): value is string => value !== undefined && value !== null && value !== '';

/** The workspace keys every window opener sends: the room and the source keys only when set. */
function taskWindowWorkspace(w: WindowWorkspace, roomId: string | null | undefined) {
  const request: { -readonly [K in keyof OpenTaskBoardWindowRequestInput]: OpenTaskBoardWindowRequestInput[K] } = {
    workspaceId: w.id,
    workspaceName: w.name,
    bridgeProvider: w.bridgeProvider,
  };
  if (isSet(roomId)) request.roomId = roomId;
  if (isSet(w.sourceType)) request.sourceType = w.sourceType;
  if (isSet(w.sourceId)) request.sourceId = w.sourceId;
  if (isSet(w.tunnelId)) request.tunnelId = w.tunnelId;
  return request;
}

/**
 * The explorer's request: the workspace and the options that are set, and always its initial
 * place (null when not given) and its two external-file flags (false when not given).
 */
function bridgeExplorerRequest(w: WindowWorkspace, o: BridgeExplorerWindowOptions): OpenBridgeExplorerWindowRequestInput {
  const request: { -readonly [K in keyof OpenBridgeExplorerWindowRequestInput]: OpenBridgeExplorerWindowRequestInput[K] } = {
    workspaceId: w.id,
    workspaceName: w.name,
    bridgeProvider: w.bridgeProvider,
  };
  if (isSet(w.sourcePath)) request.workspacePath = w.sourcePath;
  if (isSet(o.roomId)) request.roomId = o.roomId;
  if (isSet(o.conversationId)) request.conversationId = o.conversationId;
  if (isSet(w.sourceType)) request.sourceType = w.sourceType;
  if (isSet(w.sourceId)) request.sourceId = w.sourceId;
  if (isSet(w.tunnelId)) request.tunnelId = w.tunnelId;
  if (isSet(o.source)) request.source = o.source;
  if (isSet(o.executionEnvironmentId)) request.executionEnvironmentId = o.executionEnvironmentId;
  if (o.environmentCandidates) request.environmentCandidates = o.environmentCandidates;
  if (o.readOnly !== undefined) request.readOnly = o.readOnly;
  if (o.downloadEnabled !== undefined) request.downloadEnabled = o.downloadEnabled;
  if (o.uploadMaxBytes) request.uploadMaxBytes = o.uploadMaxBytes;
  if (isSet(o.browserUrl)) request.browserUrl = o.browserUrl;
  request.initialFilePath = o.initialFilePath ?? null;
  request.initialPathKind = o.initialPathKind ?? null;
  request.initialLine = o.initialLine ?? null;
  request.externalFilePath = o.externalFilePath ?? false;
  request.externalFilePathFallback = o.externalFilePathFallback ?? false;
  return request;
}

function buildApi(): MatrixApi {
  const api: Record<string, unknown> = {};
  for (const [method, command] of Object.entries(kApiMethodCommands)) {
    api[method] = (...values: unknown[]) => callPositional(command, values);
  }
  return Object.assign(api, typedMethods) as MatrixApi;
}

export const matrixApi: MatrixApi = buildApi();
