// Marking read clears the unread marks in the page at once: the room's counts in the room list and
// the room, and the threads' in every thread list of the room. Nothing is rolled back; the
// refresh that follows every mark-read puts back whatever the back end still counts.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import type { RoomListAnswer, RoomSummary } from '../api/room-types';
import { matrixApi } from '../api/matrix-api';
import { queryKeys } from './query-keys';

interface ThreadUnread {
  threadRootEventId?: string;
  unreadCount?: number | null;
  unreadMentionCount?: number;
  unreadMentionKind?: string | null;
  unreadAgentTurnStatus?: string | null;
  currentUserParticipated?: boolean | null;
}

const kThreadFamilies = ['threads', 'thread-summaries', 'starred-thread-summaries', 'archived-thread-summaries'];
const kClearedThread = { unreadCount: null, unreadMentionCount: 0, unreadMentionKind: null, unreadAgentTurnStatus: null };

/** Whether a patch changed none of the room's fields. */
function samePatch(room: RoomSummary, patched: RoomSummary): boolean {
  for (const key of Object.keys(patched) as (keyof RoomSummary)[]) if (!Object.is(room[key], patched[key])) return false;
  return true;
}

// A room whose marks are clear already stays as it is: the lists built on it are not drawn again
// for every message read in an open room.
function patchRoom(client: QueryClient, roomId: string, patch: (room: RoomSummary) => RoomSummary) {
  const list = client.getQueryData<RoomListAnswer>(queryKeys.rooms());
  if (list && Array.isArray(list.rooms)) {
    if (list.rooms.some((r) => r.roomId === roomId && !samePatch(r, patch(r)))) {
      client.setQueryData<RoomListAnswer>(queryKeys.rooms(), { ...list, rooms: list.rooms.map((r) => (r.roomId === roomId ? patch(r) : r)) });
    }
  }
  const room = client.getQueryData<RoomSummary>(queryKeys.room(roomId));
  if (room) {
    const patched = patch(room);
    if (!samePatch(room, patched)) client.setQueryData<RoomSummary>(queryKeys.room(roomId), patched);
  }
}

/** The room's thread-list entries: each a list of summaries or an object with a `threads` list. */
function threadEntries(client: QueryClient, roomId: string): [QueryKey, ThreadUnread[]][] {
  const found: [QueryKey, ThreadUnread[]][] = [];
  for (const [key, data] of client.getQueriesData<unknown>({
    predicate: (q) => kThreadFamilies.includes(q.queryKey[0] as string) && q.queryKey[1] === roomId,
  })) {
    const list = Array.isArray(data) ? data : Array.isArray((data as { threads?: unknown } | undefined)?.threads) ? (data as { threads: unknown[] }).threads : null;
    if (list) found.push([key, list as ThreadUnread[]]);
  }
  return found;
}

function patchThreads(client: QueryClient, roomId: string, patch: (t: ThreadUnread) => ThreadUnread) {
  for (const [key] of threadEntries(client, roomId)) {
    client.setQueryData<unknown>(key, (data: unknown) => {
      if (Array.isArray(data)) return (data as ThreadUnread[]).map(patch);
      const o = data as { threads: ThreadUnread[] };
      return { ...o, threads: o.threads.map(patch) };
    });
  }
}

/** Mark room read: the room's unread count goes to 0. */
export function clearRoomUnread(client: QueryClient, roomId: string) {
  patchRoom(client, roomId, (r) => ({ ...r, unreadCount: 0 }));
}

/** Mark room and threads read: every unread mark of the room and its threads goes. */
export function clearRoomAndThreadsUnread(client: QueryClient, roomId: string) {
  patchRoom(client, roomId, (r) => ({
    ...r, unreadCount: 0, unreadMentionCount: 0, unreadMentionKind: null, hasUnreadThread: false, unreadAgentTurnStatus: null,
  }));
  patchThreads(client, roomId, (t) => ({ ...t, ...kClearedThread }));
}

/** Mark thread read: the thread's marks go, and the room's mentions and unread-thread mark with them. */
export function clearThreadUnread(client: QueryClient, roomId: string, root: string) {
  let mentions = 0;
  let otherUnread = false;
  const room = client.getQueryData<RoomSummary>(queryKeys.room(roomId))
    ?? client.getQueryData<RoomListAnswer>(queryKeys.rooms())?.rooms.find((r) => r.roomId === roomId);
  const pairChat = room?.isDirect === true && room.activeMemberCount === 2;
  for (const [, list] of threadEntries(client, roomId)) {
    for (const t of list) {
      if (t.threadRootEventId === root) mentions = Math.max(mentions, t.unreadMentionCount ?? 0);
      else if ((t.unreadCount ?? 0) > 0 && (t.currentUserParticipated === true || pairChat)) otherUnread = true;
    }
  }
  patchThreads(client, roomId, (t) => (t.threadRootEventId === root ? { ...t, ...kClearedThread } : t));
  patchRoom(client, roomId, (r) => ({
    ...r,
    unreadMentionCount: Math.max(0, (r.unreadMentionCount ?? 0) - mentions),
    hasUnreadThread: otherUnread ? r.hasUnreadThread : false,
  }));
}

/** After every mark-read, success or failure: the room's unread entries are read again. */
export function refreshRoomUnread(client: QueryClient, roomId: string): Promise<unknown> {
  return Promise.all([
    queryKeys.rooms(), queryKeys.room(roomId), queryKeys.threads(roomId), queryKeys.threadSummaries(roomId),
    queryKeys.starredThreadSummaries(roomId), queryKeys.archivedThreadSummaries(roomId),
  ].map((queryKey) => client.invalidateQueries({ queryKey })));
}

/** The mutations that mark a room and its threads read, by room: menus wait for their own room's. */
export const roomMarkReadMutationKey = (roomId: string) => ['room-mark-read', roomId] as const;

/** What a mark-read covers: the room alone, the room with all its threads, or one thread. */
export type MarkReadTarget =
  | { kind: 'room'; roomId: string }
  | { kind: 'roomAndThreads'; roomId: string }
  | { kind: 'thread'; roomId: string; threadRootEventId: string };

/**
 * Marks read: fetches of the entries about to be cleared are cancelled first (an answer already
 * on its way would put the old counts back), the marks are cleared, the back end is told, and the
 * room's unread entries are read again however the call ended.
 */
export async function markRead(client: QueryClient, target: MarkReadTarget): Promise<void> {
  const { roomId } = target;
  const cancelled: QueryKey[] = [queryKeys.rooms(), queryKeys.room(roomId)];
  if (target.kind !== 'room') {
    cancelled.push(queryKeys.threads(roomId), queryKeys.threadSummaries(roomId), queryKeys.starredThreadSummaries(roomId));
  }
  await Promise.all(cancelled.map((queryKey) => client.cancelQueries({ queryKey })));
  if (target.kind === 'room') clearRoomUnread(client, roomId);
  else if (target.kind === 'roomAndThreads') clearRoomAndThreadsUnread(client, roomId);
  else clearThreadUnread(client, roomId, target.threadRootEventId);
  try {
    if (target.kind === 'room') await matrixApi.markRoomTimelineRead(roomId);
    else if (target.kind === 'roomAndThreads') await matrixApi.markRoomAndThreadsRead(roomId);
    else await matrixApi.markThreadTimelineRead(roomId, target.threadRootEventId);
  } finally {
    await refreshRoomUnread(client, roomId);
  }
}
