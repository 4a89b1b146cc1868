import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { queryKeys } from '../../../data/query-keys';
import {
  useArchiveToggle, useArchivedThreads, useStarToggle, useStarredThreads, useThreadList, useThreadSummaries,
} from './use-thread-data';

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  vi.restoreAllMocks();
});

// The application's client keeps answers fresh for 30 s by default.
const newClient = () => new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: 30_000 } } });
const wrapperOf = (client: QueryClient) => ({ children }: { children: ReactNode }) =>
  <QueryClientProvider client={client}>{children}</QueryClientProvider>;

describe('thread store writes', () => {
  it.each([
    ['starring is written', 'star', true, 'old', 'sent'],
    ['starring fails', 'star', false, 'old', 'old'],
    ['archiving is written', 'archive', true, 'sent', 'sent'],
    ['archiving fails', 'archive', false, 'sent', 'old'],
  ] as const)('%s: the cache first shows one value, then the other, and nothing is read again',
    async (_, store, ok, during, after) => {
      let settle!: () => void;
      const gate = new Promise<void>((resolve) => (settle = resolve));
      const answer = async () => {
        await gate;
        if (!ok) throw { code: 'Matrix', message: 'refused' };
        return null;
      };
      const double = installIpcDouble({ handlers: {
        matrix_get_starred_threads: () => ({ threads: [] }),
        matrix_get_archived_threads: () => ({ rooms: [] }),
        matrix_set_starred_threads: answer,
        matrix_set_archived_threads: answer,
      } });
      ipc = double;
      const client = newClient();
      const key = store === 'star' ? queryKeys.starredThreads() : queryKeys.archivedThreads();
      const command = store === 'star' ? 'matrix_set_starred_threads' : 'matrix_set_archived_threads';
      const read = store === 'star' ? 'matrix_get_starred_threads' : 'matrix_get_archived_threads';
      const hook = renderHook(() => (store === 'star'
        ? { data: useStarredThreads().data, toggle: useStarToggle() }
        : { data: useArchivedThreads().data, toggle: useArchiveToggle() }), { wrapper: wrapperOf(client) });
      await waitFor(() => expect(hook.result.current.data).toBeDefined());
      const old = client.getQueryData(key);
      let done: Promise<unknown> = Promise.resolve();
      act(() => {
        done = hook.result.current.toggle.toggle({ roomId: '!r:s', threadId: '$t', on: true, title: 'Plan' }).catch(() => {});
      });
      await waitFor(() => expect(double.callsOf(command)).toHaveLength(1));
      const sent = (double.callsOf(command)[0] as { content: unknown }).content;
      const value = { old, sent };
      expect(client.getQueryData(key)).toEqual(value[during]);
      settle();
      await act(async () => void (await done));
      expect(client.getQueryData(key)).toEqual(value[after]);
      expect(double.callsOf(read)).toHaveLength(1);
    });
});

describe('thread lists', () => {
  it.each([
    ['the list', (): unknown => useThreadList('!r:s', 'all'), 'matrix_get_room_threads'],
    ['the summaries', (): unknown => useThreadSummaries('!r:s', ['$a']), 'matrix_load_thread_summaries'],
  ] as const)('%s is not read again however long ago it was read', async (_, use, command) => {
    ipc = installIpcDouble({ handlers: {
      matrix_get_room_threads: () => [],
      matrix_load_thread_summaries: () => [],
    } });
    const client = newClient();
    const first = renderHook(use, { wrapper: wrapperOf(client) });
    await waitFor(() => expect(client.isFetching()).toBe(0));
    expect(ipc.callsOf(command)).toHaveLength(1);
    first.unmount();
    const later = Date.now() + 3_600_000;
    vi.spyOn(Date, 'now').mockReturnValue(later);
    renderHook(use, { wrapper: wrapperOf(client) });
    await waitFor(() => expect(client.isFetching()).toBe(0));
    expect(ipc.callsOf(command)).toHaveLength(1);
  });
});
