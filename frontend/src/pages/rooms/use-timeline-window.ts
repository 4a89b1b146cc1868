// The pane's timeline window in the query cache, under the timeline keys the event bridge
// invalidates on `matrix:timeline-updated`: each refetch splices the newest items in, and loading
// earlier messages pages the homeserver back and reads one page more.
import { queryOptions, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { matrixApi } from '../../api/matrix-api';
import { queryKeys } from '../../data/query-keys';
import { extendWindow, kPageSize, refreshWindow, type SnapshotReader, type TimelineWindow } from './timeline-window';

export interface TimelineSource {
  roomId: string;
  /** The thread root for a thread pane; absent for the room's main timeline. */
  threadRootEventId?: string | null;
}

function keyOf({ roomId, threadRootEventId }: TimelineSource) {
  return threadRootEventId ? queryKeys.threadTimeline(roomId, threadRootEventId) : queryKeys.timeline(roomId);
}

function readerOf({ roomId, threadRootEventId }: TimelineSource): SnapshotReader {
  return threadRootEventId
    ? (limit) => matrixApi.getThreadTimelineSnapshot(roomId, threadRootEventId, limit ?? undefined)
    : (limit) => matrixApi.getRoomTimelineSnapshot(roomId, limit ?? undefined);
}

// How many items before the newest the rows on screen start, per timeline key.
const depths = new Map<string, number>();
const depthKey = (source: TimelineSource) => JSON.stringify(keyOf(source));

/** Tells the updates of a timeline how far back the user reads. */
export function setReadingDepth(source: TimelineSource, depth: number | null): void {
  if (depth === null) depths.delete(depthKey(source));
  else depths.set(depthKey(source), depth);
}

export function timelineWindowQuery(source: TimelineSource) {
  const queryKey = keyOf(source);
  return queryOptions({
    queryKey,
    queryFn: ({ client }) =>
      refreshWindow(client.getQueryData<TimelineWindow>(queryKey), readerOf(source), depths.get(depthKey(source)) ?? 0),
    // The splice keeps unchanged items itself; a deep comparison of the whole window on every
    // update would cost as much as the history is long.
    structuralSharing: false,
  });
}

/**
 * Reads the window with the page before it; resolves when that is done. The page comes from the
 * homeserver, unless the back end already holds items before the window's first.
 */
export async function loadEarlier(client: QueryClient, source: TimelineSource): Promise<void> {
  const { roomId, threadRootEventId } = source;
  const queryKey = keyOf(source);
  const extend = async () => {
    await client.cancelQueries({ queryKey });
    const before = client.getQueryData<TimelineWindow>(queryKey);
    const next = await extendWindow(before, readerOf(source));
    client.setQueryData(queryKey, next);
    return next.items.length > (before?.items.length ?? 0);
  };
  // Held items first; the homeserver once they are all shown.
  if (client.getQueryData<TimelineWindow>(queryKey)?.moreHeld === true && await extend()) return;
  await (threadRootEventId
    ? matrixApi.paginateThreadTimeline(roomId, threadRootEventId, 'backward', kPageSize)
    : matrixApi.paginateRoomTimeline(roomId, 'backward', kPageSize));
  await extend();
}

export function useTimelineWindow(source: TimelineSource) {
  const client = useQueryClient();
  const query = useQuery(timelineWindowQuery(source));
  const { roomId, threadRootEventId } = source;
  // How many loads of earlier messages run: the pane reports them to its view.
  const [earlierRuns, setEarlierRuns] = useState(0);
  const onLoadEarlier = useCallback(() => {
    setEarlierRuns((n) => n + 1);
    return loadEarlier(client, { roomId, threadRootEventId }).finally(() => setEarlierRuns((n) => n - 1));
  }, [client, roomId, threadRootEventId]);
  const onReadingDepth = useCallback(
    (depth: number | null) => setReadingDepth({ roomId, threadRootEventId }, depth),
    [roomId, threadRootEventId],
  );
  return { query, onLoadEarlier, onReadingDepth, loadingEarlier: earlierRuns > 0 };
}
