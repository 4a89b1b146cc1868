// The page state the rooms page hands its child routes: reveal requests, the open thread per room,
// and where the room rows lead.
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RoomSummary } from '../../api/room-types';
import { createPageQueryClient } from '../../frame/query-client';
import { installEventBridge } from '../../data/event-bridge';
import { setLastConversation } from '../../data/page-stores';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { stubViewport } from '../../testing/viewport';
import { RoomsPage, useRoomsOutlet } from './rooms-page';
import { InMainLayout } from './testing/render-rooms';

let ipc: IpcDouble;
let pinAnswer: Promise<null>;
const room = (n: number, over: Partial<RoomSummary> = {}): RoomSummary => ({
  roomId: `!r${n}:x`, name: `Room ${n}`, membership: 'join', unreadCount: 0, latestBody: `last ${n}`, ...over,
});

beforeEach(() => {
  stubViewport();
  localStorage.clear();
  pinAnswer = Promise.resolve(null);
  ipc = installIpcDouble({
    handlers: {
      matrix_list_rooms: () => ({ rooms: [room(1), room(2)], ready: true, roomListReady: true }),
      matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
      matrix_set_pinned_rooms: () => pinAnswer,
      matrix_set_room_muted: () => new Promise(() => {}),
      matrix_mark_room_and_threads_read: () => new Promise(() => {}),
      app_log_frontend: () => null,
    },
  });
});
afterEach(() => {
  ipc.uninstall();
  setLastConversation(null);
});

/** Shows what the page hands its child route. */
function Probe() {
  const { conversationRevealRequest, openThreads } = useRoomsOutlet();
  return (
    <div>
      <p data-testid="reveal">{conversationRevealRequest ? `${conversationRevealRequest.token} ${conversationRevealRequest.roomId}` : 'none'}</p>
      <p data-testid="threads">{[...(openThreads ?? new Map<string, string>())].map(([r, t]) => `${r}=${t}`).join(',')}</p>
    </div>
  );
}

async function renderPage(path: string) {
  const client = createPageQueryClient();
  await installEventBridge(client, { mainWindow: true });
  return renderRoutes([{
    path: '/rooms',
    element: <InMainLayout><RoomsPage /></InMainLayout>,
    children: [{ index: true, element: <Probe /> }, { path: ':roomId', element: <Probe /> },
      { path: ':roomId/thread/:threadRootEventId', element: <Probe /> }],
  }], path, client);
}

const rowOf = (name: RegExp) => screen.findByRole('link', { name });
const menuItem = (name: string) => within(screen.getByRole('menu')).getByRole('menuitem', { name });

describe('rooms page state', () => {
  it('clears the reveal request of the open room on the next route change', async () => {
    const user = userEvent.setup();
    const router = await renderPage('/rooms/!r1%3Ax');
    await user.click(await rowOf(/Room 1/));
    expect(screen.getByTestId('reveal')).toHaveTextContent('1 !r1:x');
    await act(() => router.navigate('/rooms/!r2%3Ax'));
    expect(screen.getByTestId('reveal')).toHaveTextContent('none');
    await user.click(await rowOf(/Room 2/));
    expect(screen.getByTestId('reveal')).toHaveTextContent('2 !r2:x');
  });

  it('remembers each room\'s open thread and leads the room\'s row to it', async () => {
    setLastConversation({ roomId: '!r1:x', threadRootEventId: '$t1' });
    const router = await renderPage('/rooms');
    expect(await rowOf(/Room 1/)).toHaveAttribute('href', '/rooms/!r1%3Ax/thread/%24t1');
    expect(await rowOf(/Room 2/)).toHaveAttribute('href', '/rooms/!r2%3Ax');
    await act(() => router.navigate('/rooms/!r2%3Ax/thread/%24t2'));
    expect(screen.getByTestId('threads')).toHaveTextContent('!r1:x=$t1,!r2:x=$t2');
    expect(await rowOf(/Room 2/)).toHaveAttribute('href', '/rooms/!r2%3Ax/thread/%24t2');
    // Going back keeps the thread; going to the room's own address forgets it.
    await act(() => router.navigate(-1));
    expect(screen.getByTestId('threads')).toHaveTextContent('!r1:x=$t1,!r2:x=$t2');
    await act(() => router.navigate('/rooms/!r1%3Ax'));
    expect(screen.getByTestId('threads')).toHaveTextContent(/^!r2:x=\$t2$/);
    expect(await rowOf(/Room 1/)).toHaveAttribute('href', '/rooms/!r1%3Ax');
  });

  it('disables a row menu\'s items by the change each waits for, and logs none of them', async () => {
    const user = userEvent.setup();
    let answer: (value: null) => void = () => {};
    pinAnswer = new Promise((resolve) => { answer = resolve; });
    await renderPage('/rooms');
    const open = async (name: RegExp) => user.pointer({ keys: '[MouseRight]', target: await rowOf(name) });
    await open(/Room 1/);
    await user.click(menuItem('Pin'));
    await open(/Room 2/);
    // A pin change waits: every row's Pin waits for it, the room's other items do not.
    expect(menuItem('Pin')).toBeDisabled();
    expect(menuItem('Do not disturb')).toBeEnabled();
    await user.click(menuItem('Mark as read'));
    await open(/Room 2/);
    expect(menuItem('Mark as read')).toBeDisabled();
    await user.click(menuItem('Do not disturb'));
    await open(/Room 2/);
    expect(menuItem('Allow message notifications')).toBeDisabled();
    await user.keyboard('{Escape}');
    await open(/Room 1/);
    expect(menuItem('Do not disturb')).toBeEnabled();
    expect(menuItem('Mark as read')).toBeEnabled();
    await act(async () => answer(null));
    await waitFor(() => expect(menuItem('Unpin')).toBeEnabled());
    expect(ipc.callsOf('app_log_frontend')).toEqual([]);
  });
});
