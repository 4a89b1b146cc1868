import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { roomAvatarParts } from './room-avatar';
import { clampSidePanelWidth, isDingTalkRoom, mainPaneShown, meetingWorkspaceId, minutesWorkspaceId } from './room-page-model';
import { roomPaneStates } from './room-pane-state-store';
import { renderRooms } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';
import { workspaceOf, type BoundWorkspace } from '../../shared/workspaces/workspace-model';
import { workspaceKey, workspaceSelectionKey } from './workspace/workspace-selection';
import { bridgeProvider, tamsiConfig, workspacesSection } from '../../testing/tamsi-config';
import { roomWorkspace } from '../../testing/workspace-answers';

const ws = (id: string, bridgeProvider: string | null, sourceType: string | null): BoundWorkspace =>
  workspaceOf(roomWorkspace({ id, name: id, bridgeProvider, sourceType, sourceId: `src-${id}` })) as BoundWorkspace;
const kConfig = tamsiConfig({
  workspaces: workspacesSection({ wexelProvider: bridgeProvider('wexel-bridge'), tovraProvider: bridgeProvider('tovra-bridge') }),
});

describe('room page rules', () => {
  it.each([
    ['the Wexel provider first', [ws('t', 'tovra-bridge', 'tovra'), ws('w', 'wexel-bridge', null)], 'w'],
    ['a Wexel source type without the provider', [ws('t', 'tovra-bridge', 'tovra'), ws('w', 'other', 'wexel')], 'w'],
    ['else the Tovra one', [ws('c', 'coding', 'hosted'), ws('t', 'tovra-bridge', null)], 't'],
    ['else none', [ws('c', 'coding', 'hosted')], null],
  ] as const)('a meeting opens with %s', (_, workspaces, id) => {
    expect(meetingWorkspaceId(workspaces, kConfig)).toBe(id);
  });

  it('the minutes window opens with the workspace of the active platform provider', () => {
    const workspaces = [ws('w', 'wexel-bridge', 'wexel'), ws('t', 'tovra-bridge', 'tovra')];
    expect(minutesWorkspaceId(workspaces, kConfig, 'tovra')).toBe('t');
    expect(minutesWorkspaceId(workspaces, kConfig, null)).toBeNull();
    expect(minutesWorkspaceId(workspaces, tamsiConfig(), 'wexel')).toBeNull();
  });

  it.each([
    // thread open, mode, maximised, wide -> main pane shown
    [false, 'split', true, false, true],
    [true, 'stacking', true, false, true],
    [true, 'split', false, true, true],
    [true, 'split', true, true, false],
    [true, 'split', false, false, false],
  ] as const)('with a thread %s in %s mode, maximised %s and wide %s the main pane shows: %s', (open, mode, max, wide, shown) => {
    expect(mainPaneShown(open, mode, max, wide)).toBe(shown);
  });

  it.each([
    [100, 2000, 'stacking', 240],
    [600, 2000, 'stacking', 600],
    [1800, 2000, 'stacking', 1476],
    [1800, 2000, 'split', 1586],
    [400, 600, 'stacking', 240],
    [500, null, 'split', 500],
  ] as const)('a side panel of %i px in a row of %s px (%s) is %i px wide', (width, row, mode, shown) => {
    expect(clampSidePanelWidth(width, row, mode)).toBe(shown);
  });

  it('tags DingTalk rooms by their alias', () => {
    expect(isDingTalkRoom('#_dingtalk_123:example.org')).toBe(true);
    expect(isDingTalkRoom('#dingtalk:example.org')).toBe(false);
    expect(isDingTalkRoom(null)).toBe(false);
  });

  const member = (n: number) => ({ userId: `@u${n}:s`, displayName: `U${n}`, avatarUrl: null });
  it.each([
    ['its own picture', { avatarUrl: 'mxc://s/own', avatarMembers: [member(1), member(2)] }, { kind: 'single', source: 'mxc://s/own' }],
    ['the partner of a direct chat', { isDirect: true, directUserId: '@u2:s', avatarMembers: [member(1), { ...member(2), avatarUrl: 'mxc://s/p' }] },
      { kind: 'single', source: 'mxc://s/p' }],
    ['"#" without members', { avatarMembers: [] }, { kind: 'hash' }],
    ['one member centred', { avatarMembers: [member(1)] }, { kind: 'composite', members: [member(1)] }],
    ['at most four members', { avatarMembers: [1, 2, 3, 4, 5].map(member) }, { kind: 'composite', members: [1, 2, 3, 4].map(member) }],
  ] as const)('a room picture shows %s', (_, room, parts) => {
    expect(roomAvatarParts({ isDirect: false, avatarUrl: null, ...room })).toEqual(parts);
  });
});

let ipc: IpcDouble;
const path = `/rooms/${encodeURIComponent(kRoom)}`;
const threadPath = `${path}/thread/${encodeURIComponent('$root')}`;
const kStart = { timeout: 5000 };

function install(room: Record<string, unknown> = {}, more: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_get_login_state: () => ({ state: 'loggedIn', hasSession: true, userId: '@ana:example.org' }),
      matrix_get_room: () => ({ roomId: kRoom, name: 'Design', membership: 'join', ...room }),
      matrix_get_room_timeline_snapshot: () => snapshot([message(1, { body: 'hello' })]),
      matrix_get_thread_timeline_snapshot: () => snapshot([message(50, { eventId: '$root', body: 'the root' })], { hasReachedStart: true }),
      matrix_mark_thread_timeline_read: () => true,
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => [],
      matrix_get_tamsi_config: () => kConfig,
      matrix_get_organization_context: () => ({ organization: { id: 'org1' } }),
      open_room_meeting_invitee_picker: () => null,
      open_minutes_window: () => null,
      ...more,
    },
  });
}

beforeEach(() => {
  localStorage.clear();
  stubViewport();
});
afterEach(() => {
  ipc?.uninstall();
  vi.restoreAllMocks();
});

describe('room page header and panes', { timeout: 20_000 }, () => {
  it('starts a meeting from the header with the room and its Wexel workspace, and tags a DingTalk room', async () => {
    install({ canonicalAlias: '#_dingtalk_42:example.org', workspaces: [{ id: 'w1', name: 'Wexel', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' }] });
    await renderRooms(path);
    await userEvent.click(await screen.findByRole('button', { name: 'Start a meeting' }, kStart));
    await waitFor(() => expect(ipc.callsOf('open_room_meeting_invitee_picker')).toEqual([{ request: { roomId: kRoom, workspaceId: 'w1' } }]));
    expect(screen.getByText('DingTalk')).toBeInTheDocument();
    // No minutes service is configured for the organisation: no minutes button.
    expect(screen.queryByRole('button', { name: 'Open 听记' })).toBeNull();
  });

  it('opens the minutes window from the header when the organisation has a minutes service', async () => {
    install({ workspaces: [{ id: 'w1', name: 'Wexel', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' }] }, {
      matrix_get_tamsi_config: () => ({ ...kConfig, wexel: { allowedOrganizationIds: ['org1'] }, minutes: { baseUrl: 'https://minutes.example.org' } }),
    });
    await renderRooms(path);
    await userEvent.click(await screen.findByRole('button', { name: 'Open 听记' }, kStart));
    await waitFor(() => expect(ipc.callsOf('open_minutes_window')).toEqual([{ request: { workspaceId: 'w1' } }]));
  });

  it.each([
    ['Start a meeting', 'open_room_meeting_invitee_picker', {}],
    ['Open 听记', 'open_minutes_window', { matrix_get_tamsi_config: () => ({ ...kConfig, wexel: { allowedOrganizationIds: ['org1'] }, minutes: { baseUrl: 'https://minutes.example.org' } }) }],
  ] as const)('keeps %s enabled while its window opens, and a refusal writes no log line', async (name, command, more) => {
    let refuse: (error: unknown) => void = () => {};
    install({ workspaces: [{ id: 'w1', name: 'Wexel', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' }] }, {
      ...more,
      [command]: () => new Promise((_, reject) => (refuse = reject)),
      app_log_frontend: () => null,
    });
    await renderRooms(path);
    const button = await screen.findByRole('button', { name }, kStart);
    await userEvent.click(button);
    await waitFor(() => expect(ipc.callsOf(command)).toHaveLength(1));
    expect(button).toBeEnabled();
    await act(async () => refuse({ code: 'Internal', message: 'no window' }));
    expect(button).toBeEnabled();
    expect(ipc.callsOf('app_log_frontend').filter((c) => String((c as { message?: unknown }).message).includes('Failed to open'))).toEqual([]);
  });

  it('in split mode a narrow section shows the thread alone, whose room name goes back to the main pane', async () => {
    install({ unreadCount: 2 }, { settings_get_thread_layout_mode: () => 'split' });
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(700);
    const { router } = await renderRooms(threadPath);
    const back = await screen.findByRole('button', { name: 'Design, main timeline has unread messages' }, kStart);
    expect(screen.queryByRole('button', { name: 'Start a meeting' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Maximize thread' })).toBeNull();
    await userEvent.click(back);
    await waitFor(() => expect(router.state.location.pathname).toBe(path));
    expect(await screen.findByRole('button', { name: 'Start a meeting' }, kStart)).toBeInTheDocument();
  });

  it('maximising the thread in a wide split section hides the main pane and is remembered', async () => {
    install({}, { settings_get_thread_layout_mode: () => 'split' });
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1400);
    await renderRooms(threadPath);
    await userEvent.click(await screen.findByRole('button', { name: 'Maximize thread' }, kStart));
    expect(localStorage.getItem('threadViewMaximized')).toBe('true');
    expect(screen.queryByRole('button', { name: 'Start a meeting' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Restore thread' }));
    expect(localStorage.getItem('threadViewMaximized')).toBe('false');
    expect(await screen.findByRole('button', { name: 'Start a meeting' })).toBeInTheDocument();
  });

  it('a room entered without a thread opens its first thread at the last side-by-side widths', async () => {
    install({}, { settings_get_thread_layout_mode: () => 'split' });
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1400);
    localStorage.setItem('threadPaneWidths', JSON.stringify([500, 894]));
    // What entering the room without a thread leaves: a state with its thread and no widths.
    roomPaneStates().updateLayout(kRoom, { activePane: 'left', roleHold: 'right', paneWidths: null, stackWidths: null }, true);
    roomPaneStates().setThreadRootEventId(kRoom, null);
    expect(roomPaneStates().get(kRoom)?.paneWidths).toBeNull();
    await renderRooms(threadPath);
    const splitter = await screen.findByTestId('thread-pane-resize-handle', undefined, kStart);
    await waitFor(() => expect(splitter).toHaveAttribute('aria-valuenow', '500'));
  });

  it('the side panel widens by 16 px with Arrow Left, keeps the width, and never drops below 240 px', async () => {
    install();
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1400);
    await renderRooms(path);
    const handle = await screen.findByRole('separator', { name: 'Resize room side panel' }, kStart);
    expect(handle).toHaveAttribute('aria-valuenow', '240');
    fireEvent.keyDown(handle, { key: 'ArrowLeft' });
    expect(handle).toHaveAttribute('aria-valuenow', '256');
    expect(localStorage.getItem('roomSidePanel:width')).toBe('256');
    fireEvent.keyDown(handle, { key: 'ArrowRight' });
    fireEvent.keyDown(handle, { key: 'ArrowRight' });
    expect(handle).toHaveAttribute('aria-valuenow', '240');
    expect(screen.getByTestId('room-side-panel')).toHaveStyle({ width: '240px' });
  });
});

describe('room side panel workspaces', { timeout: 20_000 }, () => {
  const bound = [
    { id: 'w1', name: 'First', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' },
    { id: 'w2', name: 'Second', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' },
  ];

  it.each([
    ['a colleague', '@bo:example.org', [], false],
    ['an assistant', '@_tovra_helper:example.org', [], true],
    ['a contact of kind agent', '@helper:example.org', [{ userId: '@helper:example.org', displayName: 'Helper', kind: 'agent' }], true],
  ] as const)('a direct chat with %s shows the workspace sections: %s', async (_, partner, contacts, shown) => {
    install({ isDirect: true, directUserId: partner, workspaces: bound }, {
      matrix_list_contact_candidates: () => contacts,
    });
    await renderRooms(path);
    const panel = await screen.findByTestId('room-side-panel', undefined, kStart);
    await within(panel).findByRole('button', { name: 'Room actions' }, kStart);
    if (shown) expect(await within(panel).findByRole('region', { name: 'Workspace' }, kStart)).toBeInTheDocument();
    else {
      await waitFor(() => expect(ipc.callsOf('matrix_get_tamsi_config').length).toBeGreaterThan(0));
      expect(within(panel).queryByRole('region', { name: 'Workspace' })).toBeNull();
    }
  });

  it('a stored choice naming a workspace no longer bound falls back to the first and is overwritten', async () => {
    const key = workspaceSelectionKey('@ana:example.org', kRoom);
    localStorage.setItem(key, JSON.stringify(['wexel-bridge', 'wexel', 'gone', 'w9']));
    install({ workspaces: bound });
    await renderRooms(path);
    const first = workspaceKey(workspaceOf(roomWorkspace(bound[0])) as BoundWorkspace);
    await waitFor(() => expect(localStorage.getItem(key)).toBe(first), kStart);
  });
});
