// The room page: the room's header and its panes, the main timeline and, when a thread is open,
// the thread beside it.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type Ref } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { matrixApi } from '../../api/matrix-api';
import type { TimelineMessage } from '../../api/room-types';
import { queries } from '../../data/queries';
import { queryKeys } from '../../data/query-keys';
import { composerKeys } from '../../ui/held-keys';
import { ConversationPane } from './conversation-pane';
import { PaneSendFocusContext, type RoomPageControls } from './pane-focus';
import { InvitationView } from './people/invitation-view';
import { RoomSidePanel } from './people/room-side-panel';
import { roomName } from '../../shared/room-list-model';
import { RoomHeader, ThreadRoomLead } from './room-header';
import {
  clampSidePanelWidth, kSidePanelKeyStep, mainPaneShown, offersMaximize, readSidePanelWidth, readThreadMaximized, splitLimitsOf,
  storeSidePanelWidth, storeThreadMaximized, threadLayoutModeOf, type ThreadLayoutMode,
} from './room-page-model';
import { chooseThread, roomPaneStates } from './room-pane-state-store';
import { roomPath } from './room-row';
import { useRoomsOutlet } from './rooms-page';
import type { Side } from './split-layout-math';
import { SplitPaneLayout, storedThreadPaneWidths, storeThreadPaneWidths, useContainerWidth, type SplitStateChange } from './split-pane-layout';
import { FocusedTimelineView } from './search/focused-timeline-view';
import { FocusedReactionContext, type FocusedReactionPatch } from './search/focused-reactions';
import { MessageSearchPanel } from './search/message-search-panel';
import { useEventNavigation } from './search/use-event-navigation';
import { ThreadPaneHeader } from './threads/thread-pane-header';
import { ThreadQuickEntryStrip } from './threads/thread-quick-entry-strip';
import { useThreadListMode } from './threads/use-thread-list-mode';
import { threadTitle } from './threads/thread-model';
import { threadPath, ThreadsContext } from './threads/threads-context';
import { useRoomThreads } from './threads/use-room-threads';
import { WorkspaceBindingRequestContext } from './workspace/binding-request';
import { timelineWindowQuery } from './use-timeline-window';
import { useDragInterrupt } from '../../ui/use-drag-interrupt';
import styles from './rooms.module.css';

/** How often, and how far apart, a room the account does not know of is asked for before its page closes. */
export const kUnknownRoomAsks = 20;
export const kUnknownRoomAskMs = 500;
/** After how many asks the page says that the room is not on this device yet. */
export const kUnknownRoomNoticeAsks = 2;

export interface RoomPageSlots {
  /** Draws a message's body; the plain-text body when absent. */
  renderBody?: (message: TimelineMessage) => ReactNode;
  /** The actions menu of a message, wrapped around its row (see `RenderActions`). */
  renderActions?: (
    message: TimelineMessage,
    pane: { roomId: string; threadRootEventId: string | null },
    row: (button: ReactNode) => ReactNode,
  ) => ReactNode;
  /**
   * The composer of a pane; a change of `focusToken` asks it to take the keyboard focus (none
   * until the page asks).
   */
  renderComposer?: (pane: { roomId: string; threadRootEventId: string | null }, focusToken?: number, threadTitle?: string) => ReactNode;
  /** Filled with what the page does for its panes' message menus. */
  controls?: Ref<RoomPageControls>;
}

/**
 * Whether `element` holds the keyboard focus on purpose, so that opening a room leaves it there:
 * anything in a dialog, or a text field other than the room list's (whose search opened the room)
 * and a composer's.
 */
export function holdsFocusOnPurpose(element: Element | null): boolean {
  if (!(element instanceof HTMLElement) || element === element.ownerDocument.body) return false;
  if (element.closest('[role="dialog"], [role="alertdialog"]')) return true;
  const field =
    element instanceof HTMLTextAreaElement ||
    element instanceof HTMLSelectElement ||
    (element instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'submit', 'reset'].includes(element.type)) ||
    element.closest('[contenteditable]:not([contenteditable="false"])') !== null;
  if (!field) return false;
  return element.closest('nav') === null && element.closest('.composer') === null;
}

// From this width on the room's section shows the main pane beside an open thread.
const kWideSection = 840;
const kWideWindowQuery = '(min-width: 1400px)';

export function RoomPage(slots: RoomPageSlots) {
  const { t } = useTranslation('rooms');
  const navigate = useNavigate();
  const { roomId = '', threadRootEventId: routedThread = null } = useParams();
  const {
    conversationRevealRequest: revealRequest = null, revealConversation, setThreadTitles, pinnedRoomIds, pinPending = false, togglePin,
  } = useRoomsOutlet();
  // The latest request's token: a request cleared by a route change leaves it as it was.
  const [heldRevealToken, setHeldRevealToken] = useState(revealRequest?.token ?? 0);
  if (revealRequest && revealRequest.token !== heldRevealToken) setHeldRevealToken(revealRequest.token);
  const revealToken = revealRequest?.token ?? heldRevealToken;
  // A reveal that names a message or a thread shows that; only a plain one goes to the newest messages.
  const targetedReveal = revealRequest !== null && (revealRequest.eventId !== null || revealRequest.threadId !== null);
  const [scrollReveals, setScrollReveals] = useState({ token: revealToken, count: 0 });
  if (scrollReveals.token !== revealToken) setScrollReveals({ token: revealToken, count: scrollReveals.count + (targetedReveal ? 0 : 1) });
  // Raised per pane (by thread root, '' for the main pane) when the user leaves a focused
  // timeline for the live one, which then shows its newest messages.
  const [returns, setReturns] = useState<Record<string, number>>({});
  const location = useLocation();
  const [search] = useSearchParams();
  const entry = (location.state ?? {}) as { entryThreadRootEventId?: unknown; suppressThreadRestore?: unknown };
  const entryThread = typeof entry.entryThreadRootEventId === 'string' ? entry.entryThreadRootEventId : null;
  const panes = roomPaneStates();
  const stored = roomId ? panes.get(roomId) : null;
  const choice = chooseThread({
    source: search.get('source'), routedThread, entryThread,
    suppressRestore: entry.suppressThreadRestore === true, stored,
  });
  // A room opens with the thread it was left with (or the one it was entered for) in its address.
  const reopen = !routedThread && choice.thread && (choice.replaceAddress || choice.thread === entryThread) ? choice.thread : null;
  // The thread shown: the address's, else the stored one a notification's address leaves out
  // (the room comes forward with the thread it was left with beside it).
  const threadRootEventId = routedThread ?? (reopen ? null : choice.thread);
  useEffect(() => {
    if (!roomId) return;
    if (reopen) {
      void navigate(`${roomPath(roomId)}/thread/${encodeURIComponent(reopen)}${location.search}`, {
        replace: true, state: { entryThreadRootEventId: reopen },
      });
    }
    // A thread chosen but not put in the address (a notification's) stays remembered.
    else if (routedThread || !choice.thread) panes.setThreadRootEventId(roomId, routedThread);
  }, [roomId, routedThread, reopen, choice.thread, navigate, panes, location.search]);
  const room = useQuery({ queryKey: queryKeys.room(roomId), queryFn: () => matrixApi.getRoom(roomId), enabled: roomId !== '' });
  // A newly opened thread comes to the front; closing it brings the main pane back.
  // The pane in front: the one a notification asks for, else the one the room was left with when
  // it shows the same thread, else the thread. A pane brought forward holds for the page it was
  // brought forward on: a thread chosen again later (from a list, a message) is a new page and
  // comes to the front.
  const [chosen, setChosen] = useState<{ at: string; roomId: string; root: string | null; pane: Side } | null>(null);
  const restored: Side | null = choice.activation ?? (stored && stored.threadRootEventId === threadRootEventId ? stored.activePane : null);
  const activePane: Side = !threadRootEventId ? 'left'
    : chosen && chosen.at === location.key && chosen.roomId === roomId && chosen.root === threadRootEventId ? chosen.pane : (restored ?? 'right');
  const setActivePane = useCallback(
    (pane: Side) => setChosen({ at: location.key, roomId, root: threadRootEventId, pane }),
    [location.key, roomId, threadRootEventId],
  );
  // The layout's widths and front pane go to the room's stored state (at once unless a drag is
  // still going on); its side-by-side widths are also the default of rooms without a state.
  const onLayoutState = useCallback((state: SplitStateChange) => {
    if (!roomId) return;
    const { dragging, ...layout } = state;
    panes.updateLayout(roomId, layout, !dragging);
    if (!dragging && !layout.stackWidths && layout.paneWidths) storeThreadPaneWidths(layout.paneWidths);
  }, [roomId, panes]);
  const layoutMode = useThreadLayoutMode();
  // The thread's maximised flag is read again for each room and thread; a route that brings the
  // main pane forward clears it.
  const activatesLeft = choice.activation === 'left';
  const maximizedKey = `${roomId}\n${threadRootEventId ?? ''}`;
  const [maximizedState, setMaximizedFlag] = useState(() => ({ key: maximizedKey, value: !activatesLeft && readThreadMaximized() }));
  let maximized = maximizedState.value;
  if (maximizedState.key !== maximizedKey) {
    maximized = !activatesLeft && readThreadMaximized();
    setMaximizedFlag({ key: maximizedKey, value: maximized });
  }
  useEffect(() => {
    if (activatesLeft) storeThreadMaximized(false);
  }, [activatesLeft, maximizedKey]);
  const setMaximizedState = useCallback((value: boolean) => setMaximizedFlag({ key: maximizedKey, value }), [maximizedKey]);
  const setMaximized = useCallback((next: boolean) => {
    storeThreadMaximized(next);
    setMaximizedState(next);
  }, [setMaximizedState]);
  // Opening a room (or choosing the open one again, or opening and closing its thread) puts the
  // caret in the composer of the pane in front, unless a field of the page holds the focus.
  const frontRoot = threadRootEventId && activePane === 'right' ? threadRootEventId : null;
  const frontRootRef = useRef(frontRoot);
  const latestRoomId = useRef(roomId);
  useLayoutEffect(() => {
    frontRootRef.current = frontRoot;
    latestRoomId.current = roomId;
  });
  const [composerFocus, setComposerFocus] = useState<{ roomId: string; root: string | null; token: number } | null>(null);
  const focusSerial = useRef(0);
  useLayoutEffect(() => {
    // An action that opens a conversation (a dialog's, a search's) holds keys for its composer even
    // where the focus still is in the dialog or field it came from.
    if (!roomId || (!composerKeys.holding && holdsFocusOnPurpose(document.activeElement))) return;
    composerKeys.hold();
    setComposerFocus({ roomId, root: frontRootRef.current, token: ++focusSerial.current });
  }, [roomId, threadRootEventId, revealToken]);
  // The request stands until the focus next moves: into the composer (done), or anywhere else the
  // user put it meanwhile (the timeline, a button), which a composer drawn later must not take.
  const focusPending = composerFocus !== null;
  useEffect(() => {
    if (!focusPending) return;
    const settle = () => setComposerFocus(null);
    document.addEventListener('focusin', settle);
    return () => document.removeEventListener('focusin', settle);
  }, [focusPending]);
  const focusTokenOf = (root: string | null) =>
    composerFocus && composerFocus.roomId === roomId && composerFocus.root === root ? composerFocus.token : undefined;
  const session = useQuery(queries.session());
  const [searchOpen, setSearchOpen] = useState(false);
  // Another room starts without the message search of the last one.
  const [searchRoom, setSearchRoom] = useState(roomId);
  if (searchRoom !== roomId) {
    setSearchRoom(roomId);
    setSearchOpen(false);
  }
  const isDirect = room.data?.isDirect === true;
  const mainReachedStart = useQuery({
    ...timelineWindowQuery({ roomId }), enabled: roomId !== '', select: (w) => w.pagination.hasReachedStart,
  }).data === true;
  const threads = useRoomThreads(roomId, isDirect, mainReachedStart);
  const listMode = useThreadListMode();
  // A notification's address brings its pane forward once: the open thread chosen again takes the
  // same address without it, with the thread's pane kept in front.
  const fromNotification = search.get('source') === 'notification';
  const dropNotificationSource = useCallback((root: string) => {
    const query = new URLSearchParams(location.search);
    query.delete('source');
    const kept = roomPaneStates().get(roomId);
    if (kept) {
      roomPaneStates().updateLayout(roomId, {
        activePane: 'right', roleHold: kept.roleHold, paneWidths: kept.paneWidths, stackWidths: kept.stackWidths,
      }, true);
    }
    const rest = query.toString();
    void navigate(`${threadPath(roomId, root)}${rest ? `?${rest}` : ''}`, { replace: true, state: { entryThreadRootEventId: root } });
  }, [location.search, navigate, roomId]);
  // What a jump to a message opens: the thread it belongs to, keeping the focused timeline the
  // jump opened there.
  const showThread = useCallback((root: string) => {
    // What is typed once the thread is chosen goes to its composer, also what went into the
    // composer the focus is still in (a click on a list's row need not take the focus from it).
    composerKeys.hold(document, document.activeElement?.closest('.composer') ?? null);
    if (root === threadRootEventId) {
      // The open thread comes forward with the writing in its composer.
      setChosen({ at: location.key, roomId, root, pane: 'right' });
      setComposerFocus({ roomId, root, token: ++focusSerial.current });
      if (fromNotification) dropNotificationSource(root);
      return;
    }
    // The thread's page is drawn after the navigation, which waits for nothing typed meanwhile.
    void navigate(threadPath(roomId, root), { state: { entryThreadRootEventId: root } });
  }, [navigate, location.key, roomId, threadRootEventId, setComposerFocus, fromNotification, dropNotificationSource]);
  // A thread the user chooses (from a list, a message's thread summary): another thread leaves
  // any message jumped to; the rooms page opens it, or reveals the open one, where it can.
  const latestCloseFocus = useRef<() => void>(() => {});
  const openThread = useCallback((root: string) => {
    if (root !== threadRootEventId) latestCloseFocus.current();
    if (!revealConversation) {
      showThread(root);
      return;
    }
    composerKeys.hold(document, document.activeElement?.closest('.composer') ?? null);
    revealConversation({ roomId, threadId: root });
  }, [threadRootEventId, revealConversation, showThread, roomId]);
  const closeThread = useCallback(() => {
    storeThreadMaximized(false);
    setMaximizedState(false);
    panes.setThreadRootEventId(roomId, null);
    void navigate(roomPath(roomId), { state: { suppressThreadRestore: true } });
  }, [navigate, roomId, panes, setMaximizedState]);
  // The section counts as wide from 840 px on; before it was measured, when the window is wide.
  const [sectionRef, sectionWidth] = useContainerWidth();
  const [rowRef, rowWidth] = useContainerWidth();
  const wide = sectionWidth !== null ? sectionWidth >= kWideSection : window.matchMedia?.(kWideWindowQuery).matches === true;
  const unmaximize = useCallback(() => setMaximized(false), [setMaximized]);
  const nav = useEventNavigation({ roomId, openThreadId: threadRootEventId, openThread: showThread, closeThread, unmaximize, wide });
  const closeFocus = nav.focus.close;
  useLayoutEffect(() => {
    latestCloseFocus.current = closeFocus;
  });
  const ownUserId = session.data?.userId ?? null;
  const { patchReaction } = nav.focus;
  const patchFocusedReaction = useCallback<FocusedReactionPatch>((room, eventId, key, set) => {
    if (ownUserId) patchReaction(room, eventId, key, set, ownUserId);
  }, [patchReaction, ownUserId]);
  // A task window's "open chat" names a message: once per navigation, the pane shows it.
  const givenTaskTarget = (location.state as { taskBoardTargetEventId?: unknown } | null)?.taskBoardTargetEventId;
  const taskTarget = typeof givenTaskTarget === 'string' && givenTaskTarget.trim() !== '' ? givenTaskTarget : null;
  const shownTaskTarget = useRef<string | null>(null);
  const navigateToEvent = nav.navigateToEvent;
  // One function for the page's life: the rows (memoised) take it, and a new one at each drawing
  // of the page would draw every row again (a send draws the page).
  const latestNavigate = useRef(navigateToEvent);
  useLayoutEffect(() => {
    latestNavigate.current = navigateToEvent;
  });
  // A jump to a message (a search hit, a replied-to message, a thread's place) ends with the
  // writing in the composer of the pane that shows it, or of the pane in front when it cannot be
  // shown; what is typed while it loads goes there.
  const jumpToEvent = useCallback((eventId: string) => {
    composerKeys.hold();
    void latestNavigate.current(eventId).catch(() => undefined).then((pane) => {
      const root = pane === undefined ? frontRootRef.current : pane;
      setComposerFocus({ roomId: latestRoomId.current, root, token: ++focusSerial.current });
    });
  }, [setComposerFocus]);
  const onNavigateToEvent = jumpToEvent;
  // A reveal of the open conversation that names a message jumps to it; one that names the open
  // thread brings its pane forward. Any other brings the pane it shows back to its newest
  // messages, leaving a message jumped to there.
  const shownReveal = useRef(revealToken);
  // A reveal of a thread not in the address opens it; of the open one, drops a notification's mark.
  const latestRevealThread = useRef<(root: string) => void>(() => {});
  useLayoutEffect(() => {
    latestRevealThread.current = (root) => {
      if (root !== threadRootEventId) void navigate(threadPath(roomId, root), { state: { entryThreadRootEventId: root } });
      else if (fromNotification) dropNotificationSource(root);
    };
  });
  const latestLeaveFocus = useRef<(toThread: boolean) => void>(() => {});
  useEffect(() => {
    if (!revealRequest || shownReveal.current === revealRequest.token) return;
    shownReveal.current = revealRequest.token;
    if (revealRequest.roomId !== roomId) return;
    if (revealRequest.eventId) void latestNavigate.current(revealRequest.eventId);
    else {
      if (revealRequest.threadId !== null) latestRevealThread.current(revealRequest.threadId);
      latestLeaveFocus.current(revealRequest.threadId !== null);
    }
  }, [revealRequest, roomId]);
  const [threadReveal, setThreadReveal] = useState(revealToken);
  if (threadReveal !== revealToken) {
    setThreadReveal(revealToken);
    if (revealRequest?.roomId === roomId && !revealRequest.eventId && revealRequest.threadId && revealRequest.threadId === threadRootEventId) {
      setChosen({ at: location.key, roomId, root: threadRootEventId, pane: 'right' });
    }
  }
  useEffect(() => {
    if (!taskTarget || !roomId || shownTaskTarget.current === location.key) return;
    shownTaskTarget.current = location.key;
    void navigateToEvent(taskTarget);
  }, [taskTarget, roomId, location.key, navigateToEvent]);
  // The titles the thread lists know name the threads in the room list's starred threads: every
  // one of the "all" list, and the open thread's wherever it is known from.
  const openSummary = threadRootEventId ? threads.summaryOf(threadRootEventId) : null;
  const openTitle = openSummary ? threadTitle(openSummary) : '';
  const knownTitles = threads.knownTitles;
  useEffect(() => {
    setThreadTitles?.(roomId, threadRootEventId && openTitle ? [...knownTitles, [threadRootEventId, openTitle]] : knownTitles);
  }, [roomId, threadRootEventId, openTitle, knownTitles, setThreadTitles]);
  const threadsContext = useMemo(() => ({ isDirect, openThreadId: threadRootEventId, openThread }), [isDirect, threadRootEventId, openThread]);
  // While the room loads, its entry in the room list names it.
  const listed = useQuery({ ...queries.rooms(), select: (list) => list.rooms.find((r) => r.roomId === roomId) }).data;
  // A ready list that shows the room as neither joined nor invited closes the page too; a room it
  // lacks is asked for again below before the page closes.
  const listReady = useQuery({ ...queries.rooms(), select: (list) => list.ready }).data === true;
  const listedMembership = listed?.membership;
  useEffect(() => {
    if (!roomId || !listReady || listedMembership === undefined) return;
    if (listedMembership !== 'join' && listedMembership !== 'invite') void navigate('/rooms', { replace: true });
  }, [roomId, listReady, listedMembership, navigate]);
  // A room the ready list lacks is not known yet, whatever the room query answered.
  const listLacks = listReady && listed === undefined;
  const lacksRef = useRef(listLacks);
  useLayoutEffect(() => {
    lacksRef.current = listLacks;
  });
  // A room that is gone, or that the user left, closes. One the account does not know of is
  // asked for again for a while first: a room just made or joined (a direct chat opened from a
  // card, a group just created) reaches the list the room is read from a moment after the answer
  // that names it, later on a busy computer, and the page opened for it, with what is being typed
  // into its composer, stays.
  const unknownAsks = useRef({ roomId, count: 0 });
  const [unknownNoticed, setUnknownNoticed] = useState<string | null>(null);
  const refetchRoom = room.refetch;
  // Whether the user is at work in this page: the keyboard is in its panes (its composer, or its
  // timeline, which hands what is typed to the composer), or keys typed for its composer are held
  // while it is drawn. A page closing then would lose what they type next.
  const writingHere = useCallback(() => {
    if (composerKeys.holding) return true;
    const active = document.activeElement;
    return active instanceof Element && active !== document.body && sectionRef.current?.contains(active) === true;
  }, [sectionRef]);
  useEffect(() => {
    if (room.isPending || room.isFetching || room.isError) return;
    const membership = room.data?.membership;
    if (room.data && (membership === 'join' || membership === 'invite') && !listLacks) return;
    if (room.data && membership !== 'join' && membership !== 'invite') {
      void navigate('/rooms', { replace: true });
      return;
    }
    if (unknownAsks.current.roomId !== roomId) unknownAsks.current = { roomId, count: 0 };
    const asks = unknownAsks.current;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const askAgain = () => {
      if (stopped) return;
      if (asks.count >= kUnknownRoomNoticeAsks) setUnknownNoticed(roomId);
      // While the user writes in it, the page stays and goes on asking; it closes once they stop.
      if (asks.count >= kUnknownRoomAsks && !writingHere()) {
        void navigate('/rooms', { replace: true });
        return;
      }
      timer = setTimeout(() => {
        asks.count += 1;
        void refetchRoom().then((answer) => {
          // A room known now is drawn by the query's new data.
          if (!answer.data || lacksRef.current) askAgain();
        });
      }, kUnknownRoomAskMs);
    };
    askAgain();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [roomId, room.isPending, room.isFetching, room.isError, room.data, listLacks, refetchRoom, navigate, writingHere]);
  const notOnDevice = unknownNoticed === roomId && !room.data && !room.isPending;

  const named = room.data ?? listed;
  const title = named ? roomName(named, t) : '';
  const topic = named?.topic?.trim() || null;
  const serviceRoom = room.data?.isServiceNotification === true;
  // A room without a composer takes no keys: what the opening held back is the page's again.
  const noComposer = serviceRoom || room.data?.membership === 'invite';
  useEffect(() => {
    if (noComposer) composerKeys.stop();
  }, [noComposer, roomId]);
  const pane = (root: string | null) => ({ roomId, threadRootEventId: root });
  // One function per pane for as long as what it draws stays, so the rows (memoised) are not
  // all drawn again when the page is.
  const renderActions = slots.renderActions;
  const mainActions = useMemo(() => paneActions(renderActions, serviceRoom, roomId, null), [renderActions, serviceRoom, roomId]);
  const threadActions = useMemo(
    () => paneActions(renderActions, serviceRoom, roomId, threadRootEventId),
    [renderActions, serviceRoom, roomId, threadRootEventId],
  );
  const actions = (root: string | null) => (root === null ? mainActions : root === threadRootEventId ? threadActions : paneActions(renderActions, serviceRoom, roomId, root));
  const composer = (root: string | null) => (serviceRoom ? null : slots.renderComposer?.(pane(root), focusTokenOf(root), root !== null && root === threadRootEventId ? openTitle : undefined));
  const focusedView = (root: string | null) => {
    const focused = nav.focusedIn(root);
    const onReturn = () => {
      nav.focus.close();
      setReturns((r) => ({ ...r, [root ?? '']: (r[root ?? ''] ?? 0) + 1 }));
    };
    return focused ? (
      <FocusedTimelineView session={focused} threadRootEventId={root} target={nav.targetIn(root)} paging={nav.focus.paging} isDirect={isDirect}
        onPaginate={nav.focus.paginate} onReturn={onReturn} renderBody={slots.renderBody} renderActions={actions(root)}
        onNavigateToEvent={onNavigateToEvent} />
    ) : undefined;
  };
  const threadOpen = threadRootEventId !== null;
  const [bindingRequest, setBindingRequest] = useState<{ roomId: string; sourceType: string; token: number } | null>(null);
  const requestBinding = useCallback(
    (sourceType: string) => setBindingRequest((r) => ({ roomId, sourceType, token: (r?.token ?? 0) + 1 })),
    [roomId],
  );
  const showMain = mainPaneShown(threadOpen, layoutMode, maximized, wide);
  // A plain reveal shows the thread's pane when it names the thread or the main pane is hidden,
  // else the main pane; a focused timeline in the pane shown is closed.
  useLayoutEffect(() => {
    latestLeaveFocus.current = (toThread) => {
      const session = nav.focus.session;
      if (!session) return;
      const threadPane = toThread || (threadOpen && !showMain);
      if (Boolean(session.threadRootEventId) === threadPane) nav.focus.close();
    };
  });
  // A send from a pane shows what was sent: a focused timeline there closes and the pane goes to
  // its newest messages.
  const latestSendFocus = useRef<(root: string | null) => void>(() => {});
  useLayoutEffect(() => {
    latestSendFocus.current = (root) => {
      if (nav.focusedIn(root)) nav.focus.close();
      setReturns((r) => ({ ...r, [root ?? '']: (r[root ?? ''] ?? 0) + 1 }));
    };
  });
  const mainSendFocus = useCallback(() => latestSendFocus.current(null), []);
  const threadSendFocus = useMemo(() => () => latestSendFocus.current(threadRootEventId), [threadRootEventId]);
  // A fork is written in the main composer: the main pane comes forward for it.
  useImperativeHandle(slots.controls, () => ({
    bringMainForward: () => {
      setMaximized(false);
      if (threadOpen && layoutMode === 'stacking') setActivePane('left');
      else if (threadOpen && !mainPaneShown(threadOpen, layoutMode, false, wide)) closeThread();
      setComposerFocus({ roomId, root: null, token: ++focusSerial.current });
    },
    openThread,
    jumpToEvent: (eventId) => void navigateToEvent(eventId),
    focusedItems: (root) => nav.focusedIn(root)?.items ?? null,
  }));
  const canMaximize = offersMaximize(layoutMode, wide);
  // Closing the thread ends a focused timeline shown in its pane (and a jump still on its way);
  // one the main pane shows stays.
  const onCloseThread = () => {
    if (!nav.focus.session || nav.focusedIn(threadRootEventId)) nav.focus.close();
    closeThread();
  };
  const main = showMain ? (
    <PaneSendFocusContext.Provider value={mainSendFocus}>
    <ConversationPane key={roomId} roomId={roomId} isDirect={room.data?.isDirect} serviceRoom={serviceRoom}
      header={<RoomHeader roomId={roomId} room={room.data ?? listed} title={title} serviceRoom={serviceRoom}
        joined={room.data?.membership === 'join'} onOpenSearch={() => setSearchOpen(true)} />}
      forceScrollToken={scrollReveals.count + (returns[''] ?? 0)} renderBody={slots.renderBody} renderActions={actions(null)} composer={composer(null)}
      onNavigateToEvent={onNavigateToEvent} target={nav.targetIn(null)} focused={focusedView(null)}
      navigationError={nav.focus.session?.threadRootEventId ? null : nav.focus.error}
      strip={listMode === 'quickEntry' && !serviceRoom ? (
        <ThreadQuickEntryStrip threads={threads} isDirect={isDirect} selectedThreadId={threadRootEventId} onOpenThread={openThread} />
      ) : null} />
    </PaneSendFocusContext.Provider>
  ) : undefined;
  const thread = threadRootEventId ? (
    <PaneSendFocusContext.Provider value={threadSendFocus}>
    <ConversationPane key={`${roomId}\n${threadRootEventId}`} roomId={roomId} threadRootEventId={threadRootEventId}
      isDirect={room.data?.isDirect} forceScrollToken={returns[threadRootEventId]} renderBody={slots.renderBody} renderActions={actions(threadRootEventId)}
      composer={composer(threadRootEventId)} onNavigateToEvent={onNavigateToEvent}
      target={nav.targetIn(threadRootEventId)} focused={focusedView(threadRootEventId)}
      navigationError={nav.focus.session?.threadRootEventId ? nav.focus.error : null}
      header={
        <ThreadPaneHeader roomId={roomId} threadRootEventId={threadRootEventId} summary={threads.summaryOf(threadRootEventId)}
          threads={threads} ownUserId={session.data?.userId ?? null} onClose={onCloseThread}
          lead={showMain ? undefined : <ThreadRoomLead room={room.data ?? listed} title={title} onClose={onCloseThread} />}
          maximize={canMaximize ? { maximized, onToggle: () => setMaximized(!maximized) } : null} />
      } />
    </PaneSendFocusContext.Provider>
  ) : undefined;
  const joined = room.data?.membership === 'join';
  // A message's binding request holds for the room it was made in.
  const shownBindingRequest = bindingRequest && bindingRequest.roomId === roomId ? bindingRequest : null;
  const layoutLimits = splitLimitsOf(layoutMode);
  return (
    <ThreadsContext.Provider value={threadsContext}>
      <FocusedReactionContext.Provider value={patchFocusedReaction}>
      <WorkspaceBindingRequestContext.Provider value={joined && !serviceRoom ? requestBinding : null}>
      <div ref={rowRef} className={styles.roomWithThreads}>
        <div ref={sectionRef} className={styles.roomContent} data-thread-boundary>
          {room.data?.membership === 'invite' ? (
            <>
              <RoomHeader roomId={roomId} room={room.data} title={title} serviceRoom joined={false} onOpenSearch={() => {}} />
              <InvitationView room={room.data} title={title} topic={topic}
                onAccepted={() => setComposerFocus({ roomId, root: null, token: ++focusSerial.current })} />
            </>
          ) : (
            <>
            {notOnDevice ? <p role="status" className={styles.notOnDevice}>{t('room.notOnDevice')}</p> : null}
            <SplitPaneLayout key={roomId} left={main} right={thread} activePane={activePane}
              onActivePaneChange={setActivePane} onStateChange={onLayoutState} limits={layoutLimits}
              stackingEnabled={layoutMode === 'stacking'} maximized={threadOpen && maximized ? 'right' : null}
              labels={{
                resizePanels: t('room.resizePanels'), resizeTopPane: t('room.resizeTopPane'),
                bringLeft: t('room.bringLeft'), bringRight: t('room.bringRight'),
              }}
              initialState={{ ...stored, paneWidths: stored?.paneWidths ?? storedThreadPaneWidths() }}
              onFocusRequest={(side) => setComposerFocus({
                roomId, root: side === 'right' ? threadRootEventId : null, token: ++focusSerial.current,
              })} />
            </>
          )}
        </div>
        {joined && !serviceRoom && room.data ? (
          <SidePanelColumn rowWidth={rowWidth} mode={layoutMode}>
            <RoomSidePanel room={room.data} title={title} onOpenRoom={(id) => void navigate(roomPath(id))}
              onGone={() => void navigate('/rooms', { replace: true })} bindingRequest={shownBindingRequest}
              pinned={pinnedRoomIds?.has(roomId) ?? false} pinPending={pinPending} onTogglePin={() => togglePin?.(roomId)}
              threadList={listMode === 'panel' ? {
                threads, selectedThreadId: threadRootEventId, onOpenThread: openThread,
                onLocateThread: jumpToEvent,
              } : null} />
          </SidePanelColumn>
        ) : null}
      </div>
      {searchOpen ? (
        <MessageSearchPanel roomId={roomId} onClose={() => setSearchOpen(false)} onLocate={jumpToEvent} />
      ) : null}
      </WorkspaceBindingRequestContext.Provider>
      </FocusedReactionContext.Provider>
    </ThreadsContext.Provider>
  );
}

/** The page's thread layout, read once and shared by every room page. */
function useThreadLayoutMode(): ThreadLayoutMode {
  const mode = useQuery({
    queryKey: queryKeys.threadLayoutMode(),
    queryFn: async () => threadLayoutModeOf(await matrixApi.getThreadLayoutMode()),
    staleTime: Number.POSITIVE_INFINITY,
    retry: false,
  });
  return mode.data ?? 'stacking';
}

/**
 * The side panel's column with the separator that resizes it: dragging leftwards or Arrow Left
 * widens it, within what leaves the panes their minimum; the width is kept on release, and a drag
 * cut short by a lost focus or a hidden page goes back to where it started.
 */
function SidePanelColumn({ rowWidth, mode, children }: { rowWidth: number | null; mode: ThreadLayoutMode; children: ReactNode }) {
  const { t } = useTranslation('room');
  const [width, setWidth] = useState(readSidePanelWidth);
  const drag = useRef<{ startX: number; startWidth: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  // The row holds the panes' section and the panel: a narrower page narrows the panel with it.
  const clamp = (w: number) => clampSidePanelWidth(w, rowWidth, mode);
  const shown = clamp(width);
  useDragInterrupt(dragging, () => {
    if (drag.current) setWidth(drag.current.startWidth);
    drag.current = null;
    setDragging(false);
  });
  return (
    <>
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions, jsx-a11y/no-noninteractive-tabindex */}
      <div role="separator" aria-orientation="vertical" aria-label={t('resizeRoomSidePanel')} tabIndex={0}
        data-testid="room-side-panel-resize-handle" className={styles.sidePanelHandle}
        aria-valuenow={Math.round(shown)} aria-valuemin={240}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
          e.preventDefault();
          const next = clamp(shown + (e.key === 'ArrowLeft' ? kSidePanelKeyStep : -kSidePanelKeyStep));
          setWidth(next);
          storeSidePanelWidth(next);
        }}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          drag.current = { startX: e.clientX, startWidth: shown };
          setDragging(true);
        }}
        onPointerMove={(e) => {
          if (drag.current) setWidth(clamp(drag.current.startWidth + drag.current.startX - e.clientX));
        }}
        onPointerUp={() => {
          if (!drag.current) return;
          drag.current = null;
          setDragging(false);
          storeSidePanelWidth(shown);
        }} />
      <aside className={styles.sidePanel} style={{ width: shown }} data-testid="room-side-panel">{children}</aside>
    </>
  );
}

/** The actions of one pane's rows, or none (a service-notification room has no message menu). */
function paneActions(render: RoomPageSlots['renderActions'], serviceRoom: boolean, roomId: string, root: string | null) {
  if (!render || serviceRoom) return undefined;
  const pane = { roomId, threadRootEventId: root };
  return (m: TimelineMessage, row: (button: ReactNode) => ReactNode) => render(m, pane, row);
}
