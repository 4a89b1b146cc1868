// The rooms page: the room sidebar beside the routed room, and the page state the room page reads
// through the outlet.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Outlet, useLocation, useNavigate, useOutletContext, useParams } from 'react-router';
import { matrixApi, ReferenceEvents } from '../../api/matrix-api';
import type { RoomListAnswer } from '../../api/room-types';
import logo from '../../assets/tovra-just-logo.png';
import { useBackendEvent } from '../../data/hooks';
import { usePendingMutes } from '../../data/room-mute';
import { setLastConversation } from '../../data/page-stores';
import { queries } from '../../data/queries';
import { PageLayout } from '../../main/page-layout';
import { totalUnreadCount } from '../../shared/helpers';
import { Spinner } from '../../ui/spinner';
import { ComposerDraftsProvider } from './composer/drafts-provider';
import { readTaskThreadSelection } from './composer/references';
import { useOwnUserId } from '../../shared/people/use-people';
import { normalisePinnedRooms, pinnedRoomsKey, togglePinned, type PinnedRooms } from '../../shared/room-list-model';
import { RoomListSidebar } from './room-list-sidebar';
import { chooseThread, roomPaneStates } from './room-pane-state-store';
import { roomPath } from './room-row';
import styles from './rooms.module.css';
import { useHeldFor } from './use-held-for';

export interface RoomsOutletContext {
  roomsReady: boolean;
  /** Raised when the user asks to see again the conversation that is already open. */
  revealToken: number;
  /** What the latest of those requests asked to see: a message of the room, or its open thread. */
  revealRequest?: RevealRequest | null;
  /** Tells the page a thread's title (the room list names starred threads by it). */
  /** The titles a room's thread lists know, as thread identifier and title. */
  setThreadTitles?: (roomId: string, titles: readonly (readonly [string, string])[]) => void;
  /** The pinned rooms' identifiers. */
  pinnedRoomIds?: ReadonlySet<string>;
  /** Whether a pin change is on its way. */
  pinPending?: boolean;
  /** Pins the room, or unpins it when it is pinned. */
  togglePin?: (roomId: string) => void;
}

/** A request to show again (part of) the conversation that is open, told apart by its token. */
export interface RevealRequest {
  token: number;
  roomId: string;
  threadId: string | null;
  eventId: string | null;
}

const titleKey = (roomId: string, threadId: string) => `${roomId}\n${threadId}`;

export const useRoomsOutlet = () => useOutletContext<RoomsOutletContext>();

export const pinnedRoomsQuery = {
  queryKey: pinnedRoomsKey,
  queryFn: async () => normalisePinnedRooms(await matrixApi.getPinnedRooms()),
  retry: false,
};

/** A conversation to show: a room, a thread of it, or a message of either. */
export interface ConversationTarget {
  roomId: string;
  threadId?: string | null;
  eventId?: string | null;
}

/**
 * Whether the target is what the page shows already (so it is revealed in place): the same thread,
 * or the room itself when no message is asked for or no thread is shown.
 */
export function isShownConversation(
  target: ConversationTarget, currentRoomId: string | null, shownThread: string | null,
): boolean {
  if (target.roomId !== currentRoomId) return false;
  if (target.threadId) return target.threadId === shownThread;
  return !target.eventId || shownThread === null;
}

/**
 * Whether the first sync is still to deliver the rooms: the list has stayed empty and not synchronised
 * for 300 ms while the connection is neither failing nor offline.
 */
function useInitialSyncPending(answer: RoomListAnswer | undefined, status: string | undefined): boolean {
  const waiting = answer !== undefined && answer.rooms.length === 0 && !answer.roomListReady
    && status !== 'error' && status !== 'offline';
  return useHeldFor(waiting, 300);
}

/** Opens a conversation, or asks the room page to reveal it when it is the one shown. */
function useRevealConversation(roomId: string | null, threadRootEventId: string | null, reveal: (target: ConversationTarget) => void) {
  const navigate = useNavigate();
  const location = useLocation();
  return useCallback((target: ConversationTarget) => {
    const entry = (location.state ?? {}) as { entryThreadRootEventId?: unknown; suppressThreadRestore?: unknown };
    const shown = roomId ? chooseThread({
      source: null, routedThread: threadRootEventId,
      entryThread: typeof entry.entryThreadRootEventId === 'string' ? entry.entryThreadRootEventId : null,
      suppressRestore: entry.suppressThreadRestore === true, stored: roomPaneStates().get(roomId),
    }).thread : null;
    if (isShownConversation(target, roomId, shown)) {
      reveal(target);
      return;
    }
    const room = roomPath(target.roomId);
    const eventState = target.eventId ? { taskBoardTargetEventId: target.eventId } : {};
    if (target.threadId) {
      void navigate(`${room}/thread/${encodeURIComponent(target.threadId)}`, {
        state: { entryThreadRootEventId: target.threadId, ...eventState },
      });
    } else {
      void navigate(room, { state: target.eventId ? { ...eventState, suppressThreadRestore: true } : undefined });
    }
  }, [roomId, threadRootEventId, location.state, navigate, reveal]);
}

/**
 * The pinned rooms and their toggle: the whole list is written, and the cache holds it once the
 * account data does (a failed change leaves it as it was).
 */
export function usePinToggle(pinned: PinnedRooms | undefined) {
  const client = useQueryClient();
  const { mutate, isPending } = useMutation({
    mutationFn: (next: PinnedRooms) => matrixApi.setPinnedRooms(next).then(() => next),
    onSuccess: (next) => client.setQueryData(pinnedRoomsKey, next),
  });
  const pinnedRoomIds = useMemo(() => new Set((pinned?.rooms ?? []).map((p) => p.roomId)), [pinned]);
  const togglePin = useCallback((roomId: string) => mutate(togglePinned(pinned, roomId)), [mutate, pinned]);
  return useMemo(() => ({ pinnedRoomIds, pinPending: isPending, togglePin }), [pinnedRoomIds, isPending, togglePin]);
}

export function RoomsPage() {
  const ownUserId = useOwnUserId();
  // What the rooms' layouts wait to write is written when the page is left.
  useEffect(() => () => roomPaneStates().flush(), []);
  // The drafts are the account's: the sidebar previews them, the room page's composers write them.
  return (
    <ComposerDraftsProvider userId={ownUserId}>
      <RoomsPageContent />
    </ComposerDraftsProvider>
  );
}

function RoomsPageContent() {
  const { t } = useTranslation('rooms');
  const { roomId, threadRootEventId } = useParams();
  const rooms = useQuery(queries.rooms());
  const pinned = useQuery(pinnedRoomsQuery);
  const pinning = usePinToggle(pinned.data);
  const sync = useQuery(queries.syncState());
  const session = useQuery(queries.session()).data;
  const syncing = useInitialSyncPending(rooms.data, sync.data?.status);
  const [revealRequest, setRevealRequest] = useState<RevealRequest | null>(null);
  const revealToken = revealRequest?.token ?? 0;
  // A room whose mute change is on its way shows the state asked for, also when a newer list
  // arrives before the change is done.
  const pendingMutes = usePendingMutes();
  const fetched = rooms.data?.rooms;
  const list = useMemo(() => (fetched && pendingMutes.size > 0
    ? fetched.map((r) => (pendingMutes.has(r.roomId) && pendingMutes.get(r.roomId) !== (r.isMuted === true)
      ? { ...r, isMuted: pendingMutes.get(r.roomId) } : r))
    : fetched), [fetched, pendingMutes]);
  const ready = rooms.data?.ready === true;
  const reveal = useCallback((target?: ConversationTarget) => setRevealRequest((r) => ({
    token: (r?.token ?? 0) + 1, roomId: target?.roomId ?? roomId ?? '', threadId: target?.threadId ?? null, eventId: target?.eventId ?? null,
  })), [roomId]);
  const revealCurrent = useCallback(() => reveal(), [reveal]);
  const [threadTitles, setThreadTitles] = useState<ReadonlyMap<string, string>>(new Map());
  const setThreadTitlesOf = useCallback((room: string, titles: readonly (readonly [string, string])[]) => {
    setThreadTitles((known) => {
      let next: Map<string, string> | null = null;
      for (const [threadId, title] of titles) {
        if (!title || (next ?? known).get(titleKey(room, threadId)) === title) continue;
        next ??= new Map(known);
        next.set(titleKey(room, threadId), title);
      }
      return next ?? known;
    });
  }, []);
  const threadTitleOf = useCallback((room: string, threadId: string) => threadTitles.get(titleKey(room, threadId)) ?? null,
    [threadTitles]);
  const revealConversation = useRevealConversation(roomId ?? null, threadRootEventId ?? null, reveal);
  useBackendEvent<unknown>(ReferenceEvents.TaskThreadSelected, (payload) => {
    const target = readTaskThreadSelection(payload);
    if (target) revealConversation(target);
  });

  useEffect(() => {
    if (roomId) setLastConversation({ roomId, threadRootEventId: threadRootEventId ?? null });
  }, [roomId, threadRootEventId]);
  const context = useMemo<RoomsOutletContext>(
    () => ({ roomsReady: ready, revealToken, revealRequest, setThreadTitles: setThreadTitlesOf, ...pinning }),
    [ready, revealToken, revealRequest, setThreadTitlesOf, pinning]);
  const revealThread = useCallback((room: string, threadId: string) => revealConversation({ roomId: room, threadId }),
    [revealConversation]);

  if ((rooms.isPending || !ready) && !list?.length) {
    return <div className={styles.centred}><Spinner /><p>{t('splash.loading')}</p></div>;
  }
  return (
    <PageLayout resizable session={session} unreadTotal={totalUnreadCount(list ?? [])} syncStatus={sync.data?.status ?? 'idle'} sidebar={
      <RoomListSidebar rooms={list ?? []} pinned={pinned.data} currentRoomId={roomId ?? null}
        currentThreadId={threadRootEventId ?? null} loading={rooms.isPending} syncing={syncing}
        threadTitleOf={threadTitleOf} onSelectCurrent={revealCurrent} onRevealThread={revealThread} />
    }>
      <div className={styles.roomContent}>
        <Outlet context={context} />
      </div>
    </PageLayout>
  );
}

/** The rooms page without a room: the application's logo, or a spinner while the list loads. */
export function EmptyRoomView() {
  const { t } = useTranslation(['rooms', 'common']);
  const { roomsReady } = useRoomsOutlet();
  if (!roomsReady) return <div className={styles.centred}><Spinner /><p>{t('loading')}</p></div>;
  return (
    <div className={styles.centred} data-testid="empty-room-view">
      <img src={logo} alt="" className={styles.emptyLogo} draggable={false} />
      <p className="visually-hidden">{t('common:selectRoom')}</p>
    </div>
  );
}
