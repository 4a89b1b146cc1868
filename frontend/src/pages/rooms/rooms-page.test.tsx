import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RoomSummary } from '../../api/room-types';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRooms } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';

let ipc: IpcDouble;
let rooms: RoomSummary[];
const room = (n: number, over: Partial<RoomSummary> = {}): RoomSummary => ({
  roomId: `!r${n}:x`, name: `Room ${n}`, membership: 'join', unreadCount: 0, latestBody: `last ${n}`, ...over,
});

beforeEach(() => {
  stubViewport();
  rooms = [room(1, { unreadCount: 3 }), room(2, { isMuted: true, unreadCount: 4 }), room(3)];
  ipc = installIpcDouble({
    handlers: {
      matrix_list_rooms: () => ({ rooms, ready: true, roomListReady: true }),
      matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [{ roomId: '!r3:x', pinnedAt: 1, position: 0 }] }),
      matrix_get_room: ({ roomId }) => rooms.find((r) => r.roomId === roomId) ?? null,
      matrix_get_room_timeline_snapshot: () => ({
        items: [], pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
        latestLiveEventId: null, gapAfterEventId: null,
      }),
      matrix_mark_room_timeline_read: () => false,
      app_log_frontend: () => null,
    },
  });
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

const sidebar = () => screen.getByRole('navigation', { name: 'Chats' });

describe('rooms page', () => {
  it('lists pinned rooms first, with unread numbers and a plain dot for a muted room', async () => {
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    const headings = within(sidebar()).getAllByRole('heading').map((h) => h.textContent);
    expect(headings).toEqual(['Pinned', 'Recent']);
    const links = within(sidebar()).getAllByRole('link').map((l) => l.querySelector('[class*=roomName]')?.textContent);
    expect(links).toEqual(['Room 3', 'Room 1', 'Room 2']);
    const first = screen.getByRole('link', { name: /Room 1/ });
    expect(first).toHaveTextContent('3');
    const muted = screen.getByRole('link', { name: /Room 2/ });
    expect(within(muted).getByRole('img', { name: 'Unread messages' })).toBeInTheDocument();
    expect(within(muted).getByRole('img', { name: 'Messages are muted' })).toBeInTheDocument();
    expect(muted).not.toHaveTextContent('4');
    expect(screen.getByText('Select a chat to start messaging')).toBeInTheDocument();
  });

  it('renders only the rows on screen of a thousand rooms and follows the room list events', async () => {
    rooms = Array.from({ length: 1000 }, (_, i) => room(i + 1));
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1(?!\d)/ });
    expect(within(sidebar()).getAllByRole('link').length).toBeLessThan(40);
    rooms = [room(7, { name: 'Renamed' }), ...rooms.slice(1)];
    await act(async () => ipc.fire('matrix:rooms-updated', { roomIds: ['!r7:x'] }));
    await screen.findByRole('link', { name: /Renamed/ });
  });

  it('leaves the arrow keys and the menu keys to the page: rows are reached with Tab and opened with Enter', async () => {
    const user = userEvent.setup();
    const { router } = await renderRooms('/rooms');
    const pinned = await screen.findByRole('link', { name: /Room 3/ });
    pinned.focus();
    for (const key of ['{ArrowDown}', '{ArrowUp}', '{End}', '{Home}', '{ContextMenu}', '{Shift>}{F10}{/Shift}']) {
      await user.keyboard(key);
      expect(pinned).toHaveFocus();
      expect(screen.queryByRole('menu')).toBeNull();
    }
    await user.tab();
    expect(screen.getByRole('link', { name: /Room 1/ })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('link', { name: /Room 2/ })).toHaveFocus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!r2%3Ax'));
    expect(screen.getByRole('link', { name: /Room 2/ })).toHaveAttribute('aria-current', 'page');
  });

  it('stays on the current room when its row is clicked again', async () => {
    const user = userEvent.setup();
    const { router } = await renderRooms('/rooms/!r1%3Ax');
    const current = await screen.findByRole('link', { name: /Room 1/ });
    const before = router.state.historyAction;
    const entries = router.state.location.key;
    await user.click(current);
    expect(router.state.location.key).toBe(entries);
    expect(router.state.historyAction).toBe(before);
  });

  it('says the chats are syncing once an empty, unsynchronised list has waited 300 ms', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    ipc.handle('matrix_list_rooms', () => ({ rooms: [], ready: true, roomListReady: false }));
    await renderRooms('/rooms');
    await screen.findByRole('combobox', { name: 'Search' });
    expect(screen.queryByText('Syncing chats...')).toBeNull();
    await act(async () => void vi.advanceTimersByTime(300));
    expect(await screen.findByText('Syncing chats...')).toBeInTheDocument();
    vi.useRealTimers();
  });

  it('pins a room from its context menu after the pinned ones', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_set_pinned_rooms', () => null);
    await renderRooms('/rooms');
    await user.pointer({ keys: '[MouseRight]', target: await screen.findByRole('link', { name: /Room 1/ }) });
    const menu = screen.getByRole('menu');
    expect(within(menu).getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Pin', 'Do not disturb', 'Mark as read']);
    await user.click(within(menu).getByRole('menuitem', { name: 'Pin' }));
    expect(ipc.callsOf('matrix_set_pinned_rooms')).toEqual([{ content: {
      orderVersion: 2,
      rooms: [{ roomId: '!r3:x', pinnedAt: 1, position: 0 }, { roomId: '!r1:x', pinnedAt: expect.any(Number) as number, position: 1 }],
    } }]);
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
  });

  it('walks a room\'s menu opened by a right click with the arrows and hands the focus back', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_set_room_muted', () => null);
    await renderRooms('/rooms');
    const row = await screen.findByRole('link', { name: /Room 2/ });
    row.focus();
    await user.pointer({ keys: '[MouseRight]', target: row });
    const menu = screen.getByRole('menu');
    expect(within(menu).getByRole('menuitem', { name: 'Pin' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(row).toHaveFocus();
    await user.pointer({ keys: '[MouseRight]', target: row });
    await user.keyboard('{ArrowDown}');
    expect(screen.getByRole('menuitem', { name: 'Allow message notifications' })).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(ipc.callsOf('matrix_set_room_muted')).toEqual([{ roomId: '!r2:x', muted: false }]);
    await waitFor(() => expect(row).toHaveFocus());
  });

  it('keeps showing the asked mute state while the change runs, even when a newer list arrives', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_set_room_muted', () => new Promise(() => {}));
    await renderRooms('/rooms');
    const row = await screen.findByRole('link', { name: /Room 1/ });
    await user.pointer({ keys: '[MouseRight]', target: row });
    await user.click(screen.getByRole('menuitem', { name: 'Do not disturb' }));
    await waitFor(() => expect(within(row).getByRole('img', { name: 'Messages are muted' })).toBeInTheDocument());
    rooms = rooms.map((r) => (r.roomId === '!r1:x' ? { ...r, name: 'Room 1 renamed' } : r));
    await act(async () => ipc.fire('matrix:rooms-updated', { roomIds: ['!r1:x'] }));
    const renamed = await screen.findByRole('link', { name: /Room 1 renamed/ });
    expect(within(renamed).getByRole('img', { name: 'Messages are muted' })).toBeInTheDocument();
    expect(within(renamed).getByRole('img', { name: 'Unread messages' })).toBeInTheDocument();
  });

  it('searches rooms by name and opens the highlighted one', async () => {
    const user = userEvent.setup();
    const { router } = await renderRooms('/rooms');
    const search = await screen.findByRole('combobox', { name: 'Search' });
    await user.type(search, 'room 2');
    const results = screen.getByRole('listbox', { name: 'Search' });
    expect(within(results).getAllByRole('option').map((o) => o.querySelector('[class*=roomName]')?.textContent)).toEqual(['Room 2']);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!r2%3Ax'));
    await user.type(search, 'nothing');
    expect(screen.getByRole('option', { name: 'No results' })).toBeInTheDocument();
  });
});

describe('room pictures', () => {
  it('draws a room with a stored picture in the list and the header, and one without as its initial', async () => {
    const picture = '/home/u/.local/share/tovra/media-store/avatars/room-1';
    rooms = [room(1, { avatarUrl: picture }), room(2, { avatarUrl: 'mxc://x/unresolved' })];
    ipc.handle('media_read_file_bytes', () => [1, 2, 3]);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:room-1');
    await renderRooms(`/rooms/${encodeURIComponent('!r1:x')}`);
    const row = await screen.findByRole('link', { name: /Room 1/ });
    await waitFor(() => expect(row.querySelector('img[src="blob:room-1"]')).not.toBeNull());
    await waitFor(() => expect(screen.getByRole('banner').querySelector('img[src="blob:room-1"]')).not.toBeNull());
    const other = screen.getByRole('link', { name: /Room 2/ });
    expect(other.querySelector('img')).toBeNull();
    expect(other.querySelector('[data-avatar]')).toHaveTextContent('R');
    // One read serves every place the picture shows.
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([{ path: picture, maxBytes: 4 * 1024 * 1024 }]);
  });
});
