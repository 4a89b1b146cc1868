// A send from the room page draws the composer and the new row, not the rows already shown:
// neither the send (the other panes told of it) nor the back end's
// answers that follow (the timeline, the room and the room list read again) draw them again.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { ComponentProps } from 'react';
import type { RouteObject } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimelineItem } from '../../api/room-types';
import { installEventBridge } from '../../data/event-bridge';
import { createPageQueryClient } from '../../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { ChatRoomPage } from './chat-room-page';
import './composer/editable-dom';
import { RoomsPage } from './rooms-page';
import { InMainLayout } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { history, kDesignRoomHandlers, kRoom } from './testing/timeline-fixtures';

// Every message body drawn, by its text.
const drawn = vi.hoisted(() => ({ bodies: [] as string[] }));
vi.mock('../../ui/rich-text', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../ui/rich-text')>();
  function CountedRichText(props: ComponentProps<typeof actual.RichText>) {
    drawn.bodies.push(props.message.body ?? '');
    return <actual.RichText {...props} />;
  }
  return { ...actual, RichText: CountedRichText };
});

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const routes: RouteObject[] = [
  { path: '/rooms', element: <InMainLayout><RoomsPage /></InMainLayout>, children: [{ path: ':roomId', element: <ChatRoomPage /> }] },
];
const member = (userId: string, displayName: string) => ({ roomId: kRoom, userId, displayName, avatarUrl: null, membership: 'join', powerLevel: 0 });

let ipc: IpcDouble;
let echoes: TimelineItem[];

beforeEach(() => {
  localStorage.clear();
  stubViewport();
  drawn.bodies = [];
  const shown = history(12);
  echoes = [];
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_get_room_timeline_snapshot: () => ({ ...shown.read(), items: [...shown.items, ...echoes] }),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => [member('@ana:example.org', 'Ana'), member('@bo:example.org', 'Bo')],
      matrix_get_room_capabilities: () => ({
        canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: false, canKickMembers: false,
      }),
      matrix_send_text_message: ({ content }) => {
        const body = String((content as { body?: unknown }).body);
        const last = shown.items[shown.items.length - 1];
        const ts = last.kind === 'message' ? last.message.originServerTs + 1000 : 0;
        // The back end's local echo: in the room's timeline once the send is answered.
        echoes.push({
          kind: 'message',
          message: {
            itemId: 'txn:1', eventId: null, renderKey: 'txn:1', roomId: kRoom, sender: '@ana:example.org', senderDisplayName: 'Ana',
            originServerTs: ts, displayOrderTs: ts, msgtype: 'm.text', body, content: { kind: 'text' }, reactions: [], sendState: 'sending', isOwn: true,
          },
        });
        return 'txn:1';
      },
    },
  });
});
afterEach(() => ipc.uninstall());

const settle = (ms: number) => act(async () => new Promise((r) => setTimeout(r, ms)));

describe('a send from the room page', () => {
  it('draws the new row and leaves the shown rows as they were, also when the back end answers', async () => {
    const client = createPageQueryClient();
    await installEventBridge(client, { mainWindow: true });
    renderRoutes(routes, `/rooms/${encodeURIComponent(kRoom)}`, client);
    await screen.findByText('message 12', {}, { timeout: 5000 });
    const box = screen.getByRole('textbox', { name: 'Message' });
    await waitFor(() => expect(document.activeElement).toBe(box));
    for (const ch of 'hello') fireEvent.keyPress(box, { key: ch, charCode: ch.charCodeAt(0), which: ch.charCodeAt(0) });
    await waitFor(() => expect(box.textContent).toBe('hello'));
    // What the page still had to draw before the send is not this test's.
    await settle(100);
    drawn.bodies = [];

    fireEvent.keyDown(box, { key: 'Enter' });
    const log = screen.getByRole('log');
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    // The back end tells the page of the echo and of the room's new latest message.
    act(() => {
      ipc.fire('matrix:timeline-updated', { roomId: kRoom });
      ipc.fire('matrix:rooms-updated', { roomIds: [kRoom] });
    });
    await waitFor(() => expect(ipc.callsOf('matrix_get_room_timeline_snapshot').length).toBeGreaterThan(1));
    await waitFor(() => expect(within(log).getByText('hello')).toBeInTheDocument());
    await waitFor(() => expect(ipc.callsOf('matrix_list_rooms').length).toBeGreaterThan(1));
    await settle(50);

    expect(within(log).getByText('message 12')).toBeInTheDocument();
    expect(drawn.bodies.filter((b) => b !== 'hello')).toEqual([]);
  });
});
