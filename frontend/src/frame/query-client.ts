// The page's query cache, with the defaults every window uses.
import { QueryClient } from '@tanstack/react-query';

export function createPageQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { refetchOnWindowFocus: false, retry: 1, staleTime: 30_000 },
    },
  });
}

export type { Session } from '../api/types';
export { kNoSession } from '../data/session';
