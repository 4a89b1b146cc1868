// The rooms page: the room sidebar beside the routed room, and the page state the room page reads
// through the outlet.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NavigationType, Outlet, useLocation, useNavigate, useNavigationType, useOutletContext, useParams } from 'react-router';
import { matrixApi } from '../../api/matrix-api';
import { ReferenceEvents } from '../../shared/reference-events';
import type { RoomListAnswer } from '../../api/room-types';
import logo from '../../assets/tovra-just-logo.png';
import { useBackendEvent } from '../../data/hooks';
import { usePendingMutes } from '../../data/room-mute';
import { lastConversation, setLastConversation } from '../../data/page-stores';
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
  /**
   * The user asked to see again the conversation that is already open: a message of the room, or
   * its open thread. Each request has a token of its own; a route change clears it.
   */
  conversationRevealRequest?: RevealRequest | null;
  /** Opens a conversation, or asks for a reveal of it when it is the one shown. */
  revealConversation?: (target: ConversationTarget) => void;
  /** The thread open in each room, as this page has seen them opened. */
  openThreads?: ReadonlyMap<string, string>;
  /** Records (a thread root) or forgets (null) the room's open thread. */
  setOpenThread?: (roomId: string, threadRootEventId: string | null) => void;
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

/**
 * The thread open in each room, in memory while the page lives: a thread's address records it, a
 * room's address reached going forward (not by a back or forward step) forgets it. It starts from
 * the conversation open last when that was a thread.
 */
function useOpenThreads(roomId: string | null, threadRootEventId: string | null) {
  const navigationType = useNavigationType();
  const [openThreads, setOpenThreads] = useState<ReadonlyMap<string, string>>(() => {
    const last = lastConversation();
    return last?.threadRootEventId ? new Map([[last.roomId, last.threadRootEventId]]) : new Map<string, string>();
  });
  const setOpenThread = useCallback((room: string, thread: string | null) => setOpenThreads((known) => {
    if ((known.get(room) ?? null) === thread) return known;
    const next = new Map(known);
    if (thread) next.set(room, thread);
    else next.delete(room);
    return next;
  }), []);
  // Each visit counts, also a second one of the same address.
  const visit = useLocation().key;
  const [seenVisit, setSeenVisit] = useState<string | null>(null);
  if (seenVisit !== visit) {
    setSeenVisit(visit);
    if (roomId && threadRootEventId) setOpenThread(roomId, threadRootEventId);
    else if (roomId && navigationType !== NavigationType.Pop) setOpenThread(roomId, null);
  }
  return { openThreads, setOpenThread };
}

/**
 * Where a room's row leads: to the thread the room's stored layout names when it has one, else the
 * thread this page saw open in it, else the room.
 */
export function roomLinkOf(roomId: string, openThreads: ReadonlyMap<string, string>): string {
  const stored = roomPaneStates().get(roomId);
  const thread = stored ? stored.threadRootEventId : (openThreads.get(roomId) ?? null);
  return thread ? `${roomPath(roomId)}/thread/${encodeURIComponent(thread)}` : roomPath(roomId);
}

/** Opens a conversation, or asks the room page to reveal it when it is the one shown. */
function useRevealConversation(
  roomId: string | null, threadRootEventId: string | null, reveal: (target: ConversationTarget) => void,
  setOpenThread: (roomId: string, threadRootEventId: string | null) => void,
) {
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
    setOpenThread(target.roomId, target.threadId ?? null);
    const room = roomPath(target.roomId);
    const eventState = target.eventId ? { taskBoardTargetEventId: target.eventId } : {};
    if (target.threadId) {
      void navigate(`${room}/thread/${encodeURIComponent(target.threadId)}`, {
        state: { entryThreadRootEventId: target.threadId, ...eventState },
      });
    } else {
      void navigate(room, { state: target.eventId ? { ...eventState, suppressThreadRestore: true } : undefined });
    }
  }, [roomId, threadRootEventId, location.state, navigate, reveal, setOpenThread]);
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
  // A request holds for the route it was made on: any route change clears it. Tokens keep growing
  // across cleared requests, so a new request never repeats an old one's.
  const visit = useLocation().key;
  const [madeRequest, setRevealRequest] = useState<RevealRequest & { at: string } | null>(null);
  const revealRequest = useMemo<RevealRequest | null>(() => {
    if (madeRequest?.at !== visit) return null;
    return { token: madeRequest.token, roomId: madeRequest.roomId, threadId: madeRequest.threadId, eventId: madeRequest.eventId };
  }, [madeRequest, visit]);
  const revealSerial = useRef(0);
  const { openThreads, setOpenThread } = useOpenThreads(roomId ?? null, threadRootEventId ?? null);
  // A room whose mute change is on its way shows the state asked for, also when a newer list
  // arrives before the change is done.
  const pendingMutes = usePendingMutes();
  const fetched = rooms.data?.rooms;
  const list = useMemo(() => (fetched && pendingMutes.size > 0
    ? fetched.map((r) => (pendingMutes.has(r.roomId) && pendingMutes.get(r.roomId) !== (r.isMuted === true)
      ? { ...r, isMuted: pendingMutes.get(r.roomId) } : r))
    : fetched), [fetched, pendingMutes]);
  const ready = rooms.data?.ready === true;
  const reveal = useCallback((target?: ConversationTarget) => setRevealRequest({
    token: ++revealSerial.current, roomId: target?.roomId ?? roomId ?? '', threadId: target?.threadId ?? null,
    eventId: target?.eventId ?? null, at: visit,
  }), [roomId, visit]);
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
  const revealConversation = useRevealConversation(roomId ?? null, threadRootEventId ?? null, reveal, setOpenThread);
  useBackendEvent<unknown>(ReferenceEvents.TaskThreadSelected, (payload) => {
    const target = readTaskThreadSelection(payload);
    if (target) revealConversation(target);
  });

  useEffect(() => {
    if (roomId) setLastConversation({ roomId, threadRootEventId: threadRootEventId ?? null });
  }, [roomId, threadRootEventId]);
  const context = useMemo<RoomsOutletContext>(
    () => ({
      roomsReady: ready, conversationRevealRequest: revealRequest, revealConversation, openThreads, setOpenThread,
      setThreadTitles: setThreadTitlesOf, ...pinning,
    }),
    [ready, revealRequest, revealConversation, openThreads, setOpenThread, setThreadTitlesOf, pinning]);
  const linkOf = useCallback((room: string) => roomLinkOf(room, openThreads), [openThreads]);
  const revealThread = useCallback((room: string, threadId: string) => revealConversation({ roomId: room, threadId }),
    [revealConversation]);

  if ((rooms.isPending || !ready) && !list?.length) {
    return <div className={styles.centred}><Spinner /><p>{t('splash.loading')}</p></div>;
  }
  return (
    <PageLayout resizable session={session} unreadTotal={totalUnreadCount(list ?? [])} syncStatus={sync.data?.status ?? 'idle'} sidebar={
      <RoomListSidebar rooms={list ?? []} pinned={pinned.data} currentRoomId={roomId ?? null}
        currentThreadId={threadRootEventId ?? null} loading={rooms.isPending} syncing={syncing}
        threadTitleOf={threadTitleOf} onSelectCurrent={revealCurrent} onRevealThread={revealThread}
        linkOf={linkOf} pinPending={pinning.pinPending} onTogglePin={pinning.togglePin} />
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
