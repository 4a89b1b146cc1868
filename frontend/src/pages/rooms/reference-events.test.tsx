// What the auxiliary windows send the main window: a file or task reference lands in the open
// room's composer and goes with the next message; "open chat" shows the thread, or the room at
// the message.
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { Outlet, type RouteObject } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEventBridge } from '../../data/event-bridge';
import { createPageQueryClient } from '../../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { ChatRoomPage } from './chat-room-page';
import './composer/editable-dom';
import { RoomsPage } from './rooms-page';
import { TaskThreadSelectionListener } from './task-thread-selection';
import { stubViewport } from '../../testing/viewport';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const kOther = '!launch:example.org';
const routes: RouteObject[] = [
  {
    element: <><TaskThreadSelectionListener /><Outlet /></>,
    children: [
      {
        path: '/rooms', element: <RoomsPage />, children: [
          { path: ':roomId', element: <ChatRoomPage /> },
          { path: ':roomId/thread/:threadRootEventId', element: <ChatRoomPage /> },
        ],
      },
      { path: '/meeting', element: <p>meeting page</p> },
    ],
  },
];
const workspace = { id: 'ws-1', name: 'Repo', bridgeProvider: 'coding-bridge' };

let ipc: IpcDouble;
beforeEach(() => {
  stubViewport();
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => {
    fn(0);
    return 0;
  });
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_list_rooms: () => ({
        rooms: [{ roomId: kRoom, name: 'Design', membership: 'join' }, { roomId: kOther, name: 'Launch', membership: 'join' }],
        ready: true, roomListReady: true,
      }),
      matrix_get_room: ({ roomId }) => ({
        roomId, name: roomId === kRoom ? 'Design' : 'Launch', membership: 'join', isDirect: false,
        ...(roomId === kRoom ? { workspaces: [workspace] } : {}),
      }),
      matrix_get_room_timeline_snapshot: ({ roomId }) => snapshot([message(1, { body: roomId === kRoom ? 'design notes' : 'launch plan' })]),
      matrix_get_thread_timeline_snapshot: () => snapshot([message(50, { eventId: '$root', body: 'thread root' })]),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => [],
      matrix_send_text_message: () => 'event:$sent',
      matrix_create_focused_timeline: ({ targetEventId }) => ({
        focusId: 3, roomId: kOther, targetEventId, threadRootEventId: null,
        items: [message(90, { eventId: targetEventId as string, body: 'the message asked for' })],
        pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null, isForwardPaginating: false, hasReachedEnd: false, forwardPaginationError: null },
        latestLiveEventId: null, bridgeState: 'seeking', bridgeError: null,
      }),
      matrix_paginate_focused_timeline: () => null,
      matrix_close_focused_timeline: () => null,
    },
  });
});
afterEach(() => ipc.uninstall());

const kStart = { timeout: 5000 };

async function open(path: string, shown: string) {
  const client = createPageQueryClient();
  await installEventBridge(client, { mainWindow: true });
  const router = renderRoutes(routes, path, client);
  await screen.findByText(shown, undefined, kStart);
  return router;
}

describe('references from the explorer and the task windows', { timeout: 20_000 }, () => {
  it('a file the explorer selects goes with the next message of the open room', async () => {
    await open(`/rooms/${encodeURIComponent(kRoom)}`, 'design notes');
    await waitFor(() => expect(ipc.callsOf('matrix_get_room').length).toBeGreaterThan(0));
    ipc.fire('app:file-reference-selected', { path: 'src/main.ts', kind: 'file', workspaceId: 'ws-1', workspaceName: 'Repo', roomId: kRoom });
    const chip = await screen.findByRole('button', { name: 'Toggle file reference' }, kStart);
    expect(chip).toHaveTextContent('main.ts');
    ipc.fire('app:task-reference-selected', { slug: 'T-7', title: 'Ship it', status: 'open', sourceType: 'wexel' });
    await screen.findByRole('button', { name: 'Toggle task reference' });
    fireEvent.click(screen.getByRole('button', { name: 'Send message' }));
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_send_text_message')[0]).toMatchObject({
      roomId: kRoom,
      content: {
        body: ' ',
        fileReference: { path: 'src/main.ts', kind: 'file', workspaceId: 'ws-1', workspaceName: 'Repo' },
        taskReference: { slug: 'T-7', title: 'Ship it', status: 'open', sourceType: 'wexel' },
      },
    });
  });

  it('a room without that workspace takes no file reference', async () => {
    await open(`/rooms/${encodeURIComponent(kOther)}`, 'launch plan');
    await waitFor(() => expect(ipc.callsOf('matrix_get_room').length).toBeGreaterThan(0));
    ipc.fire('app:file-reference-selected', { path: 'src/main.ts', kind: 'file', workspaceId: 'ws-1' });
    ipc.fire('app:task-reference-selected', { slug: 'T-7', title: 'Ship it' });
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByRole('button', { name: /Toggle (file|task) reference/ })).toBeNull();
  });

  it('"open chat" of a thread opens it, from any page', async () => {
    const router = await open('/meeting', 'meeting page');
    ipc.fire('app:task-thread-selected', { roomId: kRoom, threadId: '$root' });
    await waitFor(() => expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kRoom)}/thread/${encodeURIComponent('$root')}`));
    await screen.findByText('thread root', undefined, kStart);
  });

  it('"open chat" of a message opens its room around the message', async () => {
    const router = await open(`/rooms/${encodeURIComponent(kRoom)}`, 'design notes');
    ipc.fire('app:task-thread-selected', { roomId: kOther, eventId: '$far' });
    await waitFor(() => expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kOther)}`));
    await waitFor(() => expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(1));
    expect(ipc.callsOf('matrix_create_focused_timeline')[0]).toMatchObject({ roomId: kOther, targetEventId: '$far' });
    await screen.findByText('the message asked for', undefined, kStart);
  });

  it('a selection without a room changes nothing', async () => {
    const router = await open('/meeting', 'meeting page');
    ipc.fire('app:task-thread-selected', { threadId: '$root' });
    await new Promise((r) => setTimeout(r, 30));
    expect(router.state.location.pathname).toBe('/meeting');
  });
});
