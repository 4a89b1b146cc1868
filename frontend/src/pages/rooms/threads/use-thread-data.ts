// The thread data of a room in the page cache: the back end's "all" and "participated" lists,
// summaries of threads in neither, and the account's starred and archived stores, which are
// written whole (the archive optimistically, put back when the write fails).
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { matrixApi } from '../../../api/matrix-api';
import { queryKeys } from '../../../data/query-keys';
import {
  dayNumber, normaliseArchived, normaliseStarred, withArchived, withStarred,
  type ArchivedThreads, type StarredThreads, type ThreadSummary,
} from './thread-model';

export type ThreadListKind = 'all' | 'participated';

export const threadListKey = (roomId: string, kind: ThreadListKind) => [...queryKeys.threads(roomId), kind] as const;
const kStarredKey = queryKeys.starredThreads();
const kArchivedKey = queryKeys.archivedThreads();
const kNoThreads: ThreadSummary[] = [];

export function useThreadList(roomId: string, kind: ThreadListKind) {
  return useQuery({
    queryKey: threadListKey(roomId || 'none', kind),
    queryFn: () => matrixApi.getRoomThreads(roomId, kind),
    staleTime: Infinity,
    enabled: roomId !== '',
  });
}

/** Summaries of the given threads, read once per set of identifiers. */
export function useThreadSummaries(roomId: string, ids: readonly string[]) {
  const query = useQuery({
    queryKey: [...queryKeys.threadSummaries(roomId), ...ids],
    queryFn: (): Promise<readonly ThreadSummary[]> => matrixApi.loadThreadSummaries(roomId, [...ids]),
    staleTime: Infinity,
    enabled: roomId !== '' && ids.length > 0,
  });
  return ids.length > 0 ? (query.data ?? kNoThreads) : kNoThreads;
}

export function useStarredThreads() {
  return useQuery({
    queryKey: kStarredKey,
    queryFn: async () => normaliseStarred(await matrixApi.getStarredThreads()),
  });
}

export function useArchivedThreads() {
  return useQuery({
    queryKey: kArchivedKey,
    queryFn: async () => normaliseArchived((await matrixApi.getArchivedThreads()) as ArchivedThreads | null, dayNumber(Date.now())),
  });
}

/** A whole-document store whose cache holds what was sent once the write is done. */
function useStoreWrite<T>(key: readonly string[], write: (content: T) => Promise<unknown>) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async (next: T) => write(next),
    onSuccess: (_answer, next) => void client.setQueryData(key, next),
  });
}

/**
 * A whole-document store written optimistically: the new value shows at once; on failure the
 * value before returns, or the store is read again when none was held.
 */
function useOptimisticStoreWrite<T>(key: readonly string[], write: (content: T) => Promise<unknown>) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async (next: T) => write(next),
    onMutate: async (next: T) => {
      await client.cancelQueries({ queryKey: key });
      const previous = client.getQueryData<T>(key);
      client.setQueryData(key, next);
      return { previous };
    },
    onSuccess: (_answer, next) => void client.setQueryData(key, next),
    onError: (_error, _next, context) => {
      if (context?.previous !== undefined) client.setQueryData(key, context.previous);
      else void client.invalidateQueries({ queryKey: key });
    },
  });
}

export interface ThreadToggle {
  roomId: string;
  threadId: string;
  on: boolean;
  title: string;
}

export function useStarToggle() {
  const client = useQueryClient();
  const write = useStoreWrite<StarredThreads>(kStarredKey, (content) => matrixApi.setStarredThreads(content));
  return {
    pending: write.isPending,
    toggle: ({ roomId, threadId, on, title }: ThreadToggle) =>
      write.mutateAsync(withStarred(client.getQueryData<StarredThreads>(kStarredKey), roomId, threadId, on, title, Date.now())),
  };
}

export function useArchiveToggle() {
  const client = useQueryClient();
  const write = useOptimisticStoreWrite<ArchivedThreads>(kArchivedKey, (content) => matrixApi.setArchivedThreads(content));
  return {
    pending: write.isPending,
    toggle: ({ roomId, threadId, on }: ThreadToggle) =>
      write.mutateAsync(withArchived(client.getQueryData<ArchivedThreads>(kArchivedKey), roomId, threadId, on, dayNumber(Date.now()))),
  };
}
