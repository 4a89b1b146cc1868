import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimelineItem } from '../../api/room-types';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { roomPaneStates } from './room-pane-state-store';
import { renderRooms } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { kRoom, message, snapshot } from './testing/timeline-fixtures';
import { kLiveTail, kPageSize } from './timeline-window';
import { kUnknownRoomAskMs, kUnknownRoomAsks } from './room-page';

let ipc: IpcDouble;
let items: TimelineItem[];
let reachedStart: boolean;
const path = `/rooms/${encodeURIComponent(kRoom)}`;

const kImage = message(3, {
  msgtype: 'm.image', body: 'cat.png',
  content: { kind: 'image', width: 4000, height: 1000, media: { source: 'mxc://example.org/cat', mimetype: 'image/png' } },
});

beforeEach(() => {
  stubViewport();
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
  reachedStart = true;
  items = [
    message(1, { body: 'hello there' }),
    message(2, { msgtype: 'm.notice', body: 'a notice' }),
    kImage,
    message(5, { msgtype: 'm.emote', body: 'waves' }),
    message(7, { content: { kind: 'redacted' }, body: null }),
    message(9, { eventType: 'm.room.encrypted', content: { kind: 'unsupported', fallback: '[unable to decrypt]' } }),
    message(11, {
      body: 'answer', replySummary: { eventId: '$e1', sender: '@ana:example.org', senderDisplayName: 'Ana', body: 'hello there' },
      reactions: [{ key: '👍', count: 2, senderIds: ['@ana:example.org', '@bo:example.org'], hasOwnReaction: true }],
    }),
    message(13, {
      msgtype: 'm.file', body: 'report.pdf',
      content: { kind: 'file', media: { source: 'mxc://example.org/report', filename: 'report.pdf', mimetype: 'application/pdf', size: 15_360 } },
    }),
    message(12, {
      body: 'not sent', sendState: 'failed', sendStateRetryable: true, itemId: 'txn12', eventId: null, renderKey: 'local:txn12',
    }),
  ];
  ipc = installIpcDouble({
    handlers: {
      matrix_list_rooms: () => ({ rooms: [{ roomId: kRoom, name: 'Design', membership: 'join' }], ready: true, roomListReady: true }),
      matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
      matrix_get_room: () => ({ roomId: kRoom, name: 'Design', membership: 'join' }),
      matrix_get_room_timeline_snapshot: ({ limit }) =>
        snapshot(items.slice(typeof limit === 'number' ? Math.max(0, items.length - limit) : 0), { hasReachedStart: reachedStart }),
      matrix_paginate_room_timeline: () => null,
      matrix_mark_room_timeline_read: () => true,
      matrix_download_message_thumbnail: () => '/home/u/.local/share/tovra/media-store/thumb-cat',
      media_read_file_bytes: () => [137, 80, 78, 71],
      matrix_retry_timeline_message: () => null,
      matrix_download_message_media: ({ request }) => `/home/u/.local/share/tovra/media-store/${(request as { filename?: string }).filename ?? 'x'}`,
      open_media_preview_window: () => null,
      open_local_file: () => null,
      matrix_toggle_timeline_reaction: () => null,
      app_log_frontend: () => null,
    },
  });
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:cat');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
});
afterEach(() => ipc.uninstall());

const timeline = () => screen.getByRole('log');

describe('room page timeline', () => {
  it('draws each kind of message of the snapshot', async () => {
    await renderRooms(path);
    await screen.findByText('hello there', { selector: 'p' });
    expect(screen.getByRole('heading', { name: 'Design' })).toBeInTheDocument();
    const log = timeline();
    expect(within(log).getByText('a notice')).toBeInTheDocument();
    expect(within(log).getByText('Bo waves')).toBeInTheDocument();
    expect(within(log).getByText('Message removed')).toBeInTheDocument();
    expect(within(log).getByText('[unable to decrypt]')).toBeInTheDocument();
    expect(within(log).getByRole('button', { name: 'Go to referenced message' })).toHaveTextContent('Ana');
    expect(within(log).getByRole('button', { name: '👍 @ana:example.org, @bo:example.org' })).toHaveAttribute('aria-pressed', 'true');
    // The first read takes every item the back end holds.
    expect(ipc.callsOf('matrix_get_room_timeline_snapshot')[0]).toEqual({ roomId: kRoom, limit: null });
  });

  it('shows an image from the media store at its scaled size, never from its remote address', async () => {
    await renderRooms(path);
    const image = await screen.findByRole('img', { name: 'cat.png' });
    expect(image).toHaveAttribute('src', 'blob:cat');
    expect(image).toHaveAttribute('width', '320');
    expect(image).toHaveAttribute('height', '80');
    expect(ipc.callsOf('matrix_download_message_thumbnail')).toEqual([{
      request: expect.objectContaining({ roomId: kRoom, mxcUri: 'mxc://example.org/cat', mimetype: 'image/png' }) as unknown,
    }]);
    expect(ipc.callsOf('media_read_file_bytes')[0]).toMatchObject({ path: '/home/u/.local/share/tovra/media-store/thumb-cat' });
    expect(document.querySelector('img[src^="http"], img[src^="mxc"]')).toBeNull();
  });

  it('reads an image the back end has stored already from its file, without another download', async () => {
    const stored = '/home/u/.local/share/tovra/media-store/objects/message-media/cat.png';
    items = [message(3, {
      msgtype: 'm.image', body: 'stored.png',
      content: { kind: 'image', media: { source: stored, mimetype: 'image/png', size: 4 }, width: 320, height: 180 },
    })];
    await renderRooms(path);
    const image = await screen.findByRole('img', { name: 'stored.png' });
    expect(image).toHaveAttribute('src', 'blob:cat');
    expect(ipc.callsOf('matrix_download_message_thumbnail')).toEqual([]);
    expect(ipc.callsOf('media_read_file_bytes')[0]).toMatchObject({ path: stored });
  });

  it('opens an image and a PDF in the preview window, both from the media store under their names', async () => {
    const user = userEvent.setup();
    await renderRooms(path);
    await user.click(await screen.findByRole('button', { name: 'Preview image' }));
    // The image names no file: the body, its name, is what it is stored under.
    await waitFor(() => expect(ipc.callsOf('open_media_preview_window')).toEqual([{ payload: {
      viewerType: 'image', title: 'cat.png', src: `asset://localhost/${encodeURIComponent('/home/u/.local/share/tovra/media-store/cat.png')}`, filePath: '/home/u/.local/share/tovra/media-store/cat.png', mimeType: 'image/png', width: 4000, height: 1000,
    } }]));
    const file = screen.getByRole('button', { name: 'Preview report.pdf' });
    expect(file).toHaveTextContent('15 KB');
    await user.click(file);
    await waitFor(() => expect(ipc.callsOf('open_media_preview_window')[1]).toEqual({ payload: {
      viewerType: 'pdf', title: 'report.pdf', filePath: '/home/u/.local/share/tovra/media-store/report.pdf', mimeType: 'application/pdf', src: '',
    } }));
    expect(ipc.callsOf('open_local_file')).toEqual([]);
    expect(ipc.callsOf('matrix_download_message_media')[1]).toEqual({ request: {
      roomId: kRoom, mxcUri: 'mxc://example.org/report', createdAtMs: expect.any(Number) as number,
      mimetype: 'application/pdf', filename: 'report.pdf', encryptedFile: null,
    } });
  });

  it('retries a failed send and toggles a reaction by keyboard', async () => {
    const user = userEvent.setup();
    await renderRooms(path);
    const retry = await screen.findByRole('button', { name: 'Retry send' });
    retry.focus();
    await user.keyboard('{Enter}');
    expect(ipc.callsOf('matrix_retry_timeline_message')).toEqual([{ roomId: kRoom, itemId: 'txn12' }]);
    screen.getByRole('button', { name: /^👍 / }).focus();
    await user.keyboard(' ');
    expect(ipc.callsOf('matrix_toggle_timeline_reaction')).toEqual([
      { roomId: kRoom, threadRootEventId: null, eventId: '$e11', key: '👍' },
    ]);
  });

  it('shows a new message when the timeline is updated and marks it read', async () => {
    await renderRooms(path);
    await screen.findByText('hello there', { selector: 'p' });
    await waitFor(() => expect(ipc.callsOf('matrix_mark_room_timeline_read')).toEqual([{ roomId: kRoom }]));
    items = [...items, message(14, { body: 'a new answer' })];
    await act(async () => ipc.fire('matrix:timeline-updated', { roomId: kRoom }));
    await screen.findByText('a new answer');
    expect(ipc.callsOf('matrix_get_room_timeline_snapshot').at(-1)).toEqual({ roomId: kRoom, limit: kLiveTail });
    await waitFor(() => expect(ipc.callsOf('matrix_mark_room_timeline_read')).toHaveLength(2));
  });

  it('pages back at once when the room has nothing loaded, then says so when the start is reached', async () => {
    items = [];
    reachedStart = false;
    ipc.handle('matrix_paginate_room_timeline', () => {
      reachedStart = true;
      return null;
    });
    await renderRooms(path);
    await screen.findByText('No messages yet. Say hello.');
    expect(ipc.callsOf('matrix_paginate_room_timeline')).toEqual([{ roomId: kRoom, direction: 'backward', limit: kPageSize }]);
  });

  it('says when earlier messages failed to load and retries on request', async () => {
    const user = userEvent.setup();
    items = [];
    reachedStart = false;
    ipc.handle('matrix_paginate_room_timeline', () => Promise.reject({ code: 'Matrix', message: 'paginate timeline: offline' }));
    await renderRooms(path);
    await screen.findByText('Could not load earlier messages.');
    ipc.handle('matrix_paginate_room_timeline', () => {
      reachedStart = true;
      return null;
    });
    await user.click(screen.getByRole('button', { name: 'Retry loading earlier messages' }));
    await screen.findByText('No messages yet. Say hello.');
    expect(ipc.callsOf('matrix_paginate_room_timeline')).toHaveLength(2);
  });

  it.each([
    ['shows state changes in a room', false],
    ['hides state changes in a service-notification room', true],
  ])('%s', async (_, service) => {
    items = [...items, { kind: 'stateEvent', event: { itemId: 'event:$s', eventId: '$s', originServerTs: 1, sender: '@ana:example.org', body: 'Ana renamed the room' } }];
    ipc.handle('matrix_get_room', () => ({ roomId: kRoom, name: 'Design', membership: 'join', isServiceNotification: service }));
    await renderRooms(path);
    await screen.findByText('hello there', { selector: 'p' });
    await waitFor(() => expect(screen.queryByText('Ana renamed the room') !== null).toBe(!service));
  });

  it.each([
    ['a room', false, 1],
    ['a service-notification room', true, 0],
  ])('draws a message of %s with its sender column: %s gives %i card buttons', async (_, service, cards) => {
    ipc.handle('matrix_get_room', () => ({ roomId: kRoom, name: 'Design', membership: 'join', isServiceNotification: service }));
    await renderRooms(path);
    const text = await screen.findByText('hello there', { selector: 'p' });
    await waitFor(() => expect(text.closest('article')?.querySelectorAll('button[aria-label^="Open the card of"]').length).toBe(cards));
  });

  it.each([
    { language: 'en', joined: 'Carol joined the room', named: 'Ana changed the room name', sealed: '[Encrypted message]' },
    { language: 'zh-CN', joined: 'Carol 加入了房间', named: 'Ana 更改了房间名称', sealed: '[加密消息]' },
  ])('words membership, room changes and quotes of undecryptable messages in the $language tables, with the names opening cards', async ({ language, joined, named, sealed }) => {
    await i18n.changeLanguage(language);
    try {
      items = [...items,
        // As the back end maps an event it cannot decrypt: a message of the type "m.room.encrypted".
        message(10, { msgtype: 'm.room.encrypted', body: '[unable to decrypt]', content: { kind: 'unsupported', fallback: '[unable to decrypt]' },
          replySummary: { eventId: '$e9', sender: '@ana:example.org', body: '[unable to decrypt]', preview: { kind: 'encrypted' } } }),
        { kind: 'stateEvent', event: { itemId: 'event:$j', eventId: '$j', originServerTs: 20, sender: '@carol:example.org', senderDisplayName: 'Carol',
          target: '@carol:example.org', targetDisplayName: 'Carol', change: 'joined', body: 'Carol joined' } },
        { kind: 'stateEvent', event: { itemId: 'event:$n', eventId: '$n', originServerTs: 21, sender: '@ana:example.org', senderDisplayName: 'Ana',
          change: 'roomNameChanged', content: 'Launch', body: 'Room name changed to Launch' } },
        { kind: 'stateEvent', event: { itemId: 'event:$x', eventId: '$x', originServerTs: 22, sender: '@ana:example.org', body: 'Ana did something new' } },
      ];
      await renderRooms(path);
      await screen.findByText('hello there', { selector: 'p' });
      const log = screen.getByRole('log');
      await waitFor(() => expect(within(log).getByText((_, el) => el?.tagName === 'P' && el.textContent === joined)).toBeInTheDocument());
      expect(within(log).getByText((_, el) => el?.tagName === 'P' && el.textContent === named)).toBeInTheDocument();
      expect(within(log).getByText('Ana did something new')).toBeInTheDocument();
      expect(within(log).queryByText('Carol joined')).toBeNull();
      // The rows show the back end's fallback text, as for any message of a kind the view does not draw.
      expect(within(log).getAllByText((_, el) => el?.tagName === 'P' && el.textContent === '[unable to decrypt]')).toHaveLength(2);
      // The quote of one reads as the room list's preview of it, in the language's words.
      expect(within(log).getAllByText((_, el) => el?.tagName === 'SPAN' && el.textContent === sealed)).toHaveLength(1);
      const carol = within(log).getByText('Carol', { selector: 'span' }).closest('button');
      expect(carol).not.toBeNull();
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('shows the room name in the header, without its topic or an encryption mark', async () => {
    ipc.handle('matrix_get_room', () => ({ roomId: kRoom, name: 'Design', topic: '  Weekly design review  ', isEncrypted: true, membership: 'join' }));
    await renderRooms(path);
    const heading = await screen.findByRole('heading', { name: 'Design' });
    const header = heading.closest('header') as HTMLElement;
    expect(within(header).queryByText('Weekly design review')).toBeNull();
    expect(within(header).queryByRole('img', { name: 'End-to-end encrypted' })).toBeNull();
  });

  it.each([
    { case: 'named by its entry in the room list', listed: [{ roomId: kRoom, name: 'Design', membership: 'join' }], heading: 'Design' },
    { case: 'without a heading when the room list does not know it', listed: [{ roomId: '!other:example.org', name: 'Other', membership: 'join' }], heading: null },
  ])('shows the room $case while the room itself loads', async ({ listed, heading }) => {
    ipc.handle('matrix_list_rooms', () => ({ rooms: listed, ready: true, roomListReady: true }));
    ipc.handle('matrix_get_room', () => new Promise(() => {}));
    await renderRooms(path);
    await screen.findByRole('button', { name: 'Search messages' });
    await waitFor(() => expect(ipc.callsOf('matrix_get_room').length).toBeGreaterThan(0));
    const header = document.querySelector('header');
    expect(header?.querySelector('h2')?.textContent ?? null).toBe(heading);
  });

  it.each([
    { case: 'closes when the ready list shows the room left', membership: 'leave', ready: true, closes: true },
    { case: 'closes when the ready list shows the room banned', membership: 'ban', ready: true, closes: true },
    { case: 'stays while the list is not ready yet', membership: 'leave', ready: false, closes: false },
    { case: 'stays when the ready list shows an invitation', membership: 'invite', ready: true, closes: false },
  ])('a room its own query still loads $case', async ({ membership, ready, closes }) => {
    ipc.handle('matrix_list_rooms', () => ({ rooms: [{ roomId: kRoom, name: 'Design', membership }], ready, roomListReady: ready }));
    ipc.handle('matrix_get_room', () => new Promise(() => {}));
    const { router } = await renderRooms(path);
    await waitFor(() => expect(ipc.callsOf('matrix_list_rooms').length).toBeGreaterThan(0));
    await screen.findByRole('button', { name: 'Search messages' });
    if (closes) await waitFor(() => expect(router.state.location.pathname).toBe('/rooms'));
    else expect(router.state.location.pathname).toBe(path);
  });

  it.each([
    { case: 'closes once the asks are used up while the list still lacks it', listedAfter: Infinity, stays: false },
    { case: 'stays once the list has it', listedAfter: 3, stays: true },
  ])('a room the ready list lacks is asked for again and $case', async ({ listedAfter, stays }) => {
    let asked = 0;
    ipc.handle('matrix_get_room', () => {
      asked += 1;
      return { roomId: kRoom, name: 'Design', membership: 'join' };
    });
    ipc.handle('matrix_list_rooms', () => ({
      rooms: asked > listedAfter ? [{ roomId: kRoom, name: 'Design', membership: 'join' }] : [], ready: true, roomListReady: true,
    }));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { router } = await renderRooms(path);
      await waitFor(() => expect(asked).toBeGreaterThan(0));
      expect(router.state.location.pathname).toBe(path);
      for (let i = 0; i <= kUnknownRoomAsks + 1; i++) {
        await act(() => vi.advanceTimersByTimeAsync(kUnknownRoomAskMs));
        if (asked > listedAfter) await act(async () => ipc.fire('matrix:rooms-updated', { roomIds: [kRoom] }));
      }
      await waitFor(() => expect(router.state.location.pathname).toBe(stays ? path : '/rooms'));
      if (!stays) expect(asked).toBeGreaterThan(kUnknownRoomAsks);
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves a room that the user no longer belongs to at once', async () => {
    ipc.handle('matrix_get_room', () => ({ roomId: kRoom, name: 'Design', membership: 'leave' }));
    const { router } = await renderRooms(path);
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms'));
  });

  it.each([
    { case: 'stays once the account knows it', knownAfter: 3, stays: true, failing: false },
    { case: 'closes when the account never knows it', knownAfter: Infinity, stays: false, failing: false },
    { case: 'closes when it never comes while syncs fail on a full store', knownAfter: Infinity, stays: false, failing: true },
  ])('asks again for a room the account does not know of yet, and $case', async ({ knownAfter, stays, failing }) => {
    let asked = 0;
    ipc.handle('matrix_get_room', () => (++asked > knownAfter ? { roomId: kRoom, name: 'Design', membership: 'join' } : null));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { router } = await renderRooms(path);
      if (failing) {
        await act(async () => ipc.fire('matrix:sync-state', { status: 'error', error: 'database or disk is full', code: 'DiskFull' }));
      }
      await waitFor(() => expect(asked).toBeGreaterThan(0));
      expect(router.state.location.pathname).toBe(path);
      for (let i = 0; i <= kUnknownRoomAsks + 1; i++) await act(() => vi.advanceTimersByTimeAsync(kUnknownRoomAskMs));
      await waitFor(() => expect(router.state.location.pathname).toBe(stays ? path : '/rooms'));
      // Asked again until it was known, or as many times as it may be before the page closes.
      if (stays) expect(screen.getAllByText('Design').length).toBeGreaterThan(0);
      else expect(asked).toBeGreaterThan(kUnknownRoomAsks);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('room page threads', () => {
  it('opens a room again with the thread it was left with, and not after the thread was closed', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, null);
    ipc.handle('matrix_get_thread_timeline_snapshot', () => snapshot([], { hasReachedStart: true }));
    ipc.handle('matrix_mark_thread_timeline_read', () => true);
    const threadPath = `${path}/thread/${encodeURIComponent('$root')}`;
    const { router } = await renderRooms(threadPath);
    await screen.findByRole('button', { name: 'Close thread' });
    await act(() => router.navigate('/rooms'));
    await act(() => router.navigate(path));
    await waitFor(() => expect(router.state.location.pathname).toBe(threadPath));
    await userEvent.click(await screen.findByRole('button', { name: 'Close thread' }));
    await waitFor(() => expect(router.state.location.pathname).toBe(path));
    await act(() => router.navigate('/rooms'));
    await act(() => router.navigate(path));
    await screen.findByText('hello there', { selector: 'p' });
    expect(router.state.location.pathname).toBe(path);
    expect(screen.queryByRole('button', { name: 'Close thread' })).toBeNull();
  });

  it('puts the restored thread in the address with the same query and the thread as the entry thread', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, '$root');
    ipc.handle('matrix_get_thread_timeline_snapshot', () => snapshot([], { hasReachedStart: true }));
    ipc.handle('matrix_mark_thread_timeline_read', () => true);
    const { router } = await renderRooms(`${path}?source=search`);
    await waitFor(() => expect(router.state.location.pathname).toBe(`${path}/thread/${encodeURIComponent('$root')}`));
    expect(router.state.location.search).toBe('?source=search');
    expect(router.state.location.state).toEqual({ entryThreadRootEventId: '$root' });
    expect(router.state.historyAction).toBe('REPLACE');
    roomPaneStates().setThreadRootEventId(kRoom, null);
  });
});
