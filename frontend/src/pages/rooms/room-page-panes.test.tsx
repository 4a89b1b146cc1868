// The room page's panes around a jump, a send and a fork: a focused timeline closes when its pane
// sends, a jump to a thread's root gives a maximised thread its place back, and a fork chosen in
// the thread is written in the main composer, with the main pane in front.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { RouteObject } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimelineItem } from '../../api/room-types';
import { installEventBridge } from '../../data/event-bridge';
import { createPageQueryClient } from '../../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { stubViewport } from '../../testing/viewport';
import { ChatRoomPage } from './chat-room-page';
import './composer/editable-dom';
import { roomPaneStates } from './room-pane-state-store';
import { RoomsPage } from './rooms-page';
import { InMainLayout } from './testing/render-rooms';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const routes: RouteObject[] = [{ path: '/rooms', element: <InMainLayout><RoomsPage /></InMainLayout>, children: [
  { path: ':roomId', element: <ChatRoomPage /> },
  { path: ':roomId/thread/:threadRootEventId', element: <ChatRoomPage /> },
] }];
const kStart = { timeout: 5000 };
const summary = {
  roomId: kRoom, threadRootEventId: '$e3', topic: 'Notes', rootBody: 'notes', rootSender: '@bob:example.org', replyCount: 1,
  latestSender: '@carol:example.org', latestSenderDisplayName: 'Carol', latestBody: 'read them', unreadCount: 0,
};
const focused = (focusId: number, target: string, items: TimelineItem[]) => ({
  focusId, roomId: kRoom, targetEventId: target, threadRootEventId: null, items,
  pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null, isForwardPaginating: false, hasReachedEnd: false, forwardPaginationError: null },
  latestLiveEventId: null, bridgeState: 'seeking', bridgeError: null,
});

let ipc: IpcDouble;
beforeEach(() => {
  localStorage.clear();
  stubViewport();
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => {
    fn(0);
    return 0;
  });
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      // Signed in, so that the composers keep drafts.
      matrix_get_login_state: () => ({ state: 'loggedIn', hasSession: true, userId: '@ana:example.org' }),
      matrix_get_room_timeline_snapshot: () => snapshot([
        message(1, { body: 'live one' }),
        message(3, { sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false, body: 'notes', threadSummary: summary }),
      ]),
      matrix_get_thread_timeline_snapshot: () => snapshot([
        message(3, { body: 'notes' }),
        message(8, { sender: '@agent:example.org', senderDisplayName: 'Agent', isOwn: false, body: 'agent answer',
          agentSession: { provider: 'coding-agent', conversationId: 'c1' } }),
      ], { hasReachedStart: true }),
      matrix_get_room_threads: () => ({ threads: [{ ...summary, latestTs: Date.now(), currentUserParticipated: true }], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_paginate_thread_timeline: () => null,
      matrix_mark_thread_timeline_read: () => true,
      matrix_search_room_messages: () => ({
        results: [
          { eventId: '$old1', sender: '@bo:example.org', senderDisplayName: 'Bo', originServerTs: 1, body: 'old plan' },
        ],
        nextCursor: null, serverSearchUnavailable: false,
      }),
      matrix_create_focused_timeline: ({ targetEventId }) =>
        focused(7, targetEventId as string, [message(90, { eventId: targetEventId as string, body: 'old plan' }), message(91, { body: 'after it' })]),
      matrix_paginate_focused_timeline: () => null,
      matrix_close_focused_timeline: () => null,
      matrix_send_text_message: () => 'event:$sent',
    },
  });
});
afterEach(() => ipc.uninstall());

async function open(path: string, shown: string) {
  const client = createPageQueryClient();
  await installEventBridge(client, { mainWindow: true });
  const router = renderRoutes(routes, path, client);
  await screen.findByText(shown, undefined, kStart);
  return router;
}

/** The row whose own body (not a reply quote of it) reads `text`. */
async function rowOf(text: string) {
  return waitFor(() => {
    const body = screen.getAllByText(text).find((el) => el.closest('article') !== null && el.closest('button') === null);
    expect(body).toBeDefined();
    return body!.closest('article') as HTMLElement;
  }, kStart);
}

async function jumpToHit(body: string) {
  await userEvent.click(await screen.findByRole('button', { name: 'Search messages' }, kStart));
  const panel = screen.getByRole('dialog', { name: 'Search messages' });
  await userEvent.type(within(panel).getByRole('searchbox'), 'plan{Enter}');
  const results = await within(panel).findByRole('list', { name: 'Search results' }, kStart);
  const hits = within(results).getAllByRole('listitem');
  const index = hits.findIndex((h) => h.textContent?.includes(body));
  await userEvent.click(within(hits[index]).getByRole('button', { name: 'Go to chat location' }));
}

describe('the room page panes', { timeout: 20_000 }, () => {
  it('a send from the pane closes the focused timeline it shows', async () => {
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await jumpToHit('old');
    await screen.findByText('after it', undefined, kStart);
    const box = screen.getByRole('textbox', { name: 'Message' });
    box.focus();
    fireEvent.keyPress(box, { key: 'h', charCode: 104, which: 104 });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([{ roomId: kRoom, focusId: 7 }]);
    await waitFor(() => expect(screen.queryByText('after it')).not.toBeInTheDocument());
    expect(screen.getByText('live one')).toBeInTheDocument();
  });

  it('a reaction toggled in a focused timeline changes its copy at once', async () => {
    ipc.handle('matrix_create_focused_timeline', ({ targetEventId }) => focused(7, targetEventId as string, [
      message(90, { eventId: targetEventId as string, body: 'old plan' }),
      message(91, { body: 'after it', reactions: [
        { key: '👍', count: 1, senderIds: ['@bo:example.org'], hasOwnReaction: false },
        { key: '🎉', count: 1, senderIds: ['@ana:example.org'], hasOwnReaction: true },
      ] }),
    ]));
    ipc.handle('matrix_toggle_timeline_reaction', ({ key }) => key === '👍');
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await jumpToHit('old');
    const row = (await screen.findByText('after it', undefined, kStart)).closest('article') as HTMLElement;
    await userEvent.click(within(row).getByRole('button', { name: /^👍 / }));
    await waitFor(() => expect(within(row).getByRole('button', { name: /^👍 / })).toHaveAttribute('aria-pressed', 'true'));
    expect(within(row).getByRole('button', { name: /^👍 / }).textContent).toMatch(/bo.*, .*ana/i);
    await userEvent.click(within(row).getByRole('button', { name: /^🎉 / }));
    await waitFor(() => expect(within(row).queryByRole('button', { name: /^🎉 / })).not.toBeInTheDocument());
    expect(ipc.callsOf('matrix_toggle_timeline_reaction')).toEqual([
      { roomId: kRoom, threadRootEventId: null, eventId: '$e91', key: '👍' },
      { roomId: kRoom, threadRootEventId: null, eventId: '$e91', key: '🎉' },
    ]);
  });

  it('messages selected in a focused timeline are forwarded in the order it shows them', async () => {
    ipc.handle('matrix_forward_messages', ({ request }) => (request as { targets: unknown[]; eventIds: string[] }).targets.map((target) => ({ target, eventIds: (request as { eventIds: string[] }).eventIds })));
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await jumpToHit('old');
    const row = (await screen.findByText('after it', undefined, kStart)).closest('article') as HTMLElement;
    fireEvent.contextMenu(row);
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Select messages' }));
    const bar = await screen.findByRole('toolbar');
    const focusedLog = screen.getByText('after it').closest('[role="log"]') as HTMLElement;
    await userEvent.click(within(focusedLog).getByText('old plan'));
    expect(within(bar).getByText('2 messages selected')).toBeInTheDocument();
    await userEvent.click(within(bar).getByRole('button', { name: 'Forward individually' }));
    const dialog = await screen.findByRole('dialog', { name: 'Forward to' });
    await userEvent.click(within(dialog).getAllByRole('checkbox')[0]);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Forward to 1' }));
    await waitFor(() => expect(ipc.callsOf('matrix_forward_messages')).toHaveLength(1));
    expect(ipc.callsOf('matrix_forward_messages')[0]).toMatchObject({ request: { eventIds: ['$old1', '$e91'], mode: 'individually' } });
  });

  it('Reply in thread leaves the message jumped to and opens the thread with the reply set', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, null);
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await jumpToHit('old');
    fireEvent.contextMenu(await rowOf('after it'));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Reply in thread' }));
    await waitFor(() => expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e91`));
    expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([{ roomId: kRoom, focusId: 7 }]);
    expect(await screen.findByRole('button', { name: 'Cancel reply' }, kStart)).toBeInTheDocument();
  });

  it('Go to chat location from a thread\'s message keeps the thread beside the main timeline when there is room', async () => {
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`, 'agent answer');
    // The root as the thread pane shows it, above the thread's replies.
    const answer = await rowOf('agent answer');
    const threadLog = answer.closest('[role="log"]') as HTMLElement;
    fireEvent.contextMenu(within(threadLog).getByText('notes').closest('article') as HTMLElement);
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Go to chat location' }));
    await waitFor(() => expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(0));
    expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`);
    expect(screen.getByText('agent answer')).toBeInTheDocument();
  });

  it('a jump to the root of the maximised thread gives the thread its place beside the main pane back', async () => {
    localStorage.setItem('threadViewMaximized', 'true');
    await open(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`, 'agent answer');
    expect(await screen.findByRole('button', { name: 'Restore thread' }, kStart)).toBeInTheDocument();
    const list = await screen.findByRole('complementary', { name: 'Threads' }, kStart);
    fireEvent.contextMenu(within(list).getByRole('button', { name: /Notes/ }), { clientX: 40, clientY: 50 });
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Go to chat location' }));
    expect(await screen.findByRole('button', { name: 'Maximize thread' }, kStart)).toBeInTheDocument();
    expect(localStorage.getItem('threadViewMaximized')).toBe('false');
    expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(0);
  });

  it('choosing a thread leaves the message jumped to and opens the thread', async () => {
    // The room opens on its main timeline, whatever thread an earlier case left it with.
    roomPaneStates().setThreadRootEventId(kRoom, null);
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await jumpToHit('old');
    await screen.findByText('after it', undefined, kStart);
    const list = await screen.findByRole('complementary', { name: 'Threads' }, kStart);
    await userEvent.click(within(list).getByRole('button', { name: /Notes/ }));
    expect(await screen.findByText('agent answer', undefined, kStart)).toBeInTheDocument();
    expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`);
    expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([{ roomId: kRoom, focusId: 7 }]);
    expect(screen.queryByText('after it')).not.toBeInTheDocument();
  });

  it('a jump to a thread\'s root shows it in the main timeline, not in the thread\'s focus that begins with it', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, null);
    ipc.handle('matrix_create_focused_timeline', ({ targetEventId }) => ({
      ...focused(7, targetEventId as string, [
        message(3, { body: 'root in the focus', threadSummary: summary }),
        message(90, { eventId: targetEventId as string, body: 'old plan' }),
      ]),
      threadRootEventId: '$e3',
    }));
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await jumpToHit('old');
    await screen.findByText('root in the focus', undefined, kStart);
    const list = await screen.findByRole('complementary', { name: 'Threads' }, kStart);
    fireEvent.contextMenu(within(list).getByRole('button', { name: /Notes/ }), { clientX: 40, clientY: 50 });
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Go to chat location' }));
    await waitFor(() => expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([{ roomId: kRoom, focusId: 7 }]));
    expect(screen.queryByText('root in the focus')).not.toBeInTheDocument();
    expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(1);
  });

  it('a jump to a thread\'s root that a focus of the main timeline holds opens a focus of its own', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, null);
    const rootSummary = { ...summary, threadRootEventId: '$far', topic: 'Far notes' };
    ipc.handle('matrix_create_focused_timeline', ({ targetEventId }) => focused(targetEventId === '$far' ? 8 : 7, targetEventId as string, [
      message(50, { eventId: '$far', body: 'far root', threadSummary: rootSummary }),
      message(90, { eventId: '$old1', body: 'old plan', replySummary: { eventId: '$far', sender: '@bo:example.org', body: 'far root' } }),
    ]));
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await jumpToHit('old');
    await rowOf('far root');
    await userEvent.click(within(await rowOf('old plan')).getByRole('button', { name: 'Go to referenced message' }));
    await waitFor(() => expect(ipc.callsOf('matrix_create_focused_timeline').map((c) => c.targetEventId)).toEqual(['$old1', '$far']));
    await waitFor(() => expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([{ roomId: kRoom, focusId: 7 }]));
  });

  it('a jump to a message the open thread\'s timeline holds shows it there, with no focused timeline', async () => {
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot([
      message(1, { body: 'live one', replySummary: { eventId: '$e8', sender: '@agent:example.org', body: 'agent answer' } }),
      message(3, { sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false, body: 'notes', threadSummary: summary }),
    ]));
    await open(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`, 'live one');
    await rowOf('agent answer');
    await userEvent.click(within(await rowOf('live one')).getByRole('button', { name: 'Go to referenced message' }));
    await waitFor(async () => expect((await rowOf('agent answer')).className).toMatch(/highlighted/));
    expect(ipc.callsOf('matrix_create_focused_timeline')).toEqual([]);
  });

  it('marks nothing read in the live timeline hidden under a focused timeline', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, null);
    let items = [message(1, { body: 'live one' })];
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot(items));
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await waitFor(() => expect(ipc.callsOf('matrix_mark_room_timeline_read')).toHaveLength(1));
    await jumpToHit('old');
    await screen.findByText('after it', undefined, kStart);
    items = [...items, message(5, { body: 'a new answer' })];
    await act(async () => ipc.fire('matrix:timeline-updated', { roomId: kRoom }));
    await waitFor(() => expect(ipc.callsOf('matrix_get_room_timeline_snapshot').length).toBeGreaterThan(1));
    await screen.findByText('a new answer', undefined, kStart);
    expect(ipc.callsOf('matrix_mark_room_timeline_read')).toHaveLength(1);
    // Back at the live timeline, the new message is read.
    await userEvent.click(screen.getByRole('button', { name: 'Jump to latest' }));
    await waitFor(() => expect(ipc.callsOf('matrix_mark_room_timeline_read')).toHaveLength(2));
  });

  it('closing the thread leaves a message the main pane jumped to', async () => {
    await open(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`, 'agent answer');
    await jumpToHit('old');
    await screen.findByText('after it', undefined, kStart);
    expect(screen.getByText('agent answer')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Close thread' }));
    await waitFor(() => expect(screen.queryByText('agent answer')).not.toBeInTheDocument());
    expect(screen.getByText('after it')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_close_focused_timeline')).toEqual([]);
  });

  it('another room opens without the message search of the last one', async () => {
    const other = '!other:example.org';
    ipc.handle('matrix_list_rooms', () => ({
      rooms: [{ roomId: kRoom, name: 'Design', membership: 'join' }, { roomId: other, name: 'Ops', membership: 'join' }], ready: true, roomListReady: true,
    }));
    ipc.handle('matrix_get_room', ({ roomId }) => ({ roomId, name: roomId === other ? 'Ops' : 'Design', membership: 'join' }));
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await userEvent.click(await screen.findByRole('button', { name: 'Search messages' }, kStart));
    expect(screen.getByRole('dialog', { name: 'Search messages' })).toBeInTheDocument();
    await act(() => router.navigate(`/rooms/${encodeURIComponent(other)}`));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Search messages' })).not.toBeInTheDocument());
  });

  it('a message jumped to is not jumped to again when the user comes back to the room', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, null);
    const other = '!other:example.org';
    ipc.handle('matrix_get_room', ({ roomId }) => ({ roomId, name: roomId === other ? 'Ops' : 'Design', membership: 'join' }));
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    const root = () => screen.getByText('notes', { selector: 'article *' }).closest('article') as HTMLElement;
    const list = await screen.findByRole('complementary', { name: 'Threads' }, kStart);
    fireEvent.contextMenu(within(list).getByRole('button', { name: /Notes/ }), { clientX: 40, clientY: 50 });
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Go to chat location' }));
    await waitFor(() => expect(root().className).toMatch(/highlighted/));
    await act(() => router.navigate(`/rooms/${encodeURIComponent(other)}`, { state: { suppressThreadRestore: true } }));
    await act(() => router.navigate(`/rooms/${encodeURIComponent(kRoom)}`, { state: { suppressThreadRestore: true } }));
    await screen.findByText('live one', undefined, kStart);
    expect(root().className).not.toMatch(/highlighted/);
    expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(0);
  });

  it('a notification for the room brings the main pane forward with the stored thread beside it, the address unchanged', async () => {
    roomPaneStates().setThreadRootEventId(kRoom, '$e3');
    try {
      const router = await open(`/rooms/${encodeURIComponent(kRoom)}?source=notification`, 'agent answer');
      expect(screen.getByText('live one')).toBeInTheDocument();
      expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kRoom)}`);
      expect(router.state.location.search).toBe('?source=notification');
      // The main pane is in front: its composer takes the writing.
      await waitFor(() => expect(document.activeElement).toBe(screen.getAllByRole('textbox', { name: 'Message' })[0]));
      // Closing the thread leaves the room without it.
      await userEvent.click(screen.getByRole('button', { name: 'Close thread' }));
      await waitFor(() => expect(screen.queryByText('agent answer')).not.toBeInTheDocument());
      expect(roomPaneStates().get(kRoom)?.threadRootEventId ?? null).toBeNull();
    } finally {
      roomPaneStates().setThreadRootEventId(kRoom, null);
    }
  });

  it('choosing the thread a notification opened takes its address without the notification\'s mark', async () => {
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3?source=notification&view=1`, 'agent answer');
    const list = await screen.findByRole('complementary', { name: 'Threads' }, kStart);
    await userEvent.click(within(list).getByRole('button', { name: /Notes/ }));
    await waitFor(() => expect(router.state.location.search).toBe('?view=1'));
    expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`);
    expect(screen.getByText('agent answer')).toBeInTheDocument();
  });

  it.each([['blank', '  ', 0], ['a message', '$old1', 1]])('a task board\'s target (%s) is jumped to %i times', async (_what, target, jumps) => {
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}`, 'live one');
    await act(() => router.navigate(`/rooms/${encodeURIComponent(kRoom)}`, { state: { taskBoardTargetEventId: target } }));
    if (jumps) await screen.findByText('after it', undefined, kStart);
    else await screen.findByText('live one');
    expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(jumps);
  });

  it('a fork chosen in the thread goes into the main composer, with the main pane un-maximised and in front', async () => {
    localStorage.setItem('threadViewMaximized', 'true');
    await open(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`, 'agent answer');
    const row = screen.getByText('agent answer').closest('article') as HTMLElement;
    fireEvent.contextMenu(row);
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Fork' }));
    expect(await screen.findByRole('button', { name: 'Maximize thread' }, kStart)).toBeInTheDocument();
    const boxes = () => screen.getAllByRole('textbox', { name: 'Message' }).map((b) => b.textContent?.replace(/\ufeff/g, ''));
    await waitFor(() => expect(boxes()).toEqual(['/fork ', 'Write a message…']));
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByRole('textbox', { name: 'Message' })[0]));
  });
});

describe('the room timeline after a failed load', { timeout: 20_000 }, () => {
  it('says it is loading the messages while a retry runs', async () => {
    ipc.handle('matrix_get_room_timeline_snapshot', () => {
      throw { code: 'Network', message: 'offline' };
    });
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'Could not load messages.');
    let answer: (value: unknown) => void = () => {};
    ipc.handle('matrix_get_room_timeline_snapshot', () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Retry loading messages' }));
    expect(await screen.findByText('Loading messages…')).toBeInTheDocument();
    expect(screen.queryByText('Could not load messages.')).toBeNull();
    answer(snapshot([message(1, { body: 'live one' })]));
    expect(await screen.findByText('live one', undefined, kStart)).toBeInTheDocument();
  });

  it('says it is loading the messages while a retry runs after an update of an empty timeline failed', async () => {
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot([], { hasReachedStart: true }));
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'No messages yet. Say hello.');
    ipc.handle('matrix_get_room_timeline_snapshot', () => {
      throw { code: 'Network', message: 'offline' };
    });
    await act(async () => ipc.fire('matrix:timeline-updated', { roomId: kRoom }));
    expect(await screen.findByText('Could not load messages.', undefined, kStart)).toBeInTheDocument();
    let answer: (value: unknown) => void = () => {};
    ipc.handle('matrix_get_room_timeline_snapshot', () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Retry loading messages' }));
    expect(await screen.findByText('Loading messages…')).toBeInTheDocument();
    expect(screen.queryByText('Could not load messages.')).toBeNull();
    answer(snapshot([message(1, { body: 'live one' })], { hasReachedStart: true }));
    expect(await screen.findByText('live one', undefined, kStart)).toBeInTheDocument();
  });

  it('shows the failure again when the retry fails as well', async () => {
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot([], { hasReachedStart: true }));
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'No messages yet. Say hello.');
    ipc.handle('matrix_get_room_timeline_snapshot', () => {
      throw { code: 'Network', message: 'offline' };
    });
    await act(async () => ipc.fire('matrix:timeline-updated', { roomId: kRoom }));
    fireEvent.click(await screen.findByRole('button', { name: 'Retry loading messages' }, kStart));
    await waitFor(() => expect(ipc.callsOf('matrix_get_room_timeline_snapshot').length).toBeGreaterThanOrEqual(3));
    expect(await screen.findByText('Could not load messages.', undefined, kStart)).toBeInTheDocument();
    expect(screen.queryByText('Loading messages…')).toBeNull();
  });
});
