// The spaces of the minutes platform's workspace provider: the first page from the shared
// workspaces query, further pages on demand, duplicates dropped.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import { matrixApi } from '../../api/matrix-api';
import type { PlatformName } from '../../data/platforms';
import { platformListingOf, type PlatformWorkspace } from '../../shared/workspaces/platform-workspaces-model';
import { queryKeys } from '../../data/query-keys';

export const kSpacePageSize = 20;

export interface SpacePageState {
  extra: PlatformWorkspace[];
  nextPage: number;
  lastTotal: number | null;
  lastLength: number;
}

/** The loaded spaces without duplicates, first seen first. */
export function mergeSpaces(first: PlatformWorkspace[], extra: PlatformWorkspace[]): PlatformWorkspace[] {
  const seen = new Set<string>();
  return [...first, ...extra].filter((w) => !seen.has(w.id) && (seen.add(w.id), true));
}

export function useSpaces(platform: PlatformName | null, provider: string | null) {
  const first = useQuery({
    queryKey: queryKeys.bridgeWorkspaces(provider, { page: 1, pageSize: kSpacePageSize }),
    queryFn: async () => platformListingOf(await matrixApi.listBridgeWorkspaces(provider ?? '', { page: 1, pageSize: kSpacePageSize })),
    enabled: provider !== null && platform !== null,
  });
  const [more, setMore] = useState<SpacePageState>({ extra: [], nextPage: 2, lastTotal: null, lastLength: 0 });
  const [loadingMore, setLoadingMore] = useState(false);
  const [moreFailed, setMoreFailed] = useState(false);
  const spaces = mergeSpaces(first.data?.workspaces ?? [], more.extra);
  // The total and the page length are those of the last page answered.
  const total = more.nextPage > 2 ? more.lastTotal : (first.data?.total ?? null);
  const lastLength = more.nextPage > 2 ? more.lastLength : (first.data?.workspaces.length ?? 0);
  const hasMore = first.isSuccess && (total !== null ? spaces.length < total : lastLength === kSpacePageSize);

  // One page at a time, also when two callers ask before the flag has rendered.
  const inFlight = useRef(false);
  const loadMore = useCallback(async () => {
    if (!provider || inFlight.current || !hasMore) return;
    inFlight.current = true;
    setLoadingMore(true);
    setMoreFailed(false);
    try {
      const page = platformListingOf(await matrixApi.listBridgeWorkspaces(provider, { page: more.nextPage, pageSize: kSpacePageSize }));
      setMore((m) => ({ extra: [...m.extra, ...page.workspaces], nextPage: m.nextPage + 1, lastTotal: page.total, lastLength: page.workspaces.length }));
    } catch {
      setMoreFailed(true);
    } finally {
      inFlight.current = false;
      setLoadingMore(false);
    }
  }, [provider, hasMore, more.nextPage]);

  return { spaces, loading: first.isPending && first.fetchStatus !== 'idle', failed: first.isError, hasMore, loadMore, loadingMore, moreFailed, retry: first.refetch, ready: first.isSuccess };
}
