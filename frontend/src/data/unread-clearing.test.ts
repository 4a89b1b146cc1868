import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { describe, expect, it, vi } from 'vitest';
import type { RoomListAnswer, RoomSummary } from '../api/room-types';
import { queryKeys } from './query-keys';
import { clearRoomAndThreadsUnread, clearRoomUnread, clearThreadUnread } from './unread-clearing';

const kRoom = '!r:s';
const unread = { unreadCount: 3, unreadMentionCount: 2, unreadMentionKind: 'user', unreadAgentTurnStatus: 'done' };
const cleared = { unreadCount: null, unreadMentionCount: 0, unreadMentionKind: null, unreadAgentTurnStatus: null };

function cache(room: Partial<RoomSummary> = {}, others: { participated: boolean }[] = []) {
  const client = new QueryClient();
  const summary = { roomId: kRoom, name: 'Design', membership: 'join', unreadCount: 4, unreadMentionCount: 5, hasUnreadThread: true, ...room } as RoomSummary;
  client.setQueryData<RoomListAnswer>(queryKeys.rooms(), { rooms: [summary, { ...summary, roomId: '!other:s' }], ready: true, roomListReady: true });
  client.setQueryData(queryKeys.room(kRoom), summary);
  const threads = [
    { threadRootEventId: '$a', ...unread },
    ...others.map((o, i) => ({ threadRootEventId: `$o${i}`, unreadCount: 1, unreadMentionCount: 0, currentUserParticipated: o.participated })),
  ];
  client.setQueryData(queryKeys.threads(kRoom), { threads });
  client.setQueryData(queryKeys.starredThreadSummaries(kRoom), threads.slice(0, 1));
  const room_ = () => client.getQueryData<RoomSummary>(queryKeys.room(kRoom));
  const listed = () => client.getQueryData<RoomListAnswer>(queryKeys.rooms())?.rooms;
  const thread = () => client.getQueryData<{ threads: Record<string, unknown>[] }>(queryKeys.threads(kRoom))?.threads[0];
  const starred = () => client.getQueryData<Record<string, unknown>[]>(queryKeys.starredThreadSummaries(kRoom))?.[0];
  return { client, room: room_, listed, thread, starred };
}

describe('clearing unread marks on mark-read', () => {
  it('mark room read clears only the room count, in the list and the room', () => {
    const c = cache();
    clearRoomUnread(c.client, kRoom);
    expect(c.room()).toMatchObject({ unreadCount: 0, unreadMentionCount: 5, hasUnreadThread: true });
    expect(c.listed()?.map((r) => r.unreadCount)).toEqual([0, 4]);
    expect(c.thread()).toMatchObject(unread);
  });

  it('mark room read of a room already read leaves the list and the room as they were', () => {
    const c = cache({ unreadCount: 0 });
    const [room, listed] = [c.room(), c.listed()];
    clearRoomUnread(c.client, kRoom);
    expect(c.room()).toBe(room);
    expect(c.listed()).toBe(listed);
  });

  it('mark room and threads read clears the room and every thread list of it', () => {
    const c = cache();
    clearRoomAndThreadsUnread(c.client, kRoom);
    expect(c.room()).toMatchObject({ unreadCount: 0, unreadMentionCount: 0, hasUnreadThread: false, unreadAgentTurnStatus: null });
    expect(c.thread()).toMatchObject(cleared);
    expect(c.starred()).toMatchObject(cleared);
  });

  it.each([
    ['no other unread thread', {}, [], false],
    ['another unread thread the user took part in', {}, [{ participated: true }], true],
    ['another unread thread the user did not take part in', {}, [{ participated: false }], false],
    ['another unread thread of a chat of two', { isDirect: true, activeMemberCount: 2 }, [{ participated: false }], true],
  ] as const)('mark thread read with %s keeps the unread-thread mark: %s', (_, room, others, kept) => {
    const c = cache(room, [...others]);
    clearThreadUnread(c.client, kRoom, '$a');
    expect(c.thread()).toMatchObject(cleared);
    expect(c.starred()).toMatchObject(cleared);
    expect(c.room()).toMatchObject({ unreadMentionCount: 3, hasUnreadThread: kept, unreadCount: 4 });
  });
});

describe('a mark-read patch while the room list is read again', () => {
  // The room list as the back end answers it: the latest message of the one room.
  const answer = (latestBody: string, unreadCount: number): RoomListAnswer => {
    const room = { roomId: kRoom, name: 'Launch plan', membership: 'join', latestBody, unreadCount } as RoomSummary;
    return { rooms: [room], ready: true, roomListReady: true };
  };

  it.each([
    ['the older read answers last', [0, 1]],
    ['the newer read answers last', [1, 0]],
  ] as const)('ends on the newest answer when %s', async (_, order) => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const pending: ((a: RoomListAnswer) => void)[] = [];
    const observer = new QueryObserver(client, {
      queryKey: queryKeys.rooms(),
      queryFn: () => new Promise<RoomListAnswer>((resolve) => pending.push(resolve)),
    });
    const unsubscribe = observer.subscribe(() => {});
    pending.shift()?.(answer('Hello bob, the plan is ready', 0));
    await vi.waitFor(() => expect(client.getQueryData<RoomListAnswer>(queryKeys.rooms())?.rooms[0].latestBody).toBe('Hello bob, the plan is ready'));

    // A change before the reply starts a read that answers with the own message; the reply's
    // change starts another while it is on its way, and the page marks the room read in between.
    void client.invalidateQueries({ queryKey: queryKeys.rooms() });
    clearRoomUnread(client, kRoom);
    void client.invalidateQueries({ queryKey: queryKeys.rooms() });
    clearRoomUnread(client, kRoom);
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    const answers = [answer('Hello bob, the plan is ready', 1), answer('Thanks alice', 1)];
    for (const i of order) pending[i](answers[i]);
    await vi.waitFor(() => expect(observer.getCurrentResult().fetchStatus).toBe('idle'));
    expect(client.getQueryData<RoomListAnswer>(queryKeys.rooms())?.rooms[0].latestBody).toBe('Thanks alice');
    unsubscribe();
  });
});

describe('marking read', () => {
  it.each([
    ['the room', { kind: 'room', roomId: kRoom } as const, 'matrix_mark_room_timeline_read'],
    ['the room and its threads', { kind: 'roomAndThreads', roomId: kRoom } as const, 'matrix_mark_room_and_threads_read'],
    ['a thread', { kind: 'thread', roomId: kRoom, threadRootEventId: '$a' } as const, 'matrix_mark_thread_timeline_read'],
  ])('of %s drops a room-list read already on its way, so its old counts never come back', async (_, target, command) => {
    const { installIpcDouble } = await import('../testing/ipc-double');
    const { markRead } = await import('./unread-clearing');
    let told: () => void = () => {};
    const ipc = installIpcDouble({ handlers: { [command]: () => new Promise<null>((resolve) => (told = () => resolve(null))) } });
    try {
      const c = cache();
      const stale = { rooms: [{ ...c.room(), unreadCount: 4, unreadMentionCount: 5 }], ready: true, roomListReady: true };
      const pending: ((a: unknown) => void)[] = [];
      const observer = new QueryObserver(c.client, { queryKey: queryKeys.rooms(), queryFn: () => new Promise((r) => pending.push(r)) });
      const unsubscribe = observer.subscribe(() => {});
      void c.client.invalidateQueries({ queryKey: queryKeys.rooms() });
      await vi.waitFor(() => expect(pending.length).toBeGreaterThan(0));
      const done = markRead(c.client, target);
      await vi.waitFor(() => expect(ipc.callsOf(command)).toHaveLength(1));
      for (const answer of pending.splice(0)) answer(stale);
      await vi.waitFor(() => expect(observer.getCurrentResult().fetchStatus).toBe('idle'));
      expect(c.listed()?.[0].unreadCount === 4 && c.listed()?.[0].unreadMentionCount === 5).toBe(false);
      told();
      // The refresh that follows is part of the mark-read: it settles once the list answered.
      await vi.waitFor(() => expect(pending).toHaveLength(1));
      pending[0](stale);
      await done;
      unsubscribe();
    } finally {
      ipc.uninstall();
    }
  });

  it.each([
    ['succeeds', () => Promise.resolve(null), 'ok'],
    ['fails', () => Promise.reject(new Error('offline')), 'failed'],
  ])('settles only after the room list read again, when the command %s', async (_, handler, outcome) => {
    const { installIpcDouble } = await import('../testing/ipc-double');
    const { markRead } = await import('./unread-clearing');
    const ipc = installIpcDouble({ handlers: { matrix_mark_room_timeline_read: handler } });
    try {
      const c = cache();
      const pending: ((a: unknown) => void)[] = [];
      const observer = new QueryObserver(c.client, { queryKey: queryKeys.rooms(), queryFn: () => new Promise((r) => pending.push(r)), staleTime: Infinity });
      const unsubscribe = observer.subscribe(() => {});
      let settled = false;
      const done = markRead(c.client, { kind: 'room', roomId: kRoom }).then(() => 'ok', () => 'failed').finally(() => (settled = true));
      await vi.waitFor(() => expect(pending).toHaveLength(1));
      await new Promise((r) => setTimeout(r, 0));
      expect(settled).toBe(false);
      pending[0]({ rooms: [{ ...c.room(), unreadCount: 2 }], ready: true, roomListReady: true });
      expect(await done).toBe(outcome);
      expect(c.listed()?.[0].unreadCount).toBe(2);
      unsubscribe();
    } finally {
      ipc.uninstall();
    }
  });
});
