// Others' typing above the composer and their read receipts under the newest message they read,
// in the chat page as the window mounts it; and the typing notices the composer sends.
import { act, renderHook, screen, waitFor, within } from '@testing-library/react';
import type { RouteObject } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MemberReadReceipt, TimelineItem } from '../../api/room-types';
import { installEventBridge } from '../../data/event-bridge';
import { createPageQueryClient } from '../../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { ChatRoomPage } from './chat-room-page';
import { RoomsPage } from './rooms-page';
import { InMainLayout } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';
import { kTypingIdleMs, kTypingRenewMs, readersByMessage, useTypingNotices } from './typing-receipts';

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const kAna = '@ana:example.org';
const kBo = '@bo:example.org';
const kCy = '@cy:example.org';
const routes: RouteObject[] = [
  { path: '/rooms', element: <InMainLayout><RoomsPage /></InMainLayout>, children: [{ path: ':roomId', element: <ChatRoomPage /> }] },
];
const kStart = { timeout: 5000 };
const member = (userId: string, displayName: string) =>
  ({ roomId: kRoom, userId, displayName, avatarUrl: null, membership: 'join', powerLevel: 0 });

let ipc: IpcDouble;
let receipts: MemberReadReceipt[];
let typing: string[];

beforeEach(() => {
  stubViewport();
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => {
    fn(0);
    return 0;
  });
  receipts = [];
  typing = [];
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      // Ana (the user) wrote 2 and 4, Bo wrote 1 and 3.
      matrix_get_room_timeline_snapshot: () =>
        snapshot([1, 2, 3, 4].map((n) => message(n, { body: `note ${n}` }))),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => [member(kAna, 'Ana'), member(kBo, 'Bo Rivers'), member(kCy, 'Cy')],
      matrix_get_room_read_receipts: () => receipts,
      matrix_get_room_typing_users: () => typing,
      matrix_send_typing_notice: () => null,
    },
  });
});
afterEach(() => {
  ipc.uninstall();
  vi.useRealTimers();
});

async function open() {
  const client = createPageQueryClient();
  await installEventBridge(client, { mainWindow: true });
  renderRoutes(routes, `/rooms/${encodeURIComponent(kRoom)}`, client);
  await screen.findByText('note 4', undefined, kStart);
}

const rowOf = (body: string) => screen.getByText(body).closest('article') as HTMLElement;

describe('typing and read receipts in the chat page', { timeout: 20_000 }, () => {
  it('shows who types above the composer by name as the back end reports it, and clears it', async () => {
    typing = [kBo];
    await open();
    const status = await screen.findByText('Bo Rivers is typing…');
    const composer = screen.getByRole('textbox', { name: 'Message' });
    // Above the composer, in the main pane.
    expect(status.compareDocumentPosition(composer) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    await act(async () => ipc.fire('matrix:typing-updated', { roomId: kRoom, userIds: [kBo, kCy] }));
    await screen.findByText('Bo Rivers and Cy are typing…');
    await act(async () => ipc.fire('matrix:typing-updated', { roomId: '!other:example.org', userIds: [] }));
    expect(screen.getByText('Bo Rivers and Cy are typing…')).toBeTruthy();
    await act(async () => ipc.fire('matrix:typing-updated', { roomId: kRoom, userIds: [] }));
    await waitFor(() => expect(screen.queryByText(/typing…/)).toBeNull());
  });

  it("puts Bo's receipt under the newest message he read and moves it when the back end says so", async () => {
    receipts = [{ userId: kBo, eventId: '$e2', ts: 1 }];
    await open();
    await within(rowOf('note 2')).findByText('Read by Bo Rivers');
    expect(within(rowOf('note 4')).queryByText(/Read by/)).toBeNull();

    receipts = [{ userId: kBo, eventId: '$e4', ts: 2 }, { userId: kCy, eventId: '$e4', ts: 3 }];
    await act(async () => ipc.fire('matrix:read-receipts-updated', { roomId: kRoom }));
    await within(rowOf('note 4')).findByText('Read by Bo Rivers and Cy');
    expect(within(rowOf('note 2')).queryByText(/Read by/)).toBeNull();
  });
});

describe('read receipts of a member who left', { timeout: 20_000 }, () => {
  const left = { kind: 'stateEvent', event: {
    itemId: 'event:$left', eventId: '$left', originServerTs: 9, sender: kBo, senderDisplayName: null,
    body: 'Bo Rivers left the room', change: 'left', target: kBo, targetDisplayName: 'Bo Rivers',
  } } satisfies TimelineItem;
  it.each([
    ['the name his leaving gave', [left], 'Read by Bo Rivers'],
    ['the name his messages gave', [], 'Read by Bo'],
  ])('name him by %s, not by his id', async (_, after, text) => {
    ipc.handle('matrix_get_room_members', () => [member(kAna, 'Ana'), member(kCy, 'Cy')]);
    ipc.handle('matrix_get_room_timeline_snapshot', () =>
      snapshot([...[1, 2, 3, 4].map((n) => message(n, { body: `note ${n}` })), ...after]));
    receipts = [{ userId: kBo, eventId: '$e2', ts: 1 }];
    await open();
    await within(rowOf('note 2')).findByText(text);
  });
});

describe('readersByMessage', () => {
  const state = (n: number): TimelineItem => ({
    kind: 'stateEvent',
    event: { itemId: `event:$s${n}`, eventId: `$s${n}`, originServerTs: n, sender: kBo, body: 'joined' },
  });
  const items = [message(1), message(2), state(3), message(4, { sendState: 'sending', eventId: null })];

  it.each([
    ['lands on its own message', [{ userId: kCy, eventId: '$e2', ts: null }], { $e2: [kCy] }],
    ['lands on the message above a state change', [{ userId: kCy, eventId: '$s3', ts: null }], { $e2: [kCy] }],
    ["leaves out the reader's own message", [{ userId: kBo, eventId: '$e1', ts: null }], {}],
    ["leaves out the user's own receipt", [{ userId: kAna, eventId: '$e1', ts: null }], {}],
    ['leaves out an event the list does not hold', [{ userId: kCy, eventId: '$gone', ts: null }], {}],
    ['gathers readers of one message', [{ userId: kCy, eventId: '$e2', ts: 1 }, { userId: kBo, eventId: '$s3', ts: 2 }],
      { $e2: [kCy, kBo] }],
  ])('%s', (_name, given, expected) => {
    expect(Object.fromEntries(readersByMessage(items, given, kAna))).toEqual(expected);
  });
});

describe('useTypingNotices', () => {
  it('starts once, renews a long run, stops after a pause and on leaving', () => {
    vi.useFakeTimers();
    const calls: boolean[] = [];
    ipc.uninstall();
    ipc = installIpcDouble({ handlers: { matrix_send_typing_notice: ({ typing: t }) => void calls.push(t as boolean) } });
    const { result, unmount } = renderHook(() => useTypingNotices(kRoom));
    act(() => result.current(true));
    act(() => result.current(true));
    expect(calls).toEqual([true]);
    // Key presses a second apart keep the notice going; it is sent again when it would run out.
    for (let i = 0; i < kTypingRenewMs / 1000; i++) {
      act(() => {
        vi.advanceTimersByTime(1000);
      });
      act(() => result.current(true));
    }
    expect(calls).toEqual([true, true]);
    act(() => {
      vi.advanceTimersByTime(kTypingIdleMs);
    });
    expect(calls).toEqual([true, true, false]);
    act(() => result.current(false));
    expect(calls).toEqual([true, true, false]);
    act(() => result.current(true));
    unmount();
    expect(calls).toEqual([true, true, false, true, false]);
  });
});
