// The page's query cache, with the defaults every window uses.
import { QueryClient } from '@tanstack/react-query';

export function createPageQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { refetchOnWindowFocus: false, retry: 1, staleTime: 30_000 },
    },
  });
}

/** The session record as the back end reports it. */
export interface Session {
  hasSession: boolean;
  homeserver: string | null;
  userId: string | null;
  displayName: string | null;
  avatarUrl: string | null;
  emailAddress?: string | null;
}

export const kNoSession: Session = {
  hasSession: false,
  homeserver: null,
  userId: null,
  displayName: null,
  avatarUrl: null,
};
