// The signed-in session that the authentication guard hands to every page below it.
import { createContext, useContext } from 'react';
import type { Session } from '../frame/query-client';

export const SessionContext = createContext<Session | null>(null);

export function useAuthGuardContext(): Session {
  const session = useContext(SessionContext);
  if (!session) throw new Error('useAuthGuardContext must be used within AuthGuard');
  return session;
}
