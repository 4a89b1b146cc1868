// The signed-in session that the authentication guard hands to every page below it.
import { createContext, useContext, useMemo } from 'react';
import type { Session } from '../frame/query-client';

export const SessionContext = createContext<Session | null>(null);

/** The signed-in user as pages show it; each field null when absent. */
export interface CurrentUser {
  userId: string | null;
  displayName: string | null;
  avatarUrl: string | null;
  homeserver: string | null;
}

export function useAuthGuardContext(): Session {
  const session = useContext(SessionContext);
  if (!session) throw new Error('useAuthGuardContext must be used within AuthGuard');
  return session;
}

/** The current user's record, from the session the guard hands down (all null outside it). */
export function useCurrentUser(): CurrentUser {
  const session = useContext(SessionContext);
  return useMemo(() => ({
    userId: session?.userId ?? null,
    displayName: session?.displayName ?? null,
    avatarUrl: session?.avatarUrl ?? null,
    homeserver: session?.homeserver ?? null,
  }), [session]);
}
