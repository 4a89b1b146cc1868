import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RoomSummary } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { useEffect } from 'react';
import { Outlet } from 'react-router';
import { installEventBridge } from '../../data/event-bridge';
import { createPageQueryClient } from '../../frame/query-client';
import { renderRoutes } from '../../testing/render-routes';
import { fromPlainText } from './composer/document';
import { ComposerDraftsProvider, useComposerDrafts } from './composer/drafts-provider';
import { nextAttentionRow } from './room-list-sidebar';
import { sidebarRows } from '../../shared/room-list-model';
import { kRoomsRoutes, renderRooms } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { runAutoInit } from './workspace/auto-init';
import { WorkspaceGroupChats } from '../../shared/workspaces/workspace-group-chat';
import { listedWorkspace } from '../../testing/workspace-answers';

let ipc: IpcDouble;
let rooms: RoomSummary[];
const room = (n: number, over: Partial<RoomSummary> = {}): RoomSummary => ({
  roomId: `!r${n}:x`, name: `Room ${n}`, membership: 'join', unreadCount: 0, latestBody: `last ${n}`, ...over,
});
const kMe = { hasSession: true, homeserver: 'https://hs', userId: '@me:x', displayName: 'Me', avatarUrl: null, emailAddress: null };

beforeEach(() => {
  stubViewport();
  window.localStorage.clear();
  rooms = [room(1), room(2, { name: '设计评审' }), room(3, { name: '李四', isDirect: true, directUserId: '@ls:x' })];
  ipc = installIpcDouble({
    handlers: {
      matrix_list_rooms: () => ({ rooms, ready: true, roomListReady: true }),
      matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
      matrix_get_starred_threads: () => ({ threads: [] }),
      matrix_get_room: ({ roomId }) => rooms.find((r) => r.roomId === roomId) ?? null,
      matrix_get_room_timeline_snapshot: () => ({
        items: [], pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
        latestLiveEventId: null, gapAfterEventId: null,
      }),
      matrix_get_thread_timeline_snapshot: () => ({
        items: [], pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
        latestLiveEventId: null, gapAfterEventId: null,
      }),
      matrix_mark_room_timeline_read: () => false,
      matrix_list_contact_candidates: () => [
        { userId: '@zs:x', displayName: '张三', avatarUrl: null, kind: 'human' },
        { userId: '@ls:x', displayName: '李四', avatarUrl: null, kind: 'human' },
      ],
      matrix_list_shared_room_users: () => [],
      app_log_frontend: () => null,
    },
  });
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

const options = () => within(screen.getByRole('listbox', { name: 'Search' })).getAllByRole('option');
const optionNames = () => options().map((o) => o.querySelector('[class*=roomName]')?.textContent);

describe('sidebar search', () => {
  it.each([
    ['with an own user', true],
    ['without one', false],
  ])('asks which assistants share a room %s once, keyed by the sorted identifiers', async (_, signedIn) => {
    const user = userEvent.setup();
    ipc.handle('matrix_list_contact_candidates', () => [
      { userId: '@_wexel_b:x', displayName: 'Bot B', avatarUrl: null, kind: 'bot' },
      { userId: '@_wexel_a:x', displayName: 'Bot A', avatarUrl: null, kind: 'bot' },
    ]);
    ipc.handle('matrix_list_shared_room_users', () => Promise.reject({ code: 'Matrix', message: 'down' }));
    const { client } = await renderRooms('/rooms');
    if (signedIn) act(() => void client.setQueryData(queryKeys.session(), kMe));
    await user.type(await screen.findByRole('combobox', { name: 'Search' }), 'bot');
    await screen.findByRole('listbox', { name: 'Search' });
    if (signedIn) {
      const key = [...queryKeys.sharedRoomUsers(), '@me:x', ['@_wexel_a:x', '@_wexel_b:x']];
      await waitFor(() => expect(client.getQueryState(key)?.status).toBe('error'));
    }
    expect(ipc.callsOf('matrix_list_shared_room_users')).toEqual(signedIn ? [{ userIds: ['@_wexel_a:x', '@_wexel_b:x'] }] : []);
  });

  it('asks for the pictures of the people it lists without one, once for the same people', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_refresh_contact_avatars', () => ({ contacts: [
      { userId: '@zs:x', displayName: '张三', avatarUrl: 'mxc://x/zs', kind: 'human' },
      { userId: '@ls:x', displayName: '李四', avatarUrl: null, kind: 'human' },
    ] }));
    await renderRooms('/rooms');
    const search = await screen.findByRole('combobox', { name: 'Search' });
    await user.type(search, 'zs');
    await waitFor(() => expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([{ userIds: ['@zs:x'] }]));
    await user.type(search, ' ');
    await act(async () => new Promise((r) => setTimeout(r, 400)));
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toHaveLength(1);
  });

  it('finds a contact by pinyin initials and starts a direct chat with it', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_start_direct_chat', () => '!new-dm:x');
    const { router } = await renderRooms('/rooms');
    const search = await screen.findByRole('combobox', { name: 'Search' });
    await user.type(search, 'zs');
    await waitFor(() => expect(optionNames()).toEqual(['张三']));
    await user.keyboard('{Enter}');
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!new-dm%3Ax'));
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([{ request: { userId: '@zs:x' } }]);
    expect(search).toHaveValue('');
  });

  it('opens the direct chat of a contact that has one, and finds a group by the pinyin of its name', async () => {
    const user = userEvent.setup();
    const { router } = await renderRooms('/rooms');
    const search = await screen.findByRole('combobox', { name: 'Search' });
    await user.type(search, 'sheji');
    await waitFor(() => expect(optionNames()).toEqual(['设计评审']));
    await user.clear(search);
    await user.type(search, 'lisi');
    await waitFor(() => expect(optionNames()).toEqual(['李四']));
    await user.click(options()[0]);
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!r3%3Ax'));
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([]);
  });

  it('keeps the results open with a message when the direct chat cannot be started', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_start_direct_chat', () => { throw { code: 'Network', message: 'down' }; });
    const { router } = await renderRooms('/rooms');
    await user.type(await screen.findByRole('combobox', { name: 'Search' }), 'zhangsan');
    await waitFor(() => expect(optionNames()).toEqual(['张三']));
    await user.keyboard('{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to start direct chat. Try again later.');
    expect(screen.getByRole('listbox', { name: 'Search' })).toBeInTheDocument();
    expect(router.state.location.pathname).toBe('/rooms');
    expect(ipc.callsOf('app_log_frontend')).toEqual([]);
  });

  it('says the contacts are unavailable and still finds rooms', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_list_contact_candidates', () => { throw { code: 'Network', message: 'down' }; });
    await renderRooms('/rooms');
    await user.type(await screen.findByRole('combobox', { name: 'Search' }), 'room');
    expect(await screen.findByText('Contacts are unavailable')).toBeInTheDocument();
    expect(optionNames()).toEqual(['Room 1']);
  });

  it('is reached with Ctrl+K from anywhere and shows the shortcut while empty', async () => {
    const user = userEvent.setup();
    await renderRooms('/rooms');
    const search = await screen.findByRole('combobox', { name: 'Search' });
    expect(screen.getByText('Ctrl+K')).toBeInTheDocument();
    await user.keyboard('{Control>}k{/Control}');
    expect(search).toHaveFocus();
    await user.type(search, 'r');
    expect(screen.queryByText('Ctrl+K')).toBeNull();
  });
});

describe('room rows', () => {
  it.each([
    ['waiting_for_user', 'Agent is waiting for you', 'blue'],
    ['failed', 'Agent reply failed', 'amber'],
    ['completed', 'Agent reply completed', 'green'],
    ['in_progress', null, null],
    [null, null, null],
  ])('an agent turn %s shows %s', async (status, label, tone) => {
    rooms = [room(1, { unreadAgentTurnStatus: status })];
    await renderRooms('/rooms');
    const row = await screen.findByRole('link', { name: /Room 1/ });
    const icon = label ? within(row).getByRole('img', { name: label }) : null;
    expect(icon?.getAttribute('data-tone') ?? null).toBe(tone);
    if (!label) expect(within(row).queryByRole('img', { name: /Agent/ })).toBeNull();
  });

  it('shows a room\'s draft in place of its latest message, except for the open room', async () => {
    // The window's drafts, as its composers leave them.
    const Writer = () => {
      const { setComposerDraft } = useComposerDrafts();
      useEffect(() => {
        for (const roomId of ['!r1:x', '!r2:x']) setComposerDraft(roomId, null, { value: fromPlainText(`half-typed ${roomId}`) });
        setComposerDraft('!r1:x', '$thread', { value: fromPlainText('in a thread') });
      }, [setComposerDraft]);
      return null;
    };
    const client = createPageQueryClient();
    const unlisten = await installEventBridge(client, { mainWindow: true });
    renderRoutes([{ element: <ComposerDraftsProvider userId="@me:x"><Writer /><Outlet /></ComposerDraftsProvider>, children: kRoomsRoutes }], '/rooms/!r2%3Ax', client);
    act(() => void client.setQueryData(queryKeys.session(), kMe));
    const row = await screen.findByRole('link', { name: /Room 1/ });
    await waitFor(() => expect(row).toHaveTextContent('[Draft]half-typed !r1:x'));
    expect(row).not.toHaveTextContent('last 1');
    expect(row).not.toHaveTextContent('in a thread');
    const open = screen.getByRole('link', { name: /设计评审/ });
    expect(open).not.toHaveTextContent('Draft');
    unlisten();
  });

  it('draws up to four member pictures for a group without its own', async () => {
    const members = ['@a:x', '@b:x', '@c:x', '@d:x', '@e:x'].map((userId) => ({ userId, displayName: userId.slice(1, 2) }));
    rooms = [room(1, { avatarMembers: members }), room(2, { isDirect: true, avatarMembers: members })];
    await renderRooms('/rooms');
    const group = await screen.findByRole('link', { name: /Room 1/ });
    const composite = group.querySelector('[data-avatar="composite"]');
    expect(composite?.children).toHaveLength(4);
    expect(composite).toHaveTextContent('ABCD');
    expect(screen.getByRole('link', { name: /Room 2/ }).querySelector('[data-avatar="composite"]')).toBeNull();
  });

  it('marks a failed send as retryable or not by its icon', async () => {
    rooms = [room(1, { latestSendState: 'failed', latestSendStateRetryable: true }), room(2, { latestSendState: 'failed' })];
    await renderRooms('/rooms');
    const retry = within(await screen.findByRole('link', { name: /Room 1/ })).getByRole('img', { name: 'Failed to send' });
    const lost = within(screen.getByRole('link', { name: /Room 2/ })).getByRole('img', { name: 'Failed to send' });
    expect([retry.dataset.retryable, lost.dataset.retryable]).toEqual(['true', 'false']);
  });

  it('lists a room\'s starred threads under it, oldest star first, and opens one', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_get_starred_threads', () => ({ threads: [
      { roomId: '!r1:x', threadId: '$late', title: 'Release plan', starredAt: 20 },
      { roomId: ' !r1:x ', threadId: '$early', title: '  ', starredAt: 10 },
      { roomId: '!r1:x', threadId: '$late', title: 'again', starredAt: 30 },
      { roomId: '', threadId: '$none', title: 'dropped', starredAt: 1 },
    ] }));
    const { router } = await renderRooms('/rooms');
    const plan = await screen.findByRole('button', { name: 'Release plan' });
    const buttons = within(plan.closest('ul')!).getAllByRole('button').map((b) => b.textContent);
    expect(buttons).toEqual(['$early', 'Release plan']);
    await user.click(plan);
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!r1%3Ax/thread/%24late'));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Release plan' })).toHaveAttribute('aria-current', 'true'));
  });

  it('names a starred thread by the title the open thread has now', async () => {
    ipc.handle('matrix_get_starred_threads', () => ({ threads: [{ roomId: '!r1:x', threadId: '$t', title: 'Old title', starredAt: 1 }] }));
    ipc.handle('matrix_get_room_threads', () => ({
      threads: [{ roomId: '!r1:x', threadRootEventId: '$t', topic: 'Renamed topic', replyCount: 1 }],
      pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null },
    }));
    await renderRooms('/rooms');
    expect(await screen.findByRole('button', { name: 'Old title' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Old title' }));
    expect(await screen.findByRole('button', { name: 'Renamed topic' })).toHaveAttribute('aria-current', 'true');
  });
});

describe('starred thread titles', () => {
  it('names a starred thread by the title the room\'s thread list knows, with the thread not open', async () => {
    ipc.handle('matrix_get_starred_threads', () => ({ threads: [{ roomId: '!r1:x', threadId: '$t', title: 'Old title', starredAt: 1 }] }));
    ipc.handle('matrix_get_room_threads', () => ({
      threads: [{ roomId: '!r1:x', threadRootEventId: '$t', topic: 'Renamed topic', replyCount: 1 }],
      pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null },
    }));
    await renderRooms('/rooms/!r1%3Ax');
    expect(await screen.findByRole('button', { name: 'Renamed topic' }, { timeout: 5000 })).not.toHaveAttribute('aria-current');
  });
});

describe('the conversation the task board asks for', () => {
  it('opens a thread, and a message of a room with the thread restore suppressed', async () => {
    const { router } = await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    await act(async () => ipc.fire('app:task-thread-selected', { roomId: ' !r1:x ', threadId: '$t' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!r1%3Ax/thread/%24t'));
    await act(async () => ipc.fire('app:task-thread-selected', { roomId: '!r2:x', eventId: '$e' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!r2%3Ax'));
    expect(router.state.location.state).toEqual({ taskBoardTargetEventId: '$e', suppressThreadRestore: true });
    await act(async () => ipc.fire('app:task-thread-selected', { roomId: '  ' }));
    expect(router.state.location.pathname).toBe('/rooms/!r2%3Ax');
  });

  it('reveals the open room in place instead of navigating', async () => {
    const { router } = await renderRooms('/rooms/!r1%3Ax');
    await screen.findByRole('link', { name: /Room 1/ });
    const key = router.state.location.key;
    await act(async () => ipc.fire('app:task-thread-selected', { roomId: '!r1:x' }));
    expect(router.state.location.key).toBe(key);
  });
});

describe('the empty room view', () => {
  it('shows the greyed logo once the rooms are read', async () => {
    await renderRooms('/rooms');
    const view = await screen.findByTestId('empty-room-view');
    expect(view.querySelector('img')).not.toBeNull();
  });
});

describe('the Chats double click', () => {
  const list = [
    room(1, { unreadCount: 2 }), room(2), room(3, { unreadCount: 1, isMuted: true }), room(4, { membership: 'invite' }),
    room(5, { unreadCount: 4 }), room(6, { unreadCount: 1, membership: 'leave' }),
  ];
  const rows = sidebarRows(list, { orderVersion: 2, rooms: [{ roomId: '!r5:x', pinnedAt: 1, position: 0 }] });
  // pinned, r5, recent, r1, r2, r3, r4, r6: each row 64 px, headings 28 px.
  const starts = [0, 28, 92, 120, 184, 248, 312, 376];
  it.each([
    ['at the top: the first candidate below the top edge', 0, null, 1],
    ['scrolled past the pinned room: the next one below', 60, null, 3],
    ['past every candidate and scrolled: the top', 330, null, null],
    ['after the previous jump: the next candidate', 0, '!r5:x', 3],
    ['after the last candidate: the top', 0, '!r4:x', null],
    ['a previous jump to a room that is gone: as if none', 0, '!gone:x', 1],
  ])('%s', (_, scrollTop, previous, expected) => {
    expect(nextAttentionRow(rows, starts, scrollTop, previous)).toBe(expected);
  });

  it('goes to the top when no room needs attention, and to the first one at the top', () => {
    const quiet = sidebarRows([room(1), room(2, { unreadCount: 3, isMuted: true })], undefined);
    expect(nextAttentionRow(quiet, [0, 28, 92], 0, null)).toBeNull();
    const one = sidebarRows([room(1, { unreadCount: 1 })], undefined);
    expect(nextAttentionRow(one, [0, 28], 1, null)).toBe(1);
  });
});

describe('the resizable sidebar', () => {
  const handle = () => screen.getByTestId('room-sidebar-resize-handle');
  it.each([
    ['100', 240], ['600', 240], ['abc', 240], ['300', 300], ['160', 160], ['520', 520],
  ])('a stored width of %s starts at %i', async (stored, width) => {
    window.localStorage.setItem('roomSidebar:width', stored);
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    expect(handle()).toHaveAttribute('aria-valuenow', String(width));
  });

  it('follows a drag up to 520 px, stores it on release, and moves by 16 px with the arrow keys', async () => {
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    fireEvent.pointerDown(handle(), { pointerId: 1, button: 0, clientX: 300 });
    // The press gives the splitter the keyboard.
    expect(document.activeElement).toBe(handle());
    fireEvent.pointerMove(handle(), { pointerId: 1, buttons: 1, clientX: 960 });
    expect(handle()).toHaveAttribute('aria-valuenow', '520');
    expect(window.localStorage.getItem('roomSidebar:width')).toBeNull();
    fireEvent.pointerUp(handle(), { pointerId: 1, clientX: 960 });
    expect(window.localStorage.getItem('roomSidebar:width')).toBe('520');
    fireEvent.keyDown(handle(), { key: 'ArrowLeft' });
    expect(handle()).toHaveAttribute('aria-valuenow', '504');
    expect(window.localStorage.getItem('roomSidebar:width')).toBe('504');
  });

  it('puts the start width back when the drag is cancelled or the window loses the focus', async () => {
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    fireEvent.pointerDown(handle(), { pointerId: 1, button: 0, clientX: 300 });
    fireEvent.pointerMove(handle(), { pointerId: 1, buttons: 1, clientX: 350 });
    expect(handle()).toHaveAttribute('aria-valuenow', '290');
    fireEvent.pointerCancel(handle(), { pointerId: 1 });
    expect(handle()).toHaveAttribute('aria-valuenow', '240');
    fireEvent.pointerDown(handle(), { pointerId: 2, button: 0, clientX: 300 });
    fireEvent.pointerMove(handle(), { pointerId: 2, buttons: 1, clientX: 200 });
    act(() => void window.dispatchEvent(new Event('blur')));
    expect(handle()).toHaveAttribute('aria-valuenow', '240');
    expect(window.localStorage.getItem('roomSidebar:width')).toBeNull();
  });

  it.each([
    // The page beside the sidebar and the splitter, wide and narrow: the stored width is drawn.
    ['a wide window', 1200, '416'],
    ['a narrow window', 700, '416'],
    // Too narrow for the widest sidebar: the splitter neither moves nor stores anything.
    ['a window no wider than the widest sidebar', 520, '400'],
  ])('in %s (%i px) a chosen 400 px is drawn, a click on the splitter keeps it, and Arrow Right leaves %s', async (_, page, after) => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(page);
    window.localStorage.setItem('roomSidebar:width', '400');
    await renderRooms('/rooms');
    const list = await screen.findByRole('navigation', { name: 'Chats' });
    const sidebar = list.closest('[style]') as HTMLElement;
    expect(sidebar.style.width).toBe('400px');
    expect(handle()).toHaveAttribute('aria-valuenow', '400');
    fireEvent.pointerDown(handle(), { pointerId: 1, button: 0, clientX: 464 });
    fireEvent.pointerUp(handle(), { pointerId: 1, clientX: 464 });
    expect(handle()).toHaveAttribute('aria-valuenow', '400');
    expect(window.localStorage.getItem('roomSidebar:width')).toBe('400');
    fireEvent.keyDown(handle(), { key: 'ArrowRight' });
    expect(window.localStorage.getItem('roomSidebar:width')).toBe(after);
    expect(handle()).toHaveAttribute('aria-valuenow', after);
    expect(sidebar.style.width).toBe(`${after}px`);
  });

  it('is inert while the page is not wider than the widest sidebar', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(500);
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    fireEvent.keyDown(handle(), { key: 'ArrowRight' });
    expect(handle()).toHaveAttribute('aria-valuenow', '240');
    expect(handle()).toHaveAttribute('aria-disabled', 'true');
  });
});

describe('the Recent heading while workspace group chats are set up', () => {
  it('shows a spinner that says for which platform', async () => {
    let finish: (id: string) => void = () => {};
    const listRooms = () => Promise.resolve({ roomListReady: true, rooms: [] });
    const chats = new WorkspaceGroupChats({
      listRooms,
      createGroupRoom: () => new Promise<string>((resolve) => (finish = resolve)),
      ensureAssistants: () => Promise.resolve({ assistants: [] }),
      inviteRoomUsers: () => Promise.resolve(),
      provisionMembers: () => Promise.resolve({ members: [], skippedMembers: [], failures: [] }),
      log: () => {},
      now: () => Date.now(),
    });
    const running = runAutoInit(
      { platform: 'wexel', provider: 'wexel-bridge', userId: '@heading:x', homeserver: 'x', isCurrent: () => true },
      { listRooms, listCreatedWorkspaces: () => Promise.resolve({ workspaces: [listedWorkspace({ id: 'w', name: 'W', lastVisitedAt: new Date().toISOString() })] }),
        chats, log: () => {}, now: () => Date.now() },
    );
    await renderRooms('/rooms');
    const spinner = await screen.findByRole('status', { name: 'Setting up Wexel workspace group chats' });
    expect(spinner.closest('[title]')).toHaveAttribute('title', 'Setting up Wexel workspace group chats');
    expect(spinner.closest('h2')).toHaveTextContent('Recent');
    finish('!w:x');
    await act(async () => running);
    await waitFor(() => expect(screen.queryByRole('status', { name: 'Setting up Wexel workspace group chats' })).toBeNull());
  });
});
