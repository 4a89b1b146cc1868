// The page's data layer: its query cache wired to the back-end events, the entries every window
// keeps loaded and, in the main window, the unread count for the tray and the desktop.
import { QueryClientProvider, useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { logWarning } from '../api/frontend-log';
import { shellCalls } from '../api/shell-calls';
import { roomsOf, totalUnreadCount, type UnreadRoom } from '../shared/helpers';
import { isMainWindow, isShellRuntime } from '../api/matrix-api';
import { installEventBridge } from '../data/event-bridge';
import { useSessionQuery, useSessionRestore } from '../data/hooks';
import { seedEarlyStart } from '../data/session';
import { queries } from '../data/queries';
import { createPageQueryClient, type Session } from './query-client';

/** The count and sync status shown on the tray icon and the desktop badge. */
export function unreadReport(
  session: Session | undefined,
  rooms: readonly UnreadRoom[] | undefined,
  syncStatus: string | undefined,
): { count: number; syncStatus: 'disconnected' | null } {
  const hasSession = session?.hasSession === true;
  return {
    count: hasSession ? totalUnreadCount(rooms ?? []) : 0,
    syncStatus: hasSession && (syncStatus === 'error' || syncStatus === 'offline') ? 'disconnected' : null,
  };
}

/** Every window keeps its session entry loaded. */
function SessionKeeper() {
  useSessionQuery();
  return null;
}

/**
 * Keeps the main window's session and, while signed in, its configuration entries loaded. The
 * window learns its session from the restore and reads the login state only after it.
 */
function ConfigurationKeeper() {
  const restore = useSessionRestore();
  const session = useSessionQuery(!restore.isPending);
  const signedIn = session.data?.hasSession === true;
  const config = useQuery({ ...queries.tamsiConfig(), enabled: signedIn });
  useQuery({ ...queries.organizationContext(), enabled: signedIn });
  useQuery({ ...queries.effectiveMeetingConfig(config.data?.meeting ?? null), enabled: signedIn && config.isSuccess });
  return null;
}

function UnreadReporter() {
  const session = useQuery({ ...queries.session(), enabled: false });
  // The badge counts the rooms whatever page is shown: the list is kept loaded while signed in.
  const rooms = useQuery({ ...queries.rooms(), enabled: session.data?.hasSession === true });
  const sync = useQuery(queries.syncState());
  const { count, syncStatus } = unreadReport(session.data, roomsOf(rooms.data), sync.data?.status ?? 'idle');
  useEffect(() => {
    if (!isShellRuntime()) return;
    shellCalls.updateTrayBadge(count, syncStatus).catch(() => {});
    shellCalls.updateDesktopUnread(count).catch(() => {});
  }, [count, syncStatus]);
  return null;
}

export function DataLayerProvider({ children }: { children: ReactNode }) {
  const [queryClient] = useState(() => {
    const client = createPageQueryClient();
    // The main window's first frame shows what its start has already read.
    if (isMainWindow()) seedEarlyStart(client);
    return client;
  });
  const main = useMemo(() => isMainWindow(), []);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let active = true;
    installEventBridge(queryClient, { mainWindow: main }).then(
      (u) => (active ? (unlisten = u) : u()),
      (error: unknown) => logWarning('Failed to follow back-end events', error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [queryClient, main]);
  return (
    <QueryClientProvider client={queryClient}>
      {main ? <ConfigurationKeeper /> : <SessionKeeper />}
      {main ? <UnreadReporter /> : null}
      {children}
    </QueryClientProvider>
  );
}
