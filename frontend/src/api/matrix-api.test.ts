import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answeredErrcode } from '../shared/homeserver-answer';
import { i18n } from '../i18n';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { kApiMethodCommands, kBackendCommands } from './commands';
import {
  clientAgentErrorText,
  commandErrorText,
  hasBodyCode,
  hasErrorCode,
  isConflictError,
  isNotFoundError,
  localizeCommandError,
  matrixErrorBodyCode,
  matrixErrorStatus,
  normalizeCommandError,
  workspaceStateFromError,
} from './command-errors';
import { AppEvents, callCommand, focusCurrentWebview, isWindowsUserAgent, matrixApi, toAssetUrl } from './matrix-api';
import { ReferenceEvents } from '../shared/reference-events';

// Commands that pages invoke directly instead of through the API object.
const kOutsideApi = [
  'app_installed_font_families', 'app_log_crash', 'app_open_log_directory', 'app_restart', 'clipboard_has_content',
  'edit_clipboard', 'window_pin_state', 'set_window_pin', 'update_tray_badge', 'update_desktop_unread',
  'open_media_preview_window', 'complete_media_preview_close', 'media_reveal_in_folder',
  'open_local_file', 'detect_local_file_app', 'screen_capture_open', 'screen_capture_ready',
  'screen_capture_cursor_position', 'screen_capture_complete', 'screen_capture_cancel',
  'bridge_workspace_browser_origin', 'bridge_explorer_get_settings', 'bridge_explorer_list_files',
  'bridge_explorer_search_files', 'bridge_explorer_get_metadata',
  'bridge_explorer_get_external_file_metadata', 'bridge_explorer_get_git_status',
  'bridge_explorer_get_content', 'bridge_explorer_get_external_file_content',
  'bridge_explorer_write_content', 'bridge_explorer_describe_local_files',
  'bridge_explorer_release_local_files', 'bridge_explorer_upload_file', 'bridge_explorer_cancel_upload',
  'bridge_explorer_download_file', 'bridge_explorer_download_external_file',
  'bridge_explorer_preview_file', 'bridge_explorer_save_file', 'bridge_explorer_open_html_preview',
  'matrix_get_key_backup_state', 'matrix_create_key_backup', 'matrix_restore_key_backup',
  'matrix_cancel_oidc_login', 'matrix_get_signed_out_by_user',
];

let ipc: IpcDouble;
beforeEach(() => {
  ipc = installIpcDouble();
});
afterEach(() => ipc.uninstall());

// The front end's own modules as text, for the check of the commands they invoke by hand.
const kSources = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!./**', '!../testing/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

describe('the pages', () => {
  it('invoke by hand only the commands the API object has no method for', () => {
    const outside = new Set(kOutsideApi);
    const byHand: string[] = [];
    for (const [file, text] of Object.entries(kSources)) {
      // The command argument of every direct call, with both names of a choice between two.
      for (const call of text.matchAll(/\b(?:callCommand|invoke|typed)\(([^,)]*)/g)) {
        for (const [, command] of call[1].matchAll(/'([a-z0-9_]+)'/g)) {
          if (command in kBackendCommands && !outside.has(command)) byHand.push(`${file}: ${command}`);
        }
      }
    }
    expect(Object.keys(kSources).length).toBeGreaterThan(100);
    expect(byHand).toEqual([]);
  });
});

describe('the API object', () => {
  it('covers every command of the back end table, with the API or with a direct caller, and no other', () => {
    const backend = Object.keys(kBackendCommands).sort();
    const reached = new Set([...Object.values(kApiMethodCommands), ...kOutsideApi]);
    expect([...reached].sort()).toEqual(backend);
    expect(Object.keys(kApiMethodCommands)).toHaveLength(315);
    for (const method of Object.keys(kApiMethodCommands)) {
      expect(typeof (matrixApi as Record<string, unknown>)[method], method).toBe('function');
    }
  });

  it('leaves the media preview, file and screen capture commands to the pages that invoke them', () => {
    for (const method of ['openScreenCapture', 'revealInFolder', 'openLocalFile', 'openMediaPreviewWindow', 'cancelOidcLogin', 'getSignedOutByUser']) {
      expect((matrixApi as Record<string, unknown>)[method], method).toBeUndefined();
    }
  });

  it('checks a call\'s command, argument keys, number and types of values against the contract', async () => {
    ipc.handle('matrix_set_room_name', () => null);
    await callCommand('matrix_set_room_name', { roomId: '!r:x', name: 'Design' });
    expect(ipc.callsOf('matrix_set_room_name')).toEqual([{ roomId: '!r:x', name: 'Design' }]);
    // Never run: what the type check refuses.
    const refused = () => [
      // @ts-expect-error a key the command does not take
      callCommand('matrix_set_room_name', { roomId: '!r:x', title: 'Design' }),
      // @ts-expect-error a command the back end lacks
      callCommand('matrix_set_room_title', { roomId: '!r:x' }),
      // @ts-expect-error more values than the command has argument keys
      matrixApi.setRoomName('!r:x', 'Design', 'extra'),
      // @ts-expect-error a value of another type than the back end reads
      callCommand('settings_set_enter_for_newline', { enabled: 'yes' }),
      // @ts-expect-error two values swapped
      matrixApi.setCustomHomeserver('https://hs', true),
    ];
    expect(typeof refused).toBe('function');
  });

  it('sends parameters under their keys in order, and no object for a method without any', async () => {
    ipc.handle('matrix_set_room_name', () => null);
    ipc.handle('matrix_get_login_state', () => ({ hasSession: false }));
    await matrixApi.setRoomName('!r:x', 'Design');
    await matrixApi.getLoginState();
    expect(ipc.calls).toEqual([
      { command: 'matrix_set_room_name', args: { roomId: '!r:x', name: 'Design' } },
      { command: 'matrix_get_login_state', args: {} },
    ]);
  });

  it.each([
    ['openSettingsWindow without a section', () => matrixApi.openSettingsWindow(), 'open_settings_window', {}],
    ['openSettingsWindow with about', () => matrixApi.openSettingsWindow('about'), 'open_settings_window', { section: 'about' }],
    ['startOidcLogin', () => matrixApi.startOidcLogin('https://hs'), 'matrix_start_oidc_login', { homeserver: 'https://hs', newAccount: false }],
    ['listMinutesMeetings', () => matrixApi.listMinutesMeetings({ status: null, cursor: 'c1', keyword: undefined }), 'minutes_list_meetings', { cursor: 'c1' }],
    ['listBridgeWorkspaces', () => matrixApi.listBridgeWorkspaces('p', { keyword: undefined, category: null }), 'bridge_workspaces_list', { provider: 'p', category: null }],
    ['getDingtalkStatus', () => matrixApi.getDingtalkStatus(), 'dingtalk_status', { provider: 'dingtalk-bridge' }],
    ['getRoomTimeline without a limit', () => matrixApi.getRoomTimeline('!r'), 'matrix_get_room_timeline', { roomId: '!r', limit: null }],
    ['getThreadTimeline without a limit', () => matrixApi.getThreadTimeline('!r', '$t'), 'matrix_get_thread_timeline', { roomId: '!r', threadRootEventId: '$t', limit: null }],
    ['createFocusedTimeline', () => matrixApi.createFocusedTimeline('!r', '$e', 7), 'matrix_create_focused_timeline', { roomId: '!r', targetEventId: '$e', requestId: 7, contextEvents: 40 }],
    ['paginateFocusedTimeline', () => matrixApi.paginateFocusedTimeline('!r', 3, 'forward'), 'matrix_paginate_focused_timeline', { roomId: '!r', focusId: 3, direction: 'forward', limit: 50 }],
    ['resolveCachedSearchMedia', () => matrixApi.resolveCachedSearchMedia([{ mxcUri: 'mxc://a/b', createdAtMs: 1 }]), 'matrix_resolve_cached_search_media',
      { request: { items: [{ mxcUri: 'mxc://a/b', createdAtMs: 1 }] } }],
    ['openMinutesMeetingDetail', () => matrixApi.openMinutesMeetingDetail('m1'), 'open_minutes_detail_window', { request: { meetingId: 'm1' } }],
    ['setRoomBridgeWorkspace', () => matrixApi.setRoomBridgeWorkspace('!r', { id: 'w', name: 'W', bridgeProvider: 'b', sourceType: 'wexel', sourceId: 'o' }),
      'matrix_set_room_bridge_workspace', { request: { roomId: '!r', workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', tunnelId: null, sourceType: 'wexel', sourceId: 'o' } }],
    ['unbindRoomBridgeWorkspace', () => matrixApi.unbindRoomBridgeWorkspace('!r', { id: 'w', name: 'W', bridgeProvider: 'b' }),
      'matrix_set_room_bridge_workspace', { request: { roomId: '!r', workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', tunnelId: null, sourceType: null, sourceId: null, remove: true } }],
    ['getRoomScheduleCapabilities', () => matrixApi.getRoomScheduleCapabilities('q1', '!r'), 'room_schedule_capabilities',
      { request: { requestId: 'q1', roomId: '!r', resourceId: 'capabilities' } }],
    ['getRoomScheduleProposal', () => matrixApi.getRoomScheduleProposal('q1', '!r', 'p1'), 'room_schedule_proposal', { request: { requestId: 'q1', roomId: '!r', resourceId: 'p1' } }],
    ['confirmRoomScheduleProposal', () => matrixApi.confirmRoomScheduleProposal('q1', '!r', 'p1', 'd1'), 'room_schedule_confirm_proposal',
      { request: { requestId: 'q1', roomId: '!r', proposalId: 'p1', expectedProposalDigest: 'd1' } }],
    ['pauseRoomSchedule', () => matrixApi.pauseRoomSchedule('q1', '!r', 's1', 4), 'room_schedule_pause', { request: { requestId: 'q1', roomId: '!r', scheduleId: 's1', expectedRevision: 4 } }],
    ['getPendingRoomScheduleProposals', () => matrixApi.getPendingRoomScheduleProposals('q1', '!r', null, 100), 'room_schedule_proposals',
      { request: { requestId: 'q1', roomId: '!r', cursor: null, limit: 100 } }],
    ['openBridgeExplorerWindow with a workspace alone', () => matrixApi.openBridgeExplorerWindow({ id: 'w', name: 'W', bridgeProvider: 'b', sourceType: null, sourcePath: '' }),
      'open_bridge_explorer_window', { request: { workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', initialFilePath: null, initialPathKind: null,
        initialLine: null, externalFilePath: false, externalFilePathFallback: false } }],
    ['openBridgeExplorerWindow with a workspace and options', () => matrixApi.openBridgeExplorerWindow(
      { id: 'w', name: 'W', bridgeProvider: 'b', sourcePath: '/srv/w', sourceType: 'wexel', sourceId: 'o', tunnelId: 't' },
      { roomId: '!r', conversationId: 'c', source: 'EXECUTION', executionEnvironmentId: 'e', environmentCandidates: [], readOnly: false,
        downloadEnabled: null, uploadMaxBytes: 0, browserUrl: null, initialLine: 4, externalFilePathFallback: true }),
      'open_bridge_explorer_window', { request: { workspaceId: 'w', workspaceName: 'W', workspacePath: '/srv/w', bridgeProvider: 'b', roomId: '!r',
        conversationId: 'c', sourceType: 'wexel', sourceId: 'o', tunnelId: 't', source: 'EXECUTION', executionEnvironmentId: 'e', environmentCandidates: [],
        readOnly: false, downloadEnabled: null, initialFilePath: null, initialPathKind: null, initialLine: 4, externalFilePath: false,
        externalFilePathFallback: true } }],
    ['openBridgeExplorerWindow with an upload limit', () => matrixApi.openBridgeExplorerWindow({ id: 'w', name: 'W', bridgeProvider: 'b' }, { uploadMaxBytes: 1024 }),
      'open_bridge_explorer_window', { request: { workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', uploadMaxBytes: 1024, initialFilePath: null,
        initialPathKind: null, initialLine: null, externalFilePath: false, externalFilePathFallback: false } }],
    ['openTaskBoardWindow', () => matrixApi.openTaskBoardWindow({ id: 'w', name: 'W', bridgeProvider: 'b', sourceType: 'tovra', sourceId: null }, { roomId: '!r', initialView: 'list' }),
      'open_task_board_window', { request: { workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', roomId: '!r', sourceType: 'tovra',
        initialTaskSlug: null, initialStatus: null, initialView: 'list' } }],
    ['openWexelTaskDetailWindow', () => matrixApi.openWexelTaskDetailWindow({ id: 'w', name: 'W', bridgeProvider: 'b' }),
      'open_wexel_task_detail_window', { request: { workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', initialTaskRef: null } }],
    ['openWexelTaskListWindow', () => matrixApi.openWexelTaskListWindow({ id: 'w', name: 'W', bridgeProvider: 'b', tunnelId: 't' }, { initialPhase: 'REVIEW' }),
      'open_wexel_task_list_window', { request: { workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', tunnelId: 't', initialPhase: 'REVIEW', workspaceUrl: null } }],
    ['listBridgeWorkspaceTasks with the source keys', () => matrixApi.listBridgeWorkspaceTasks('p', 'w', undefined, { roomId: '!r', sourceType: 'wexel', sourceId: 'o', tunnelId: null }),
      'bridge_tasks_list', { provider: 'p', workspaceId: 'w', filters: {}, roomId: '!r', sourceType: 'wexel', sourceId: 'o', tunnelId: null }],
    ['getWexelTaskList with a query and the source keys', () => matrixApi.getWexelTaskList('p', 'w', { keyword: 'bug', page: 2 }, { roomId: '!r' }),
      'wexel_tasks_list', { provider: 'p', workspaceId: 'w', keyword: 'bug', phase: null, page: 2, pageSize: null, roomId: '!r' }],
    ['getWexelTaskConversationLinksBatch', () => matrixApi.getWexelTaskConversationLinksBatch('p', 'w', ['i1']),
      'wexel_task_conversation_links_batch', { provider: 'p', workspaceId: 'w', taskItemIds: ['i1'] }],
    ['deleteHostedWorkspace', () => matrixApi.deleteHostedWorkspace('p', { id: 'w', sourceType: 'tovra', tunnelId: 't' }),
      'hosted_workspace_delete', { provider: 'p', workspaceId: 'w', sourceType: 'tovra' }],
    ['renameWorkspace', () => matrixApi.renameWorkspace('p', { id: 'w', sourceId: 'o', tunnelId: 't' }, 'New'),
      'workspace_rename', { provider: 'p', workspaceId: 'w', name: 'New', sourceId: 'o', tunnelId: 't' }],
    ['setWorkspaceVisibility', () => matrixApi.setWorkspaceVisibility('p', { id: 'w' }, 'public'),
      'workspace_set_visibility', { provider: 'p', workspaceId: 'w', visibility: 'public' }],
    ['createClientAgentWorkspace', () => matrixApi.createClientAgentWorkspace('p', 't', { name: 'Repo', path: '/src/repo' }),
      'client_agent_workspace_create', { provider: 'p', tunnelId: 't', name: 'Repo', path: '/src/repo' }],
    ['retryMinutesTranscript without options', () => matrixApi.retryMinutesTranscript('m', 'c', 3, 'offline_retry'),
      'minutes_retry_transcript', { meetingId: 'm', commandId: 'c', revision: 3, source: 'offline_retry' }],
    ['retryMinutesTranscript with a draft', () => matrixApi.retryMinutesTranscript('m', 'c', 3, 'draft', { draftId: 'd', fileId: null, draftRevision: 2 }),
      'minutes_retry_transcript', { meetingId: 'm', commandId: 'c', revision: 3, source: 'draft', draftId: 'd', draftRevision: 2 }],
    ['setAvatar from a picked file', () => matrixApi.setAvatar(new File([new Uint8Array([1, 2, 250])], 'me.png', { type: 'image/png' })),
      'matrix_set_avatar', { avatar: { bytes: [1, 2, 250], mimeType: 'image/png', filename: 'me.png' } }],
    ['setRoomAvatar from an unnamed blob', () => matrixApi.setRoomAvatar('!r', new Blob([new Uint8Array([7])])),
      'matrix_set_room_avatar', { roomId: '!r', avatar: { bytes: [7], mimeType: 'application/octet-stream', filename: null } }],
    ['cancelRoomScheduleRequest', () => matrixApi.cancelRoomScheduleRequest('q1'), 'room_schedule_request_cancel', { requestId: 'q1' }],
    ['getAgentModels outside a room', () => matrixApi.getAgentModels('p', 'b'), 'agent_models_get', { provider: 'p', botId: 'b', roomId: null, workspaceId: null }],
    ['getAgentEffortSettings outside a room', () => matrixApi.getAgentEffortSettings('p', 'b'), 'agent_effort_settings_get', { provider: 'p', botId: 'b', roomId: null }],
    ['setAgentModelSetting without room and workspace', () => matrixApi.setAgentModelSetting({ provider: 'p', botId: 'b', scope: 'user', model: 'm', runtimeType: null }),
      'agent_model_setting_set', { provider: 'p', botId: 'b', scope: 'user', model: 'm', runtimeType: null, roomId: null, workspaceId: null }],
  ])('%s sends its own argument object', async (_, call, command, args) => {
    ipc.handle(command, () => null);
    await call();
    expect(ipc.callsOf(command)).toEqual([args]);
  });

  it('turns a list of numbers from readMediaFileBytes into bytes and passes the shell\'s raw bytes through', async () => {
    const raw = new Uint8Array([9]);
    const buffer = new Uint8Array([4, 5]).buffer;
    let answer: unknown = [1, 2, 255];
    ipc.handle('media_read_file_bytes', () => answer);
    expect(await matrixApi.readMediaFileBytes('/f')).toEqual(new Uint8Array([1, 2, 255]));
    answer = raw;
    expect(await matrixApi.readMediaFileBytes('/f', 10)).toBe(raw);
    // The shell's own bytes answer is an ArrayBuffer; it reaches the caller as it came.
    answer = buffer;
    expect(await matrixApi.readMediaFileBytes('/f', 10)).toBe(buffer);
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([
      { path: '/f' },
      { path: '/f', maxBytes: 10 },
      { path: '/f', maxBytes: 10 },
    ]);
  });

  it('folds identical speaker override updates in flight into one command', async () => {
    let resolveCall!: (v: unknown) => void;
    ipc.handle('minutes_update_speaker_overrides', () => new Promise((r) => (resolveCall = r)));
    const a = matrixApi.updateMinutesSpeakerOverrides('m', 1, { s1: 'A', s2: 'B' }, { x: 'y' });
    const b = matrixApi.updateMinutesSpeakerOverrides('m', 2, { s2: 'B', s1: 'A' }, { x: 'y' });
    await Promise.resolve();
    resolveCall('done');
    expect(await a).toBe('done');
    expect(await b).toBe('done');
    expect(ipc.callsOf('minutes_update_speaker_overrides')).toHaveLength(1);
    const c = matrixApi.updateMinutesSpeakerOverrides('m', 3, { s1: 'A', s2: 'B' }, { x: 'y' });
    await Promise.resolve();
    resolveCall('again');
    await c;
    expect(ipc.callsOf('minutes_update_speaker_overrides')).toHaveLength(2);
  });

  it('passes a command without a back-end body through as the back end words it', async () => {
    const error = await matrixApi.getUpdateState().catch((e: unknown) => e);
    expect(error).toBe('Command update_get_state not found');
    expect(localizeCommandError(error, i18n.t)).toBe('Command update_get_state not found');
  });
});

describe('arguments a command always receives', () => {
  it.each([
    ['getEffectiveMeetingConfig', 'matrix_get_effective_meeting_config', [], { advertised: null }],
    ['getMeetingRecords', 'matrix_get_meeting_records', ['https://meet.example'], { meetingOrigin: 'https://meet.example', historyCursor: null }],
    ['getWexelTaskList', 'wexel_tasks_list', ['p', 'w'], { provider: 'p', workspaceId: 'w', keyword: null, phase: null, page: null, pageSize: null }],
    ['getWexelTaskComments', 'wexel_tasks_get_comments', ['p', 'w', 't'], { provider: 'p', workspaceId: 'w', taskRef: 't', page: null, pageSize: null }],
    ['generateMinutesLiveSummary', 'minutes_generate_live_summary', [{ transcriptSegments: [], speakerNames: {} }],
      { meetingId: null, round: null, conversationId: null, title: null, background: null, transcriptSegments: [], speakerNames: {} }],
  ])('%s sends a value it was not given as null', async (method, command, values, expected) => {
    ipc.handle(command, () => ({}));
    await (matrixApi as unknown as Record<string, (...v: unknown[]) => Promise<unknown>>)[method](...values);
    expect(ipc.callsOf(command)).toEqual([expected]);
  });
});

describe('command errors', () => {
  const t = i18n.getFixedT('en');
  it.each<[string, unknown, string]>([
    ['a known code with its arg', { code: 'RoomNotFound', arg: '!abc:hs', message: 'x' }, 'Room not found: !abc:hs'],
    ['a code without a text of its own', { code: 'SomethingNew', message: 'Revision conflict' }, 'Revision conflict'],
    ['a full disk', { code: 'DiskFull', message: 'not enough disk space' }, 'Not enough disk space'],
    ['a schedule code', { code: 'RoomScheduleRevisionConflict', message: 'room schedule revision conflict' }, 'room schedule revision conflict'],
    ['an account already saved', { code: 'AccountAlreadySaved', message: 'This account is already saved' }, 'This account is already saved'],
    ['a switch that failed', { code: 'AccountSwitchFailed', message: 'switch account: store locked' }, 'switch account: store locked'],
    ['an exception carrying the object as JSON', new Error('{"code":"LoginCancelled"}'), 'Sign-in cancelled'],
    ['a number as arg', { code: 'InvalidArgument', arg: 7 }, 'Invalid request: '],
    ['an exception that is not JSON', new Error('socket closed'), 'socket closed'],
    ['a bare text', 'Window not found', 'Window not found'],
    ['nothing usable', { nope: true }, 'Something went wrong. Please try again.'],
  ])('%s', (_, error, text) => {
    expect(localizeCommandError(error, t)).toBe(text);
  });

  it.each<[string, unknown, object]>([
    ['a core kind', { code: 'DiskFull' }, { code: 'DiskFull' }],
    ['a code of the minutes commands', { code: 'MINUTES_NATIVE_FAILURE', message: 'm' }, { code: 'MINUTES_NATIVE_FAILURE', message: 'm' }],
    ['a code of the pen sync', new Error('{"code":"SYNC_CANCELLED"}'), { code: 'SYNC_CANCELLED' }],
    ['a service\'s own code', { code: 'BUSY', message: 'later' }, { code: 'BUSY', message: 'later' }],
    ['a Matrix error with keys of no meaning', { code: 'Matrix', arg: 'a', message: 'm', status: 404, errcode: 'M_NOT_FOUND' },
      { code: 'Matrix', arg: 'a', message: 'm' }],
  ])('reads %s as code, arg and message, the code as sent', (_, error, read) => {
    expect(normalizeCommandError(error)).toEqual(read);
  });

  it('shows a code it does not know by its message, never as the core\'s "Other"', () => {
    const error = { code: 'BUSY', message: 'later', arg: 'raw' };
    expect(localizeCommandError(error, t)).toBe('later');
    expect(hasErrorCode(error, 'Other')).toBe(false);
    // @ts-expect-error a code the back end never sends fails the typecheck
    expect(hasErrorCode(error, 'BUSY')).toBe(true);
  });

  it('reads the code of a refused request\'s body, typed by the codes that are sent', () => {
    const error = { code: 'Matrix', message: 'list [400] {"code":"outside_workspace","error":"Path is outside the workspace"}', status: 400 };
    expect(hasBodyCode(error, 'outside_workspace')).toBe(true);
    expect(hasBodyCode(error, 'INVALID_PATH')).toBe(false);
    // @ts-expect-error a body code nobody sends fails the typecheck
    expect(hasBodyCode(error, 'outside_the_workspace')).toBe(false);
  });

  it('uses the Chinese tables after a language switch', async () => {
    await i18n.changeLanguage('zh-CN');
    expect(localizeCommandError({ code: 'RoomNotFound', arg: '!r' }, i18n.t)).toBe('未找到房间：!r');
    // The back end words its messages in English; a code with a text of its own is shown in that text.
    expect(localizeCommandError({ code: 'DiskFull', message: 'not enough disk space' }, i18n.t)).toBe('磁盘空间不足');
    await i18n.changeLanguage('en');
  });

  it('reads the status and body of a Matrix error', () => {
    const error = { code: 'Matrix', message: 'request failed', arg: '[404] {"code":"CLIENT_AGENT_OFFLINE","state":"failed"}' };
    expect(matrixErrorStatus(error)).toBe(404);
    expect(isNotFoundError(error)).toBe(true);
    expect(matrixErrorBodyCode(error)).toBe('CLIENT_AGENT_OFFLINE');
    expect(clientAgentErrorText(error, 'offline', 'fallback')).toBe('offline');
    expect(workspaceStateFromError(error)).toBe('failed');
    expect(matrixErrorStatus({ code: 'Matrix', arg: '[ 502 / Bad Gateway ] upstream' })).toBe(502);
  });

  it.each<[string, number | undefined, string | undefined]>([
    ['archive thread: HTTP status 413 M_TOO_LARGE (Too many archived threads)', 413, 'M_TOO_LARGE'],
    ['create workspace: HTTP status 400 WORKSPACE_PATH_REQUIRED (a path is required)', 400, 'WORKSPACE_PATH_REQUIRED'],
    ['sync: HTTP status 502', 502, undefined],
    ['send: request timed out', undefined, undefined],
  ])('reads the status and errcode the error object carries in its text: %s', (text, status, errcode) => {
    const error = { code: 'Matrix', arg: text, message: text };
    expect(matrixErrorStatus(error)).toBe(status);
    expect(answeredErrcode(error)).toBe(errcode);
  });

  it.each<[string, string, number | undefined]>([
    ['a bracketed status before the phrase', 'get x: [409] conflict (HTTP status 404)', 409],
    ['a bracketed status with words after a slash', 'list [ 403 / Forbidden ] denied', 403],
    ['the phrase alone', 'get x: HTTP status 404 M_NOT_FOUND', 404],
    ['a key and no number in the text', 'x', undefined],
  ])('takes the first bracketed status, else the homeserver phrase: %s', (_, message, status) => {
    expect(matrixErrorStatus({ code: 'Matrix', message, status: 500 })).toBe(status);
  });

  it.each<[unknown, boolean]>([
    [{ code: 'Matrix', message: 'failed with status code: 409' }, true],
    [{ code: 'Matrix', message: 'HTTP 409 Conflict' }, true],
    [{ code: 'Matrix', message: 'attempt 4090 conflicts' }, false],
    [{ code: 'Storage', message: 'status 409' }, false],
  ])('conflict is read from %j: %s', (error, conflict) => {
    expect(isConflictError(error)).toBe(conflict);
  });

  it('gives the back end words trimmed, else the arg, else the exception text', () => {
    expect(commandErrorText({ code: 'Other', message: '  ', arg: ' why ' })).toBe('why');
    expect(commandErrorText(new Error(' boom '))).toBe('boom');
    expect(commandErrorText('  ')).toBeUndefined();
  });
});

describe('toAssetUrl', () => {
  it('gives a local path as an address of the asset scheme, encoded whole', () => {
    expect(toAssetUrl('/home/ana/.local/share/tovra/minutes-audio/m 1/a#b.wav'))
      .toBe('asset://localhost/%2Fhome%2Fana%2F.local%2Fshare%2Ftovra%2Fminutes-audio%2Fm%201%2Fa%23b.wav');
  });
});

describe('the application events', () => {
  it('are the five the frame hears; the others are declared where they are used', () => {
    expect(AppEvents).toEqual({
      UpdateStateChanged: 'app:update-state-changed',
      ScreenCaptureShortcut: 'app:screen-capture-shortcut',
      UpstreamReauthWindowClosed: 'app:upstream-reauth-window-closed',
      UpstreamReauthCallbackLoaded: 'app:upstream-reauth-callback-loaded',
      LoginCompleting: 'app:login-completing',
    });
    expect(ReferenceEvents.TaskThreadSelected).toBe('app:task-thread-selected');
  });
});

describe('isWindowsUserAgent', () => {
  afterEach(() => vi.restoreAllMocks());
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', true],
    ['Mozilla/5.0 (X11; Linux x86_64) Windows', true],
    // Any run of the letters counts, inside a longer word too.
    ['Mozilla/5.0 (X11; Linux x86_64) WindowsLike/1.0', true],
    ['Mozilla/5.0 (X11; Linux x86_64) NotWindows/2', true],
    ['Mozilla/5.0 (X11; Linux x86_64) windows/2', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false],
  ])('takes %s for Windows: %s', (agent, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    expect(isWindowsUserAgent()).toBe(expected);
  });
});

describe('focusCurrentWebview', () => {
  afterEach(() => vi.restoreAllMocks());
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', [{}]],
    ['Mozilla/5.0 (X11; Linux x86_64)', []],
  ])('on %s asks the shell for the webview focus %j', async (agent, calls) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    ipc.handle('plugin:webview|set_webview_focus', () => null);
    focusCurrentWebview();
    await Promise.resolve();
    expect(ipc.callsOf('plugin:webview|set_webview_focus')).toEqual(calls);
  });

  it('falls back to the page\'s own focus when the shell refuses', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => {});
    ipc.handle('plugin:webview|set_webview_focus', () => Promise.reject('not allowed'));
    focusCurrentWebview();
    await vi.waitFor(() => expect(focus).toHaveBeenCalledTimes(1));
  });
});
