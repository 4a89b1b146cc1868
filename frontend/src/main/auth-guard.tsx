// Waits for the stored session to be restored and sends the user to sign-in when there is none.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { logWarning } from '../api/frontend-log';
import { MatrixEvents } from '../api/matrix-api';
import { useBackendEvent, useSessionRestore } from '../data/hooks';
import { queries } from '../data/queries';
import { markRead } from '../data/unread-clearing';
import { UpstreamSessionGuard } from './upstream-session';
import { WorkspaceGroupAutoInit } from '../pages/rooms/workspace/auto-init';
import { TaskThreadSelectionListener } from '../pages/rooms/task-thread-selection';
import { composerKeys } from '../ui/held-keys';
import type { Session } from '../frame/query-client';
import { SessionContext } from './session-context';

export { useAuthGuardContext } from './session-context';

export function useSession() {
  return useQuery({ ...queries.session(), enabled: false, staleTime: Infinity });
}

export function useSessionNavigation() {
  const navigate = useNavigate();
  useBackendEvent<Session | null>(MatrixEvents.SessionChanged, (session) => {
    void navigate(session?.hasSession ? '/rooms' : '/login', { replace: true });
  });
}

export interface NavigationRequest {
  roomId: string;
  threadRootEventId: string | null;
  notification: boolean;
}

const trimmedText = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : null);

/** A deep link or notification click, or null when its identifiers are not usable. */
export function readNavigationRequest(payload: unknown): NavigationRequest | null {
  const p = (payload ?? {}) as Record<string, unknown>;
  const roomId = trimmedText(p.roomId);
  if (!roomId) return null;
  let threadRootEventId: string | null = null;
  if (p.threadRootEventId !== undefined && p.threadRootEventId !== null) {
    threadRootEventId = trimmedText(p.threadRootEventId);
    if (!threadRootEventId) return null;
  }
  return { roomId, threadRootEventId, notification: p.source === 'notification' };
}

/** A deep link or a notification asks the main window to show a room or thread. */
export const NavigationRequested = 'app:deep-link-navigation-requested';

/** Opens the room or thread a deep link or notification names, then marks it read. */
function NavigationRequestListener() {
  const client = useQueryClient();
  const navigate = useNavigate();
  const location = useLocation();
  useBackendEvent<unknown>(NavigationRequested, (payload) => {
    const request = readNavigationRequest(payload);
    if (!request) return;
    const room = `/rooms/${encodeURIComponent(request.roomId)}`;
    const path = request.threadRootEventId
      ? `${room}/thread/${encodeURIComponent(request.threadRootEventId)}`
      : room;
    // The room's page may take a while to show (another page is open): its composer gets what is
    // typed meanwhile, also what is typed into the composer of the conversation left behind,
    // which keeps the focus until the page changes.
    const left = path === location.pathname ? null : (document.activeElement?.closest('.composer') ?? null);
    composerKeys.hold(document, left);
    void navigate(request.notification ? `${path}?source=notification` : path);
    const { roomId, threadRootEventId } = request;
    const marked = markRead(client, threadRootEventId ? { kind: 'thread', roomId, threadRootEventId } : { kind: 'room', roomId });
    marked.catch(() => logWarning('Failed to mark deep link target read'));
  });
  return null;
}

export function AuthGuard({ children }: { children: ReactNode }) {
  const restore = useSessionRestore();
  const session = useSession();
  const navigate = useNavigate();
  useSessionNavigation();
  const restoring = restore.isPending;
  const noSession = !restoring && session.data !== undefined && !session.data.hasSession;
  useEffect(() => {
    if (noSession) void navigate('/login', { replace: true });
  }, [noSession, navigate]);
  // Nothing is drawn while the restore runs or without a session (the sign-in page follows).
  if (restoring || !session.data?.hasSession) return null;
  return (
    <SessionContext.Provider value={session.data} key={`${session.data.homeserver}|${session.data.userId}`}>
      <NavigationRequestListener />
      <TaskThreadSelectionListener />
      <UpstreamSessionGuard homeserver={session.data.homeserver} userId={session.data.userId} />
      <WorkspaceGroupAutoInit />
      {children}
    </SessionContext.Provider>
  );
}
