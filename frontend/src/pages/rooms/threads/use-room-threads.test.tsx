import { QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createPageQueryClient } from '../../../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import type { ThreadSummary } from './thread-model';
import { useRoomThreads } from './use-room-threads';

let ipc: IpcDouble;
const summary = (roomId: string, id: string, topic: string | null): ThreadSummary => ({
  roomId, threadRootEventId: id, topic, rootBody: topic ? `root of ${id}` : '', rootSender: '@ana:x', latestBody: 'latest', latestSender: '@bo:x',
  latestSenderDisplayName: 'Bo', latestTs: Date.now() - 60_000, replyCount: 1, unreadCount: 0, currentUserParticipated: false,
});

beforeEach(() => {
  ipc = installIpcDouble({
    handlers: {
      matrix_get_room_threads: ({ roomId }) => ({
        threads: roomId === '!a:x' ? [summary('!a:x', '$1', 'Launch plan'), summary('!a:x', '$2', null), summary('!a:x', '$3', 'Budget')] : [],
        pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null },
      }),
      matrix_load_thread_summaries: () => [],
      matrix_get_starred_threads: () => ({ threads: [] }),
      matrix_get_archived_threads: () => ({ rooms: [] }),
      matrix_set_archived_threads: () => Promise.reject({ code: 'Matrix', status: 500, message: 'boom' }),
      app_log_frontend: () => null,
    },
  });
});
afterEach(() => ipc.uninstall());

function mount(roomId: string) {
  const client = createPageQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(({ room }) => useRoomThreads(room, false, false), { wrapper, initialProps: { room: roomId } });
}

describe('a room\'s thread lists', () => {
  it('hand every known title of the "all" list on', async () => {
    const { result } = mount('!a:x');
    await waitFor(() => expect(result.current.knownTitles).toEqual([['$1', 'Launch plan'], ['$3', 'Budget']]));
  });

  it('start each room\'s archived list at its first page, and clear a failed load-more on a room change', async () => {
    const today = Math.floor(Date.now() / 86_400_000);
    const ids = (room: string) => Array.from({ length: 60 }, (_, i) => `$${room}${i}`);
    ipc.handle('matrix_get_archived_threads', () => ({
      rooms: ['a', 'b'].map((r) => ({ roomId: `!${r}:x`, threadIds: ids(r), archivedDays: ids(r).map(() => today) })),
    }));
    ipc.handle('matrix_load_thread_summaries', ({ roomId, threadRootEventIds }) =>
      (threadRootEventIds as string[]).map((id) => summary(roomId as string, id, id)));
    ipc.handle('matrix_get_room_threads', () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: false, loadMoreError: null } }));
    ipc.handle('matrix_load_more_room_threads', () => Promise.reject({ code: 'Matrix', message: 'down' }));
    const { result, rerender } = mount('!a:x');
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    await act(() => result.current.loadMore());
    expect(result.current.loadMoreError).toBe('down');
    act(() => result.current.setFilter('archived'));
    await waitFor(() => expect(result.current.rows).toHaveLength(50));
    await act(() => result.current.loadMore());
    expect(result.current.rows).toHaveLength(60);
    rerender({ room: '!b:x' });
    expect(result.current.loadMoreError).toBeNull();
    act(() => result.current.setFilter('archived'));
    await waitFor(() => expect(result.current.rows).toHaveLength(50));
    expect(result.current.reachedEnd).toBe(false);
  });

  it('clear the archive error when the room changes, and do not bring it back on return', async () => {
    const { result, rerender } = mount('!a:x');
    await waitFor(() => expect(result.current.rows).toHaveLength(3));
    act(() => result.current.toggleArchive(result.current.rows[0]));
    await waitFor(() => expect(result.current.archiveError).toBe('Failed to archive. Please try again.'));
    rerender({ room: '!b:x' });
    expect(result.current.archiveError).toBeNull();
    rerender({ room: '!a:x' });
    expect(result.current.archiveError).toBeNull();
  });
});
