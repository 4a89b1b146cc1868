import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimelineItem } from '../../../api/room-types';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { renderRooms } from '../testing/render-rooms';
import { stubViewport } from '../../../testing/viewport';
import { kBase, kDesignRoomHandlers, kRoom, message, snapshot } from '../testing/timeline-fixtures';
import type { SearchResult } from './search-model';
import { useState } from 'react';
import { MessageSearchPanel } from './message-search-panel';
import { renderRoutes } from '../../../testing/render-routes';

let ipc: IpcDouble;
const path = `/rooms/${encodeURIComponent(kRoom)}`;
const hit = (n: number, body: string): SearchResult => ({
  eventId: `$old${n}`, sender: '@bo:example.org', senderDisplayName: 'Bo', originServerTs: kBase - n * 86_400_000, body,
});
const focused = (focusId: number, target: string, items: TimelineItem[]) => ({
  focusId, roomId: kRoom, targetEventId: target, threadRootEventId: null, items,
  pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null, isForwardPaginating: false, hasReachedEnd: false, forwardPaginationError: null },
  latestLiveEventId: null, bridgeState: 'seeking', bridgeError: null,
});

beforeEach(() => {
  stubViewport();
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => {
    fn(0);
    return 0;
  });
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_get_room_timeline_snapshot: () => snapshot([message(1, { body: 'live one' }), message(2, { body: 'live two' })]),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => [
        { userId: '@bo:example.org', displayName: 'Bo', membership: 'join' },
        { userId: '@cy:example.org', displayName: 'Cy', membership: 'leave' },
        { userId: '@al:example.org', displayName: 'Al', membership: 'join' },
      ],
      matrix_search_room_messages: ({ request }) => {
        const r = request as { cursor: string | null };
        return r.cursor
          ? { results: [hit(2, 'the plan, again'), hit(3, 'Plan B')], nextCursor: null, serverSearchUnavailable: false }
          : { results: [hit(1, 'Our launch PLAN'), hit(2, 'the plan, again')], nextCursor: 'c1', serverSearchUnavailable: false };
      },
      matrix_create_focused_timeline: ({ targetEventId }) =>
        focused(7, targetEventId as string, [message(90, { eventId: targetEventId as string, body: 'Our launch PLAN' }), message(91, { body: 'after it' })]),
      matrix_paginate_focused_timeline: () => null,
      matrix_close_focused_timeline: () => null,
    },
  });
});
afterEach(() => ipc.uninstall());

// Ceilings for a loaded machine (the whole suite runs in parallel), not timings the tests rely on.
const kStart = { timeout: 5000 };

const openSearch = async () => {
  await userEvent.click(await screen.findByRole('button', { name: 'Search messages' }, kStart));
  return screen.getByRole('dialog', { name: 'Search messages' });
};
const search = async (panel: HTMLElement, text: string) => {
  const field = within(panel).getByRole('searchbox');
  await userEvent.type(field, `${text}{Enter}`);
};

describe('message search', { timeout: 20_000 }, () => {
  it('shows hits with their sender and the match marked, and pages on without repeats', async () => {
    await renderRooms(path);
    const panel = await openSearch();
    // The field has the focus at once: typing goes into it.
    expect(within(panel).getByRole('searchbox')).toHaveFocus();
    await userEvent.keyboard('plan{Enter}');
    const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    expect(within(results).getAllByRole('listitem')).toHaveLength(2);
    expect(within(results).getAllByText('Bo')).toHaveLength(2);
    expect(within(results).getByText('PLAN', { selector: 'mark' })).toBeInTheDocument();
    expect(ipc.callsOf('matrix_search_room_messages')[0]).toEqual({
      request: { roomId: kRoom, query: 'plan', cursor: null, limit: 20, msgtype: 'm.text', sender: null, after: null, before: null },
    });
    await userEvent.click(within(panel).getByRole('button', { name: 'Load more' }));
    await waitFor(() => expect(within(results).getAllByRole('listitem')).toHaveLength(3));
    expect(within(panel).queryByRole('button', { name: 'Load more' })).not.toBeInTheDocument();
  });

  it('searches again at once when a filter changes, with joined members only', async () => {
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    await userEvent.click(within(panel).getByRole('tab', { name: 'Files' }));
    await waitFor(() => expect(ipc.callsOf('matrix_search_room_messages').at(-1)).toMatchObject({ request: { msgtype: 'm.file' } }), kStart);
    const member = within(panel).getByRole('button', { name: 'Member' });
    await userEvent.click(member);
    // A ceiling for a loaded machine, not a timing the test relies on.
    const items = () => within(panel).getAllByRole('menuitemradio').map((o) => [o.textContent, o.getAttribute('aria-checked')]);
    await waitFor(() => expect(items()).toEqual([['Anyone', 'true'], ['Al', 'false'], ['Bo', 'false']]), kStart);
    await userEvent.click(within(panel).getByRole('menuitemradio', { name: 'Bo' }));
    await waitFor(() => expect(ipc.callsOf('matrix_search_room_messages').at(-1)).toMatchObject({ request: { sender: '@bo:example.org', msgtype: 'm.file' } }), kStart);
    expect(within(panel).queryByRole('menu')).not.toBeInTheDocument();
    const asked = ipc.callsOf('matrix_get_room_members').length;
    const chosen = within(panel).getByRole('button', { name: 'Member: Bo' });
    expect(chosen).toHaveTextContent('Bo');
    await userEvent.click(chosen);
    expect(items()).toEqual([['Anyone', 'false'], ['Al', 'false'], ['Bo', 'true']]);
    expect(within(panel).getByRole('menuitemradio', { name: 'Bo' }).querySelector('svg')).not.toBeNull();
    // Loaded once per opening of the panel.
    expect(ipc.callsOf('matrix_get_room_members')).toHaveLength(asked);
  });

  it('names a sender or member without a display name by the whole user id, and sorts members so', async () => {
    ipc.handle('matrix_search_room_messages', () => ({
      results: [{ ...hit(1, 'Our launch PLAN'), sender: '@zed:example.org', senderDisplayName: null }, { ...hit(2, 'the plan, again'), senderDisplayName: ' ' }],
      nextCursor: null, serverSearchUnavailable: false,
    }));
    ipc.handle('matrix_get_room_members', () => [
      { userId: '@bo:example.org', displayName: 'Bo', membership: 'join' },
      { userId: '@zed:example.org', displayName: null, membership: 'join' },
      { userId: '@al:other.org', displayName: '', membership: 'join' },
    ]);
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    expect(within(results).getByText('@zed:example.org')).toBeInTheDocument();
    expect(within(results).getByText('@bo:example.org')).toBeInTheDocument();
    await userEvent.click(within(panel).getByRole('button', { name: 'Member' }));
    const items = () => within(panel).getAllByRole('menuitemradio').map((o) => o.textContent);
    await waitFor(() => expect(items()).toEqual(['Anyone', '@al:other.org', '@zed:example.org', 'Bo']), kStart);
    await userEvent.click(within(panel).getByRole('menuitemradio', { name: '@zed:example.org' }));
    expect(await within(panel).findByRole('button', { name: 'Member: @zed:example.org' })).toHaveTextContent('@zed:example.org');
  });

  it('asks for the members again on the next opening when they could not be loaded', async () => {
    let fail = true;
    ipc.handle('matrix_get_room_members', () => {
      if (fail) throw new Error('offline');
      return [{ userId: '@al:example.org', displayName: 'Al', membership: 'join' }];
    });
    await renderRooms(path);
    const panel = await openSearch();
    const member = within(panel).getByRole('button', { name: 'Member' });
    await userEvent.click(member);
    await waitFor(() => expect(ipc.callsOf('matrix_get_room_members').length).toBeGreaterThan(0), kStart);
    await waitFor(() => expect(within(panel).queryByRole('status')).toBeNull(), kStart);
    expect(within(panel).getAllByRole('menuitemradio').map((o) => o.textContent)).toEqual(['Anyone']);
    await userEvent.click(member);
    fail = false;
    await userEvent.click(member);
    await waitFor(() => expect(within(panel).getAllByRole('menuitemradio').map((o) => o.textContent)).toEqual(['Anyone', 'Al']), kStart);
  });

  it('starts over for a new room: its members are asked for only when its member filter opens', async () => {
    function TwoRooms() {
      const [roomId, setRoomId] = useState('!a:x');
      return (
        <>
          <button type="button" onClick={() => setRoomId('!b:x')}>other room</button>
          <MessageSearchPanel roomId={roomId} onClose={() => {}} onLocate={() => {}} />
        </>
      );
    }
    renderRoutes([{ path: '/', element: <TwoRooms /> }], '/');
    const panel = await screen.findByRole('dialog', { name: 'Search messages' });
    await userEvent.click(within(panel).getByRole('button', { name: 'Member' }));
    await waitFor(() => expect(ipc.callsOf('matrix_get_room_members')).toEqual([{ roomId: '!a:x' }]), kStart);
    await userEvent.click(within(panel).getByRole('button', { name: 'Member' }));
    fireEvent.click(screen.getByText('other room'));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(ipc.callsOf('matrix_get_room_members')).toEqual([{ roomId: '!a:x' }]);
    await userEvent.click(within(panel).getByRole('button', { name: 'Member' }));
    await waitFor(() => expect(ipc.callsOf('matrix_get_room_members')).toEqual([{ roomId: '!a:x' }, { roomId: '!b:x' }]), kStart);
  });

  it('drops the search typing had scheduled once one starts by hand, so a filter changed at once stays', async () => {
    await renderRooms(path);
    const panel = await openSearch();
    const field = within(panel).getByRole('searchbox');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      fireEvent.change(field, { target: { value: 'plan' } });
      fireEvent.keyDown(field, { key: 'Enter' });
      fireEvent.click(within(panel).getByRole('tab', { name: 'Files' }));
      // Well past the pause after typing: nothing more is asked, least of all with the filters of before.
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(ipc.callsOf('matrix_search_room_messages').map((c) => (c.request as { msgtype: string }).msgtype)).toEqual(['m.text', 'm.file']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('tells an encrypted room from one without matches', async () => {
    ipc.handle('matrix_search_room_messages', () => ({ results: [], nextCursor: null, serverSearchUnavailable: true }));
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    expect(await within(panel).findByText('Server search is unavailable for encrypted rooms.')).toBeInTheDocument();
    expect(within(panel).queryByText('No matching messages')).not.toBeInTheDocument();
    ipc.handle('matrix_search_room_messages', () => ({ results: [], nextCursor: null, serverSearchUnavailable: false }));
    await search(panel, 's');
    expect(await within(panel).findByText('No matching messages')).toBeInTheDocument();
  });

  it('starts over once when the cursor has expired', async () => {
    let first = 0;
    ipc.handle('matrix_search_room_messages', ({ request }) => {
      if ((request as { cursor: string | null }).cursor) return Promise.reject({ code: 'MessageSearchCursorInvalid' });
      first++;
      return { results: [hit(1, 'Our launch PLAN')], nextCursor: 'c1', serverSearchUnavailable: false };
    });
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    await userEvent.click(await within(panel).findByRole('button', { name: 'Load more' }));
    await waitFor(() => expect(first).toBe(2));
    expect(within(panel).queryByRole('alert')).not.toBeInTheDocument();
    expect(await within(panel).findByRole('list', { name: 'Search results' })).toBeInTheDocument();
  });

  it('drops the answer of a search still running when the panel closes', async () => {
    let answer: (value: unknown) => void = () => {};
    ipc.handle('matrix_search_room_messages', () => new Promise((resolve) => (answer = resolve)));
    await renderRooms(path);
    let panel = await openSearch();
    await search(panel, 'plan');
    expect(within(panel).getByRole('status')).toHaveTextContent('Searching...');
    await userEvent.keyboard('{Escape}');
    await act(async () => answer({ results: [hit(1, 'late')], nextCursor: null, serverSearchUnavailable: false }));
    panel = await openSearch();
    expect(within(panel).queryByText('late')).not.toBeInTheDocument();
  });

  it('jumps to a hit by "Go to chat location" in a focused timeline and returns to the live one', async () => {
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    await userEvent.click(within(within(results).getAllByRole('listitem')[0]).getByRole('button', { name: 'Go to chat location' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    await waitFor(() => expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(1));
    expect(ipc.callsOf('matrix_create_focused_timeline')[0]).toMatchObject({ roomId: kRoom, targetEventId: '$old1' });
    const hitRow = await screen.findByText('after it', {}, kStart);
    expect(hitRow).toBeInTheDocument();
    expect(document.querySelector('[data-event-id="$old1"]')?.className).toMatch(/highlighted/);
    // Back on the live timeline, it shows its newest messages.
    const scrolls = vi.fn();
    const scrollTo = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTo');
    Object.defineProperty(Element.prototype, 'scrollTo', { configurable: true, writable: true, value: scrolls });
    try {
      // The timeline's own jump to the latest messages leads back; there is no second button for it.
      expect(screen.queryByRole('button', { name: 'Back to the latest messages' })).not.toBeInTheDocument();
      await userEvent.click(screen.getByRole('button', { name: 'Jump to latest' }));
      await waitFor(() => expect(scrolls).toHaveBeenCalledWith(expect.objectContaining({ behavior: 'smooth' })));
    } finally {
      if (scrollTo) Object.defineProperty(Element.prototype, 'scrollTo', scrollTo);
      else delete (Element.prototype as { scrollTo?: unknown }).scrollTo;
    }
    expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([{ roomId: kRoom, focusId: 7 }]);
    expect(screen.queryByText('after it')).not.toBeInTheDocument();
    expect(screen.getByText('live two')).toBeVisible();
  });

  it('reads the focus again once it is open and when the room\'s timeline changes, joining what came live', async () => {
    let joined = false;
    ipc.handle('matrix_get_focused_timeline_snapshot', ({ focusId }) => ({
      ...focused(focusId as number, '$old1', [message(90, { eventId: '$old1', body: 'Our launch PLAN' }), message(91, { body: 'after it' }),
        ...(joined ? [message(92, { body: 'just arrived' })] : [])]),
      bridgeState: joined ? 'bridged' : 'unavailable', bridgeError: joined ? null : 'the live timeline could not start',
    }));
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    await userEvent.click(within(within(results).getAllByRole('listitem')[0]).getByRole('button', { name: 'Go to chat location' }));
    await screen.findByText('after it', {}, kStart);
    await waitFor(() => expect(ipc.callsOf('matrix_get_focused_timeline_snapshot')).toEqual([{ roomId: kRoom, focusId: 7 }]));
    expect(await screen.findByText('the live timeline could not start')).toBeInTheDocument();
    joined = true;
    await act(async () => ipc.fire('matrix:timeline-updated', { roomId: kRoom }));
    expect(await screen.findByText('just arrived', {}, kStart)).toBeInTheDocument();
    expect(ipc.callsOf('matrix_get_focused_timeline_snapshot').length).toBeGreaterThanOrEqual(2);
  });

  it('jumps to the message another window names in the open room, in place, instead of scrolling to the end', async () => {
    const { router } = await renderRooms(path);
    await screen.findByText('live two', {}, kStart);
    const key = router.state.location.key;
    await act(async () => ipc.fire('app:task-thread-selected', { roomId: kRoom, eventId: '$e2' }));
    await waitFor(() => expect(document.querySelector('[data-event-id="$e2"]')?.className).toMatch(/highlighted/));
    expect(router.state.location.key).toBe(key);
    await act(async () => ipc.fire('app:task-thread-selected', { roomId: kRoom, eventId: '$old1' }));
    await waitFor(() => expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(1));
    expect(ipc.callsOf('matrix_create_focused_timeline')[0]).toMatchObject({ roomId: kRoom, targetEventId: '$old1' });
    expect(await screen.findByText('after it', {}, kStart)).toBeInTheDocument();
  });

  it('jumps within the live timeline when it holds the message, and closes an overtaken focus on arrival', async () => {
    await renderRooms(path);
    ipc.handle('matrix_search_room_messages', () => ({
      results: [{ ...hit(1, 'live two'), eventId: '$e2' }], nextCursor: null, serverSearchUnavailable: false,
    }));
    let panel = await openSearch();
    await search(panel, 'live');
    await userEvent.click(await within(panel).findByRole('button', { name: 'Go to chat location' }));
    await waitFor(() => expect(document.querySelector('[data-event-id="$e2"]')?.className).toMatch(/highlighted/));
    expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(0);

    // Two quick jumps: the first answer comes after the second request and is closed.
    const answers: ((v: unknown) => void)[] = [];
    ipc.handle('matrix_create_focused_timeline', ({ targetEventId }) =>
      new Promise((resolve) => {
        const focusId = 10 + answers.length;
        answers.push(() => resolve(focused(focusId, targetEventId as string, [message(95, { eventId: targetEventId as string })])));
      }));
    ipc.handle('matrix_search_room_messages', () => ({ results: [hit(1, 'one'), hit(2, 'two')], nextCursor: null, serverSearchUnavailable: false }));
    panel = await openSearch();
    await search(panel, 'x');
    await userEvent.click((await within(panel).findAllByRole('button', { name: 'Go to chat location' }))[0]);
    panel = await openSearch();
    await search(panel, 'x');
    await userEvent.click((await within(panel).findAllByRole('button', { name: 'Go to chat location' }))[1]);
    await waitFor(() => expect(answers).toHaveLength(2));
    const [firstAnswer, secondAnswer] = answers;
    await act(async () => secondAnswer(null));
    await act(async () => firstAnswer(null));
    await waitFor(() => expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([{ roomId: kRoom, focusId: 10 }]));
    expect(ipc.callsOf('matrix_create_focused_timeline').map((c) => c.targetEventId)).toEqual(['$old1', '$old2']);
  });
  it('a jump to a message of the main timeline closes the open thread only when the section is narrow', async () => {
    ipc.handle('matrix_get_thread_timeline_snapshot', () => snapshot([message(50, { eventId: '$root', body: 'the root' })], { hasReachedStart: true }));
    ipc.handle('matrix_mark_thread_timeline_read', () => true);
    const threadPath = `${path}/thread/${encodeURIComponent('$root')}`;
    for (const [width, threadStays] of [[1200, true], [800, false]] as const) {
      vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(width);
      const { router, unlisten } = await renderRooms(threadPath);
      // Opening the search from the main pane's header brings that pane forward; in a narrow
      // window the thread then lies under it.
      await screen.findByRole('button', { name: 'Close thread', hidden: true }, kStart);
      const panel = await openSearch();
      await search(panel, 'plan');
      await userEvent.click((await within(panel).findAllByRole('button', { name: 'Go to chat location' }, kStart))[0]);
      expect(await screen.findByText('after it', {}, kStart)).toBeInTheDocument();
      await waitFor(() => expect(router.state.location.pathname).toBe(threadStays ? threadPath : path));
      await waitFor(() => expect(screen.queryByRole('button', { name: 'Close thread', hidden: true }) !== null).toBe(threadStays));
      expect(screen.getByText('after it')).toBeInTheDocument();
      unlisten();
      cleanup();
    }
  });
});

describe('media and mentions in the hits', { timeout: 20_000 }, () => {
  const mediaHit = (n: number, over: Partial<SearchResult>): SearchResult => ({ ...hit(n, 'x'), media: { url: `mxc://example.org/m${n}`, size: 2048 }, ...over });

  it('shows mentions as plain names, beside the sender\'s picture', async () => {
    ipc.handle('matrix_search_room_messages', () => ({
      results: [{ ...hit(1, 'plan with [@Ana Li](@ana) and [@Everyone](@room)'), senderAvatarUrl: '/media/avatars/bo.png' }], nextCursor: null, serverSearchUnavailable: false,
    }));
    ipc.handle('media_read_file_bytes', () => [137, 80, 78, 71]);
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    expect(within(results).getByRole('listitem')).toHaveTextContent('plan with @Ana Li and @Everyone');
    expect(within(results).getByText('plan', { selector: 'mark' })).toBeInTheDocument();
    await waitFor(() => expect(ipc.callsOf('media_read_file_bytes')[0]).toMatchObject({ path: '/media/avatars/bo.png' }));
    await waitFor(() => expect(within(results).getByRole('listitem').querySelector('img')).not.toBeNull());
  });

  it('the arrow keys and Enter in the list neither move between hits nor jump', async () => {
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    expect(within(results).getAllByRole('listitem').map((row) => row.getAttribute('tabindex'))).toEqual([null, null]);
    await userEvent.keyboard('{ArrowDown}{Enter}');
    expect(screen.getByRole('dialog', { name: 'Search messages' })).toBeInTheDocument();
    expect(ipc.callsOf('matrix_create_focused_timeline')).toEqual([]);
  });

  it.each([
    ['image', 'm.image', 'holiday [@Ana Li](@ana) plan.png'],
    ['video', 'm.video', 'the plan clip'],
    ['file', 'm.file', 'plan notes'],
  ] as const)('an %s hit without media shows its body with the match marked', async (_kind, msgtype, body) => {
    ipc.handle('matrix_search_room_messages', () => ({
      results: [{ ...hit(1, body), msgtype, filename: 'named.bin' }], nextCursor: null, serverSearchUnavailable: false,
    }));
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    const row = within(results).getByRole('listitem');
    expect(within(row).getByText('plan', { selector: 'mark' })).toBeInTheDocument();
    expect(row).toHaveTextContent(body.replace('[@Ana Li](@ana)', '@Ana Li'));
    expect(row).not.toHaveTextContent('named.bin');
    expect(row).not.toHaveTextContent(/Images|Videos/);
    expect(row.querySelector('svg')).toBeNull();
  });

  it('a file hit shows its kind and size, and a click opens it in its viewer', async () => {
    ipc.handle('matrix_search_room_messages', () => ({
      results: [mediaHit(1, { msgtype: 'm.file', filename: 'report.pdf', mimetype: 'application/pdf' })], nextCursor: null, serverSearchUnavailable: false,
    }));
    ipc.handle('matrix_download_message_media', () => '/media/report.pdf');
    ipc.handle('open_media_preview_window', () => null);
    await renderRooms(path);
    const panel = await openSearch();
    await userEvent.click(within(panel).getByRole('tab', { name: 'Files' }));
    const file = await within(panel).findByRole('button', { name: 'report.pdf' }, kStart);
    expect(file).toHaveTextContent('2.0 KB');
    expect(file.querySelector('[data-kind]')?.getAttribute('data-kind')).toBe('text');
    await userEvent.click(file);
    await waitFor(() => expect(ipc.callsOf('open_media_preview_window')).toHaveLength(1));
    expect(ipc.callsOf('open_media_preview_window')[0]).toMatchObject({ payload: { viewerType: 'pdf', filePath: '/media/report.pdf', title: 'report.pdf' } });
  });

  it('an image hit opens the full image; while it downloads more clicks do nothing, and a failure says so', async () => {
    let finish: (v: unknown) => void = () => {};
    ipc.handle('matrix_search_room_messages', () => ({
      results: [mediaHit(1, { msgtype: 'm.image', body: 'pic.png', mimetype: 'image/png', media: { url: 'mxc://example.org/p1', width: 100, height: 50 } })],
      nextCursor: null, serverSearchUnavailable: false,
    }));
    ipc.handle('matrix_resolve_cached_search_media', () => [null]);
    ipc.handle('matrix_download_message_thumbnail', () => new Promise(() => {}));
    ipc.handle('matrix_download_message_media', () => new Promise((resolve, reject) => (finish = (v) => (v instanceof Error ? reject(v) : resolve(v)))));
    ipc.handle('open_media_preview_window', () => null);
    await renderRooms(path);
    const panel = await openSearch();
    await userEvent.click(within(panel).getByRole('tab', { name: 'Images' }));
    const image = await within(panel).findByRole('button', { name: 'pic.png' }, kStart);
    await userEvent.click(image);
    expect(image).toHaveAttribute('aria-busy', 'true');
    await userEvent.click(image);
    expect(ipc.callsOf('matrix_download_message_media')).toHaveLength(1);
    await act(async () => finish('/media/pic.png'));
    await waitFor(() => expect(ipc.callsOf('open_media_preview_window')[0]).toMatchObject({ payload: { viewerType: 'image', filePath: '/media/pic.png' } }));
    await waitFor(() => expect(image).toHaveAttribute('aria-busy', 'false'));
    await userEvent.click(image);
    await act(async () => finish(new Error('offline')));
    expect(await within(panel).findByRole('alert')).toHaveTextContent('Download failed');
  });
});

describe('the date filter', { timeout: 20_000 }, () => {
  // The calendar opens on the current month: the clock starts in the fixtures' month, and runs.
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date(2026, 11, 20, 12), toFake: ['Date'], shouldAdvanceTime: true });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('two clicks in the calendar search that range at once; a single day searches that day; Clear searches without dates', async () => {
    const day = (d: number) => new Date(2026, 11, d).getTime();
    await renderRooms(path);
    const panel = await openSearch();
    await search(panel, 'plan');
    await within(panel).findByRole('list', { name: 'Search results' }, kStart);
    await userEvent.click(within(panel).getByRole('button', { name: 'Date' }));
    const calendar = within(panel).getByRole('dialog', { name: 'Date' });
    expect(within(calendar).getByText('Select a date range')).toBeInTheDocument();
    // Show December 2026 as the later month.
    for (let i = 0; i < 24 && !within(calendar).queryByRole('table', { name: 'December 2026' }); i++) {
      const go = within(calendar).queryByRole('table', { name: /2027|2028/ }) ? 'Previous' : 'Next';
      await userEvent.click(within(calendar).getByRole('button', { name: go }));
    }
    const december = within(calendar).getByRole('table', { name: 'December 2026' });
    await userEvent.click(within(december).getByRole('button', { name: 'December 5, 2026' }));
    await waitFor(() => expect(ipc.callsOf('matrix_search_room_messages').at(-1)).toMatchObject({ request: { after: day(5), before: day(6) } }));
    await userEvent.click(within(december).getByRole('button', { name: 'December 9, 2026' }));
    await waitFor(() => expect(ipc.callsOf('matrix_search_room_messages').at(-1)).toMatchObject({ request: { query: 'plan', after: day(5), before: day(10) } }));
    expect(within(panel).getByRole('button', { name: 'Date: Dec 5 – Dec 9' })).toBeInTheDocument();
    // Escape closes the calendar alone.
    await userEvent.keyboard('{Escape}');
    expect(within(panel).queryByRole('dialog', { name: 'Date' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Search messages' })).toBeInTheDocument();
    await userEvent.click(within(panel).getByRole('button', { name: 'Date: Dec 5 – Dec 9' }));
    await userEvent.click(within(panel).getByRole('button', { name: 'Clear' }));
    await waitFor(() => expect(ipc.callsOf('matrix_search_room_messages').at(-1)).toMatchObject({ request: { after: null, before: null } }));
    await userEvent.click(within(panel).getByRole('button', { name: 'Done' }));
    expect(within(panel).getByRole('button', { name: 'Date' })).toBeInTheDocument();
  });
});
