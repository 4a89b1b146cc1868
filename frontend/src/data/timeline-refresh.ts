// What a change of a message makes stale once its command answered: the timeline it sits in and
// the lists that show it (the room list's latest message, the room's thread lists).
import { QueryClientContext, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { useCallback, useContext } from 'react';
import { queryKeys } from './query-keys';

export type TimelineChange = 'send' | 'reaction' | 'retry' | 'redact' | 'deleteFailed' | 'edit';

/** The entries a change of a message in the room's main timeline, or in a thread, makes stale. */
export function keysStaleAfter(change: TimelineChange, roomId: string, threadRootEventId: string | null): QueryKey[] {
  const main = queryKeys.timeline(roomId);
  const thread = threadRootEventId ? queryKeys.threadTimeline(roomId, threadRootEventId) : null;
  const threads = queryKeys.threads(roomId);
  const rooms = queryKeys.rooms();
  switch (change) {
    case 'send':
      return thread ? [thread, threads] : [main];
    case 'reaction':
      return thread ? [thread, main] : [main];
    case 'retry':
    case 'deleteFailed':
      return thread ? [thread, threads, rooms] : [main, rooms];
    case 'redact':
      return thread ? [main, threads, rooms, thread] : [main, threads, rooms];
    case 'edit':
      return thread ? [main, thread, threads, rooms] : [main, threads, rooms];
  }
}

export function refreshAfterTimelineChange(
  client: QueryClient | undefined,
  change: TimelineChange,
  roomId: string,
  threadRootEventId: string | null,
): void {
  if (!client) return;
  for (const queryKey of keysStaleAfter(change, roomId, threadRootEventId)) void client.invalidateQueries({ queryKey });
}

/**
 * The refresh for the page's cache; content that is shown without one (previews, tests) has
 * nothing to refresh.
 */
export function useTimelineRefresh(): (change: TimelineChange, roomId: string, threadRootEventId: string | null) => void {
  const client = useContext(QueryClientContext);
  return useCallback(
    (change, roomId, threadRootEventId) => refreshAfterTimelineChange(client, change, roomId, threadRootEventId),
    [client],
  );
}
