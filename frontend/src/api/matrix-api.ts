// The pages' one door to the back end: the shell layer, the event names and the API object with
// one method per back-end command. Methods pass results and rejections through unchanged; the
// caller decides what to show (see command-errors.ts).
import {
  currentWindow,
  currentWindowLabel,
  emit,
  invokeCommand as invokeShellCommand,
  isDesktop,
  listen,
  type BackendEvent,
  type UnlistenFn,
} from '../lib/ipc';
import { kApiMethodCommands, kBackendCommands, type ApiMethodName, type CommandName } from './commands';
import type {
  CustomHomeserver,
  DiscoveredHomeserver,
  Language,
  SavedAccount,
  Session,
  StartedLogin,
  ThemeSetting,
} from './types';
import { reportIfUnknownCommand } from './unknown-commands';

/** Runs one back-end command; a command the back end lacks is also reported to the window. */
export function invokeCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return invokeShellCommand<T>(command, args).catch((error: unknown) => {
    reportIfUnknownCommand(error);
    throw error;
  });
}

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

const userAgent = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);
export const isMacUserAgent = () => /\b(Macintosh|Mac OS X)\b/.test(userAgent());
export const isWindowsUserAgent = () => userAgent().includes('Windows');
export const isMobileUserAgent = () =>
  /Android|iPhone|iPad|iPod/.test(userAgent()) ||
  (userAgent().includes('Macintosh') && (navigator.maxTouchPoints ?? 0) > 1);

/** Subscribes to an event sent to every window; the handler receives the payload alone. */
export function listenBackendEvent<T = unknown>(
  name: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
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
  DeepLinkNavigationRequested: 'app:deep-link-navigation-requested',
  WindowTitleChanged: 'app:window-title-changed',
} as const;

export const EditEvents = {
  Undo: 'edit:undo',
  Redo: 'edit:redo',
  SelectAll: 'edit:select-all',
} as const;

export const ToolCallDetailEvents = {
  Updated: 'tool-call-detail:updated',
  Closed: 'tool-call-detail:closed',
} as const;

export const BridgeExplorerEvents = { UploadProgress: 'bridge-explorer-upload-progress' } as const;

export const MinutesEvents = {
  ExitRequested: 'minutes-exit-requested',
  AppActivity: 'minutes-app-activity',
  AppReminderSettingsChanged: 'minutes-app-reminder-settings-changed',
  AudioUploadProgress: 'minutes-audio-upload-progress',
  RecorderSyncPhase: 'minutes-recorder-sync-phase',
  RecorderSyncProgress: 'minutes-recorder-sync-progress',
  RecorderSyncUploadProgress: 'minutes-recorder-sync-upload-progress',
} as const;

/** Every event name the pages know, from all the families above. */
export const kKnownEventNames: ReadonlySet<string> = new Set(
  [
    MatrixEvents, MeetingInvitationEvents, SettingsEvents, AppEvents, EditEvents, ToolCallDetailEvents,
    BridgeExplorerEvents, MinutesEvents,
  ].flatMap((family) => Object.values(family)),
);

/** Invokes `command` with its argument keys filled from `values` in order; none sends no object. */
function callPositional(command: CommandName, values: readonly unknown[]): Promise<unknown> {
  const keys = kBackendCommands[command].args;
  if (keys.length === 0 || values.length === 0) return invokeCommand(command);
  const args: Record<string, unknown> = {};
  keys.forEach((key, i) => {
    if (values[i] !== undefined) args[key] = values[i];
  });
  return invokeCommand(command, args);
}

const omitUndefined = (o: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined));
const omitAbsent = (o: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined && v !== null));

type TypedMethods = typeof typedMethods;
type GenericMethod = (...args: unknown[]) => Promise<unknown>;
export type MatrixApi = TypedMethods & Record<Exclude<ApiMethodName, keyof TypedMethods>, GenericMethod>;

// Speaker override updates in flight, by meeting and maps (not by revision).
const speakerOverridesInFlight = new Map<string, Promise<unknown>>();
const sortedEntries = (o: Record<string, unknown> | null | undefined) =>
  Object.entries(o ?? {}).sort(([a], [b]) => a.localeCompare(b));

/** Methods whose argument object or result is more than their parameters in key order. */
const typedMethods = {
  getLanguage: () => invokeCommand<Language>('settings_get_language'),
  setLanguage: (language: Language) => invokeCommand<void>('settings_set_language', { language }),
  getTheme: () => invokeCommand<ThemeSetting>('settings_get_theme'),
  setTheme: (theme: ThemeSetting) => invokeCommand<void>('settings_set_theme', { theme }),
  getCustomHomeserver: () => invokeCommand<CustomHomeserver>('settings_get_custom_homeserver'),
  getLoginState: () => invokeCommand<Session>('matrix_get_login_state'),
  restoreSession: () => invokeCommand<Session>('matrix_restore_session'),
  listAccounts: () => invokeCommand<SavedAccount[] | null>('matrix_list_accounts'),
  switchAccount: (accountId: string) => invokeCommand<Session>('matrix_switch_account', { accountId }),
  removeAccount: (accountId: string, localOnly = false) =>
    invokeCommand<void>('matrix_remove_account', { accountId, localOnly }),
  removeLoggedOutAccount: () => invokeCommand<Session>('matrix_remove_logged_out_account'),
  discoverHomeserver: (homeserver: string) =>
    invokeCommand<DiscoveredHomeserver>('matrix_discover_homeserver', { homeserver }),
  startOidcLogin: (homeserver: string, newAccount = false) =>
    invokeCommand<StartedLogin>('matrix_start_oidc_login', { homeserver, newAccount }),
  /** Stops the sign-in that waits for the browser; that sign-in then fails with LoginCancelled. */
  cancelOidcLogin: () => invokeCommand<null>('matrix_cancel_oidc_login'),
  logout: () => invokeCommand<void>('matrix_logout'),
  logFrontend: (level: string, message: string) =>
    invokeCommand<void>('app_log_frontend', { level, message }),
  openSettingsWindow: (section?: string) =>
    section === undefined
      ? invokeCommand<void>('open_settings_window')
      : invokeCommand<void>('open_settings_window', { section }),
  openMinutesWindow: (request?: Record<string, unknown>) =>
    request === undefined
      ? invokeCommand<void>('open_minutes_window')
      : invokeCommand<void>('open_minutes_window', { request }),
  waitForContactCandidates: (since: unknown, timeoutMs = 25_000) =>
    invokeCommand('matrix_wait_for_contact_candidates', { since, timeoutMs }),
  paginateRoomTimeline: (roomId: string, direction = 'backward', limit = 50) =>
    invokeCommand('matrix_paginate_room_timeline', { roomId, direction, limit }),
  paginateThreadTimeline: (roomId: string, threadRootEventId: string, direction = 'backward', limit = 50) =>
    invokeCommand('matrix_paginate_thread_timeline', { roomId, threadRootEventId, direction, limit }),
  getRoomTimelineSnapshot: (roomId: string, limit?: number) =>
    invokeCommand('matrix_get_room_timeline_snapshot', { roomId, limit: limit ?? null }),
  getThreadTimelineSnapshot: (roomId: string, threadRootEventId: string, limit?: number) =>
    invokeCommand('matrix_get_thread_timeline_snapshot', { roomId, threadRootEventId, limit: limit ?? null }),
  getEventSource: (roomId: string, eventId: string, mergedEventIds: string[] = []) =>
    invokeCommand('matrix_get_event_source', { roomId, eventId, mergedEventIds }),
  async readMediaFileBytes(path: string, maxBytes?: number): Promise<unknown> {
    const result = await invokeCommand(
      'media_read_file_bytes',
      maxBytes === undefined ? { path } : { path, maxBytes },
    );
    return Array.isArray(result) ? new Uint8Array(result as number[]) : result;
  },
  listMinutesMeetings: (filters?: Record<string, unknown> | null) =>
    invokeCommand('minutes_list_meetings', omitAbsent(filters ?? {})),
  startMinutesRealtimeSession: (meetingId: string, source = 'mixed') =>
    invokeCommand('minutes_start_realtime_session', { meetingId, source }),
  createMinutesNativeSession: (workspaceId: string, workspacePlatform = 'wexel') =>
    invokeCommand('minutes_create_native_session', { workspaceId, workspacePlatform }),
  updateMinutesSpeakerOverrides(
    meetingId: string,
    revision: unknown,
    speakerAnnotations: Record<string, unknown>,
    segmentSpeakerNames: Record<string, unknown>,
  ): Promise<unknown> {
    const key = JSON.stringify([meetingId, sortedEntries(speakerAnnotations), sortedEntries(segmentSpeakerNames)]);
    const running = speakerOverridesInFlight.get(key);
    if (running) return running;
    const promise = invokeCommand('minutes_update_speaker_overrides', {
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
  getDingtalkStatus: (provider = DEFAULT_DINGTALK_PROVIDER) => invokeCommand('dingtalk_status', { provider }),
  startDingtalkBinding: (provider = DEFAULT_DINGTALK_PROVIDER) =>
    invokeCommand('dingtalk_binding_start', { provider }),
  deleteDingtalkBinding: (provider = DEFAULT_DINGTALK_PROVIDER) =>
    invokeCommand('dingtalk_binding_delete', { provider }),
  listBridgeWorkspaces: (provider: string, options: Record<string, unknown> = {}) =>
    invokeCommand('bridge_workspaces_list', omitUndefined({ ...options, provider })),
  listBridgeWorkspaceCategories: (provider: string, options: Record<string, unknown> = {}) =>
    invokeCommand('bridge_workspace_categories_list', omitUndefined({ ...options, provider })),
  completeActiveMeetingInviteeSelection: (args: Record<string, unknown>) =>
    invokeCommand('complete_active_meeting_invitee_selection', args),
};

function buildApi(): MatrixApi {
  const api: Record<string, unknown> = {};
  for (const [method, command] of Object.entries(kApiMethodCommands)) {
    api[method] = (...values: unknown[]) => callPositional(command, values);
  }
  return Object.assign(api, typedMethods) as MatrixApi;
}

export const matrixApi: MatrixApi = buildApi();
