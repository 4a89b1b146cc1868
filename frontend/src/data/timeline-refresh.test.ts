import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { queryKeys } from './query-keys';
import { refreshAfterTimelineChange, type TimelineChange } from './timeline-refresh';

const kRoom = '!r:x';
const kRoot = '$root';
const kEntries = {
  main: queryKeys.timeline(kRoom),
  thread: queryKeys.threadTimeline(kRoom, kRoot),
  threads: [...queryKeys.threads(kRoom), 'all'],
  rooms: queryKeys.rooms(),
} as const;

function staleAfter(change: TimelineChange, thread: string | null): string[] {
  const client = new QueryClient();
  for (const key of Object.values(kEntries)) client.setQueryData(key, {});
  refreshAfterTimelineChange(client, change, kRoom, thread);
  return Object.entries(kEntries)
    .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
    .map(([name]) => name)
    .sort();
}

describe('what a change of a message makes stale', () => {
  it.each([
    ['send', null, ['main']],
    ['send', kRoot, ['thread', 'threads']],
    ['reaction', null, ['main']],
    ['reaction', kRoot, ['main', 'thread']],
    ['retry', null, ['main', 'rooms']],
    ['retry', kRoot, ['rooms', 'thread', 'threads']],
    ['deleteFailed', null, ['main', 'rooms']],
    ['deleteFailed', kRoot, ['rooms', 'thread', 'threads']],
    ['redact', null, ['main', 'rooms', 'threads']],
    ['redact', kRoot, ['main', 'rooms', 'thread', 'threads']],
    ['edit', null, ['main', 'rooms', 'threads']],
    ['edit', kRoot, ['main', 'rooms', 'thread', 'threads']],
  ] as const)('%s in %s', (change, thread, expected) => {
    expect(staleAfter(change, thread)).toEqual([...expected].sort());
  });
});
