// Timeline items and snapshots for the tests of the rooms pages.
import type { TimelineItem, TimelineMessage, TimelineSnapshot } from '../../../api/room-types';

export const kRoom = '!room:example.org';
export const kBase = Date.UTC(2026, 11, 27, 9, 0, 0);

export function message(n: number, over: Partial<TimelineMessage> = {}): TimelineItem {
  return {
    kind: 'message',
    message: {
      itemId: `event:$e${n}`,
      eventId: `$e${n}`,
      renderKey: `event:$e${n}`,
      roomId: kRoom,
      sender: n % 2 ? '@bo:example.org' : '@ana:example.org',
      senderDisplayName: n % 2 ? 'Bo' : 'Ana',
      originServerTs: kBase + n * 1000,
      displayOrderTs: kBase + n * 1000,
      msgtype: 'm.text',
      body: `message ${n}`,
      content: { kind: 'text' },
      reactions: [],
      sendState: 'sent',
      isOwn: n % 2 === 0,
      ...over,
    },
  };
}

export function snapshot(items: TimelineItem[], over: Partial<TimelineSnapshot['pagination']> = {}): TimelineSnapshot {
  // The newest event that reached the server; local echoes have none.
  const last = items.findLast((i) => i.kind === 'message' && !!i.message.eventId);
  return {
    items,
    pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null, ...over },
    latestLiveEventId: last?.kind === 'message' ? (last.message.eventId ?? null) : null,
    gapAfterEventId: null,
  };
}

/** A room timeline of `count` messages that answers the newest `limit` of them. */
export function history(count: number) {
  const items = Array.from({ length: count }, (_, i) => message(i + 1));
  return {
    items,
    read: (limit?: number | null, reachedStart = false) =>
      snapshot(items.slice(limit == null ? 0 : Math.max(0, items.length - limit)), { hasReachedStart: reachedStart }),
  };
}

/** The commands of a signed-in window showing the room "Design", its threads and read marks. */
export const kDesignRoomHandlers: Record<string, (args: Record<string, unknown>) => unknown> = {
  matrix_list_rooms: () => ({ rooms: [{ roomId: kRoom, name: 'Design', membership: 'join' }], ready: true, roomListReady: true }),
  matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
  matrix_get_room: () => ({ roomId: kRoom, name: 'Design', membership: 'join' }),
  matrix_get_login_state: () => ({ state: 'loggedIn', userId: '@ana:example.org' }),
  matrix_paginate_room_timeline: () => null,
  matrix_mark_room_timeline_read: () => true,
  matrix_get_starred_threads: () => ({ threads: [] }),
  matrix_get_archived_threads: () => ({ rooms: [] }),
  app_log_frontend: () => null,
  // The room's schedule service is off: the header offers no schedules.
  room_schedule_capabilities: () => ({ enabled: false, canRead: false, canDismissProposal: false }),
};
