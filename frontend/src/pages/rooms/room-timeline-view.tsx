// The scrolling message list of a pane: virtualised rows with measured heights, anchored at the
// bottom, following new messages while the user stays there, and keeping the rows in place when
// earlier messages are prepended or new ones arrive while the user reads further up.
import { measureElement, useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { ArrowDown } from 'lucide-react';
import { useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { Trans, useTranslation } from 'react-i18next';
import type { TimelineItem, TimelineMessage } from '../../api/room-types';
import { useSession } from '../../main/auth-guard';
import { Spinner } from '../../ui/spinner';
import { useAgentPane } from './agent-content/agent-pane';
import { attachSuggestions } from './agent-content/suggestions';
import { BoxSelectionContext, rowExtents, useBoxSelection } from './message-actions/box-selection';
import { UserCard } from '../../shared/people/user-card';
import { MessageItem, type RenderActions } from './message-item';
import { foldedReplyEventId, foldProcessReplies } from './process-replies';
import { useSharedTranslation } from '../../i18n/shared-translation';
import { AnyItem, formatTimeLabel, hasTimeLabel, RowMetrics, startsGroup } from './timeline-rows';
import { itemKey, type TimelineWindow } from './timeline-window';
import type { PendingOutboxMessage } from './composer';
import { OutboxRows } from './pane-outbox';
import { useMarkRead } from './use-mark-read';
import styles from './rooms.module.css';

export const kNearEdgePx = 96;
export const kAtBottomPx = 24;
/** How long a wheel turn or key counts as the way the user scrolls. */
const kIntentLifetimeMs = 200;
/** How long a jumped-to message stays marked. */
export const kHighlightMs = 4000;
/** The height of the thin banner over the top of the list while an earlier page loads or failed. */
export const kEarlierBannerPx = 28;
const kListPaddingPx = 8;

export interface RoomTimelineViewProps {
  roomId: string;
  window: TimelineWindow | undefined;
  isLoading: boolean;
  /** The pane loads earlier messages (the view asks for none meanwhile and says so). */
  isLoadingEarlier?: boolean;
  isError: boolean;
  /** Reads the timeline again after a failed read; resolves once that read is done. */
  onRetryLoad: () => Promise<unknown> | void;
  /** Asks for the page before the rows; a promise tells when it is done (or that it failed). */
  onLoadEarlier: () => Promise<unknown> | void;
  onMarkRead?: () => Promise<unknown>;
  /** The sync status ("idle", "syncing", "error", "offline"): read marks wait for a working sync. */
  syncStatus?: string;
  /** What the user sent that the timeline does not hold yet, drawn after its items. */
  pending?: readonly PendingOutboxMessage[];
  /** How many items before the newest the rows on screen start; null when the view goes. */
  onReadingDepth?: (depth: number | null) => void;
  isDirect?: boolean;
  serviceRoom?: boolean;
  /** Raised to scroll to the newest message (after a send). */
  forceScrollToken?: number;
  renderBody?: (message: TimelineMessage) => ReactNode;
  renderActions?: RenderActions;
  onRetrySend?: (message: TimelineMessage) => void;
  onToggleReaction?: (message: TimelineMessage, key: string) => void;
  onNavigateToEvent?: (eventId: string) => void;
  onOpenImage?: (message: TimelineMessage) => void;
  nameOf?: (userId: string) => string;
  /** The rows are a focused timeline around a message, not the live one. */
  isFocused?: boolean;
  /** The focused timeline has reached the live one. */
  hasLiveBridge?: boolean;
  /** Forward paging of a focused timeline. */
  focusedPagination?: FocusedPagination;
  /** Asks a focused timeline for the page after its rows. */
  onLoadLater?: () => Promise<unknown> | void;
  /** Leaves a focused timeline for the live one. */
  onReturnToLatest?: () => void;
  /** A message to bring into view and mark; a new request token brings it back again. */
  target?: TimelineNavigationTarget | null;
}

/** A jump to a message: its event, the request it answers, and the thread whose pane shows it (null for the main pane). */
export interface TimelineNavigationTarget {
  eventId: string;
  requestToken: number;
  threadRootEventId: string | null;
}

export interface FocusedPagination {
  isForwardPaginating: boolean;
  hasReachedEnd: boolean;
  forwardPaginationError: string | null;
}

const kNoItems: TimelineItem[] = [];
const kNoPending: readonly PendingOutboxMessage[] = [];

/**
 * Measures the rows that arrive at the end of the list in the next animation frame, before it is
 * painted, rather than as they mount: a height read in the commit makes the browser lay the page
 * out there and once more for the frame. Other rows (the first draw, a page of earlier messages,
 * rows drawn while the list scrolls to a row) are measured at once, as the virtualiser does by
 * itself: the rows above the reader must have their heights before the list is anchored.
 */
class FrameMeasure {
  /** How many items the list held when it last drew rows (none before its first draw). */
  liveEnd = 0;
  /** Runs after the rows of a frame are measured (the list keeps its end in view there). */
  onMeasured: (() => void) | null = null;
  private pending = new Set<HTMLElement>();
  private frame = 0;

  readonly measure = (el: HTMLElement, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, HTMLElement>): number => {
    const index = instance.indexFromElement(el);
    if (entry || index < this.liveEnd || this.liveEnd === 0 || instance.isScrolling) return measureElement(el, entry, instance);
    this.pending.add(el);
    if (this.frame === 0) this.frame = requestAnimationFrame(() => this.measurePending(instance));
    return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
  };

  dispose(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.pending.clear();
  }

  private measurePending(instance: Virtualizer<HTMLDivElement, HTMLElement>): void {
    this.frame = 0;
    // Every height first, then the changes: one layout for all of them.
    const sizes: [number, number][] = [];
    for (const el of this.pending) {
      const index = instance.indexFromElement(el);
      if (el.isConnected && index >= 0 && index < instance.options.count) sizes.push([index, el.offsetHeight]);
    }
    this.pending.clear();
    // Drawn in this frame, so the rows are painted at their heights.
    flushSync(() => {
      for (const [index, size] of sizes) instance.resizeItem(index, size);
    });
    this.onMeasured?.();
  }
}

/** The row shows the event: its own message, or the process reply folded into it. */
const rowHoldsEvent = (m: TimelineMessage, eventId: string) => m.eventId === eventId || foldedReplyEventId(m) === eventId;
const kUpKeys = new Set(['ArrowUp', 'PageUp', 'Home']);
const kDownKeys = new Set(['ArrowDown', 'PageDown', 'End']);

const kStateChanges = new Set([
  'joined', 'left', 'invited', 'invitationRejected', 'invitationRevoked', 'banned', 'unbanned', 'kicked',
  'kickedAndBanned', 'knocked', 'knockAccepted', 'knockRetracted', 'knockDenied', 'roomNameChanged',
  'roomNameRemoved', 'roomTopicChanged', 'roomTopicRemoved',
]);

/** A person named in a state line: the name opens the person's card. */
function StateName({ userId, name, roomId }: { userId: string; name: string; roomId: string }) {
  return (
    <UserCard userId={userId} name={name} roomId={roomId} resolveAvatar>
      <span className={styles.stateName}>{name}</span>
    </UserCard>
  );
}

/** A membership or room change, in the words of the chosen language; the event's own text when its
 * change is not one the tables know. */
function StateRow({ item, roomId }: { item: Extract<TimelineItem, { kind: 'stateEvent' }>; roomId: string }) {
  const { t } = useSharedTranslation('message');
  const event = item.event;
  const change = typeof event.change === 'string' && kStateChanges.has(event.change) ? event.change : null;
  if (!change) return <p className={styles.stateEvent} data-box-select-ignore="">{event.body ?? ''}</p>;
  const actor = event.senderDisplayName?.trim() || event.sender;
  const targetId = typeof event.target === 'string' ? event.target : event.sender;
  const targetName = typeof event.targetDisplayName === 'string' && event.targetDisplayName.trim() ? event.targetDisplayName : targetId;
  const content = typeof event.content === 'string' ? event.content : '';
  return (
    <p className={styles.stateEvent} data-box-select-ignore="">
      <Trans t={t} i18nKey={`stateEvent.${change}` as 'stateEvent.joined'} values={{ actor, target: targetName, content }}
        components={{
          actor: <StateName userId={event.sender} name={actor} roomId={roomId} />,
          target: <StateName userId={targetId} name={targetName} roomId={roomId} />,
        }} />
    </p>
  );
}

export function RoomTimelineView(props: RoomTimelineViewProps) {
  const { t, i18n } = useTranslation('message');
  // Read once per language, not on every update.
  const { window: win, isLoading, isError, onLoadEarlier } = props;
  const session = useSession().data;
  const ownUserId = session?.userId ?? null;
  // The list: the timeline's items (a service-notification room's messages only), then the
  // outbox's pending rows.
  const serviceOnly = props.serviceRoom === true;
  const ownName = session?.displayName ?? null;
  const ownAvatar = session?.avatarUrl ?? null;
  const own = useMemo(
    () => (ownUserId ? { userId: ownUserId, displayName: ownName, avatarUrl: ownAvatar } : null),
    [ownUserId, ownName, ownAvatar],
  );
  const [outboxRows] = useState(() => new OutboxRows());
  const pending = props.pending ?? kNoPending;
  const shown = useMemo(() => {
    const visible = serviceOnly && win ? { ...win, items: win.items.filter((item) => item.kind === 'message') } : win;
    return outboxRows.merge(visible, pending, own, props.roomId);
  }, [serviceOnly, win, outboxRows, pending, own, props.roomId]);
  const windowItems = shown?.items ?? kNoItems;
  // An update looks again only at the items after the start it shares with the list before it.
  const [watch] = useState(() => ({
    replies: new AnyItem((item) => item.kind === 'message' && item.message.processRef != null),
    suggestions: new AnyItem((item) => item.kind === 'message' && !!item.message.suggestions),
    rows: new RowMetrics(),
    frame: new FrameMeasure(),
  }));
  const folded = useMemo(() => (watch.replies.in(windowItems) ? foldProcessReplies(windowItems) : windowItems), [watch, windowItems]);
  const items = useMemo(
    () => (watch.suggestions.in(folded) ? attachSuggestions(folded, ownUserId) : folded),
    [watch, folded, ownUserId],
  );
  const pagination = win?.pagination;
  const scrollRef = useRef<HTMLDivElement>(null);
  const focused = props.isFocused === true;
  // A focused timeline opens around its message and never follows the end.
  const stuck = useRef(!focused);
  // The same, for drawing: the jump button stays away while the view follows the end.
  const [followsEnd, setFollowsEnd] = useState(!focused);
  const setStuck = useCallback((on: boolean) => {
    stuck.current = on;
    setFollowsEnd(on);
  }, []);
  const intent = useRef<{ dir: 'up' | 'down'; at: number } | null>(null);
  const dragging = useRef(false);
  const lastTop = useRef(0);
  const [atBottom, setAtBottom] = useState(!focused);
  const [loadingEarlier, setLoadingEarlier] = useState(false);
  const [earlierFailed, setEarlierFailed] = useState(false);
  const requestedFor = useRef<TimelineWindow | undefined>(undefined);
  const contentRef = useRef<HTMLDivElement>(null);

  // The back end pages a timeline by itself too (to close a gap after a reconnect); its progress
  // and its failure show as the user's own do. A failure stops the automatic requests until the
  // user retries.
  const pagingInCore = pagination?.isBackPaginating === true;
  const failedInCore = !!pagination?.backPaginationError;
  const paneLoadsEarlier = props.isLoadingEarlier === true;
  const showLoadingEarlier = loadingEarlier || paneLoadsEarlier || pagingInCore;
  const showEarlierFailed = !showLoadingEarlier && (earlierFailed || failedInCore);

  // New functions for a new list: the virtualiser lays the rows out again when they change.
  const { keyAt: getItemKey, heightAt: estimateSize } = useMemo(() => watch.rows.read(items, props.serviceRoom === true), [watch, items, props.serviceRoom]);
  // The virtualiser's functions change with every scroll; this component is not memoised for it.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    getItemKey,
    overscan: 8,
    paddingStart: kListPaddingPx,
    paddingEnd: kListPaddingPx,
    anchorTo: focused ? 'start' : 'end',
    // The list follows new rows itself, in the frame (below): a scroll in the commit would lay the
    // page out there.
    followOnAppend: false,
    scrollEndThreshold: kAtBottomPx,
    useAnimationFrameWithResizeObserver: true,
    measureElement: watch.frame.measure,
  });
  watch.rows.follow(virtualizer);
  // Dragging a box over empty list space selects the messages it crosses (where the pane has actions).
  const boxSelect = useContext(BoxSelectionContext);
  const { threadRootEventId } = useAgentPane();
  const box = useBoxSelection({
    scrollRef, contentRef,
    rows: () => rowExtents(contentRef.current, virtualizer.measurementsCache),
    onSelect: boxSelect && props.renderActions && !props.serviceRoom
      ? (indexes) => boxSelect({ roomId: props.roomId, threadRootEventId },
        indexes.flatMap((i) => (items[i]?.kind === 'message' ? [items[i].message] : [])))
      : null,
  });
  const totalSize = virtualizer.getTotalSize();

  // A drawn row keeps its measured height until the browser reports a new size, a frame or more
  // later; a row that gains or loses its date line or sender line because a neighbour came or
  // went (a page of earlier messages makes the old first row lose its date line), or whose item
  // changed, would stand at its old height over that time: a blank band or an overlap below it.
  // Such rows are measured again before the frame is drawn. (Every commit notes how its rows were
  // drawn; rows drawn as before cost a lookup.)
  const drawnRows = useRef(new Map<string, { item: TimelineItem; look: number }>());
  const serviceRoom = props.serviceRoom;
  const virtualRows = virtualizer.getVirtualItems();
  useLayoutEffect(() => {
    if (!contentRef.current) return;
    const drawn = new Map<string, { item: TimelineItem; look: number }>();
    const changed: HTMLElement[] = [];
    // The rows this commit drew, with their elements as the virtualiser holds them.
    for (const row of virtualRows) {
      const item = items[row.index];
      if (!item) continue;
      const key = itemKey(item);
      const look = (hasTimeLabel(items, row.index, serviceRoom) ? 1 : 0) | (startsGroup(items, row.index) ? 2 : 0);
      const before = drawnRows.current.get(key);
      if (before && (before.item !== item || before.look !== look)) {
        const el = virtualizer.elementsCache.get(row.key);
        if (el) changed.push(el);
      }
      drawn.set(key, { item, look });
    }
    drawnRows.current = drawn;
    if (drawn.size > 0) watch.frame.liveEnd = items.length;
    // After this commit, before the frame is painted (the list redraws at once on a new size).
    if (changed.length > 0) {
      queueMicrotask(() => {
        for (const el of changed) {
          const index = Number(el.dataset.index);
          if (el.isConnected && index < virtualizer.options.count) virtualizer.resizeItem(index, el.offsetHeight);
        }
      });
    }
  });
  const count = items.length;

  const scrollToEnd = useCallback((smooth = false) => {
    const el = scrollRef.current;
    if (!el) return;
    setStuck(true);
    setAtBottom(true);
    if (count > 0) virtualizer.scrollToIndex(count - 1, { align: 'end', behavior: smooth ? 'smooth' : 'auto' });
  }, [virtualizer, count, setStuck]);

  // While stuck, every change of the rows or their heights keeps the newest row in view, in the
  // next frame (before it is painted), and again once the rows drawn for it are measured.
  useLayoutEffect(() => {
    const toEnd = () => {
      const el = scrollRef.current;
      if (!focused && el && stuck.current) el.scrollTop = el.scrollHeight;
    };
    watch.frame.onMeasured = toEnd;
    if (focused || !stuck.current) return;
    const frame = requestAnimationFrame(toEnd);
    return () => cancelAnimationFrame(frame);
  }, [watch, focused, totalSize, items.length]);
  useEffect(() => () => watch.frame.dispose(), [watch]);

  useEffect(() => {
    if (props.forceScrollToken) scrollToEnd(true);
  }, [props.forceScrollToken, scrollToEnd]);

  // A jump to a message centres its row once per request, again in the next frame (after the rows
  // around it were measured), and marks it for a few seconds. It waits for the rows to load.
  const targetId = props.target?.eventId ?? null;
  const targetToken = props.target?.requestToken ?? null;
  const targetIndex = targetId ? items.findIndex((item) => item.kind === 'message' && rowHoldsEvent(item.message, targetId)) : -1;
  const [highlightId, setHighlightId] = useState<string | null>(null);
  const servedToken = useRef<number | null>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (targetId === null || targetToken === null || isLoading || targetIndex < 0) return;
    if (servedToken.current === targetToken) return;
    servedToken.current = targetToken;
    setStuck(false);
    virtualizer.scrollToIndex(targetIndex, { align: 'center' });
    requestAnimationFrame(() => virtualizer.scrollToIndex(targetIndex, { align: 'center' }));
    setHighlightId(targetId);
    if (highlightTimer.current) clearTimeout(highlightTimer.current);
    highlightTimer.current = setTimeout(() => {
      highlightTimer.current = null;
      setHighlightId(null);
    }, kHighlightMs);
  }, [targetId, targetToken, targetIndex, isLoading, virtualizer, setStuck]);
  useEffect(() => () => {
    if (highlightTimer.current) clearTimeout(highlightTimer.current);
  }, []);

  const requestEarlier = useCallback((retry = false) => {
    if (loadingEarlier || paneLoadsEarlier || (earlierFailed && !retry) || !pagination) return;
    if (pagination.hasReachedStart || pagination.isBackPaginating) return;
    if (pagination.backPaginationError && !retry) return;
    if (!retry && requestedFor.current === win) return;
    requestedFor.current = win;
    setLoadingEarlier(true);
    Promise.resolve(onLoadEarlier()).then(
      () => setLoadingEarlier(false),
      () => {
        setLoadingEarlier(false);
        setEarlierFailed(true);
      },
    );
  }, [loadingEarlier, paneLoadsEarlier, earlierFailed, pagination, win, onLoadEarlier]);

  // An empty timeline, or rows that do not fill the view, ask for the page before them. Rows the
  // virtualiser knows to be taller than the view it last saw fill it without a look at the element:
  // reading its size here would lay the page out on every update.
  useEffect(() => {
    if (!win || isLoading || loadingEarlier || paneLoadsEarlier) return;
    const fits = () => {
      const seen = virtualizer.scrollRect?.height ?? 0;
      if (seen > 0 && totalSize > seen + 1) return false;
      const el = scrollRef.current;
      return !!el && el.scrollHeight <= el.clientHeight + 1;
    };
    if (items.length === 0 || fits()) requestEarlier();
  }, [win, items.length, totalSize, isLoading, loadingEarlier, paneLoadsEarlier, requestEarlier, virtualizer]);

  const noteIntent = (dir: 'up' | 'down') => {
    intent.current = { dir, at: performance.now() };
    if (dir === 'up') setStuck(false);
  };

  // Paging forward a focused timeline, and leaving it once it has reached the live one.
  const forward = props.focusedPagination;
  const laterFor = useRef<TimelineWindow | undefined>(undefined);
  const [laterFailed, setLaterFailed] = useState(false);
  const returned = useRef(false);
  const { onLoadLater, onReturnToLatest } = props;
  const forwardEnded = !forward || forward.hasReachedEnd;
  const requestLater = (recent: 'up' | 'down' | null) => {
    if (!onLoadLater || !forward || forwardEnded || forward.isForwardPaginating) return;
    const failed = laterFailed || !!forward.forwardPaginationError;
    // After a failure only a new downward scroll asks again.
    if (laterFor.current === win && !(failed && recent === 'down')) return;
    if (failed && recent !== 'down') return;
    laterFor.current = win;
    setLaterFailed(false);
    Promise.resolve(onLoadLater()).catch(() => setLaterFailed(true));
  };
  const returnToLatest = () => {
    returned.current = true;
    onReturnToLatest?.();
  };

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    const fromBottom = el.scrollHeight - el.scrollTop - el.clientHeight;
    const now = performance.now();
    const live = intent.current && now - intent.current.at < kIntentLifetimeMs ? intent.current : null;
    const recent = live?.dir ?? null;
    // A wheel turn or key is forgotten shortly after; the smooth scroll it set off keeps it while
    // that scroll still runs its way.
    const moved = el.scrollTop - lastTop.current;
    if (live && ((live.dir === 'down' && moved > 0) || (live.dir === 'up' && moved < 0))) live.at = now;
    const last = lastTop.current;
    lastTop.current = el.scrollTop;
    if (focused) {
      onFocusedScroll(el.scrollTop, fromBottom, recent);
      return;
    }
    // Dragging the scroll bar upwards leaves the bottom as a wheel turn does; reading down (or
    // dragging) to within reach of the end follows it again.
    if (dragging.current && el.scrollTop < last) setStuck(false);
    else if (fromBottom <= kAtBottomPx && (recent === 'down' || dragging.current)) setStuck(true);
    setAtBottom(fromBottom <= kAtBottomPx);
    const first = virtualizer.getVirtualItemForOffset(el.scrollTop);
    if (first) props.onReadingDepth?.(items.length - first.index);
    if (!stuck.current && el.scrollTop < kNearEdgePx && items.length > 0) requestEarlier();
  };

  // On a focused timeline both edges may load; when both are near, the way the user scrolls (or
  // the nearer edge) decides which.
  const onFocusedScroll = (fromTop: number, fromBottom: number, recent: 'up' | 'down' | null) => {
    setAtBottom(fromBottom <= kAtBottomPx);
    if (props.hasLiveBridge && fromBottom <= kAtBottomPx && recent === 'down' && !returned.current) {
      returnToLatest();
      return;
    }
    const nearTop = fromTop < kNearEdgePx;
    const nearBottom = fromBottom <= kNearEdgePx;
    const bothNear = nearTop && nearBottom;
    const prefersForward = !forwardEnded && ((bothNear && recent === 'down') || (recent !== 'up' && fromBottom < fromTop));
    const prefersBack = !pagination?.hasReachedStart && ((bothNear && recent === 'up') || (recent !== 'down' && fromTop < fromBottom));
    if (nearTop && items.length > 0 && !prefersForward) requestEarlier();
    if (nearBottom && !prefersBack) requestLater(recent);
  };

  const { onReadingDepth } = props;
  useEffect(() => () => onReadingDepth?.(null), [onReadingDepth]);

  const syncStatus = props.syncStatus;
  useMarkRead({
    candidate: win?.latestLiveEventId ?? null,
    hasItems: items.length > 0,
    atBottom,
    markRead: props.isFocused ? undefined : props.onMarkRead,
    syncStatus,
  });

  // A retry of a failed read says it is loading while it runs, also where an earlier read had
  // given a window (an update of an empty timeline that failed).
  const [retryingLoad, setRetryingLoad] = useState(false);
  const retryLoad = () => {
    setRetryingLoad(true);
    void Promise.resolve(props.onRetryLoad()).catch(() => undefined).finally(() => setRetryingLoad(false));
  };

  const retryEarlier = () => {
    setEarlierFailed(false);
    requestedFor.current = undefined;
    // A retry asks again at once, unless the start has been reached meanwhile.
    if (!pagination?.hasReachedStart) requestEarlier(true);
  };

  if (items.length === 0) {
    let state: ReactNode;
    if (isLoading || (isError && retryingLoad)) state = <><Spinner /><p>{t('loading')}</p></>;
    else if (showEarlierFailed) {
      state = <><p>{t('loadEarlierFailed')}</p>
        <button type="button" className={styles.textButton} aria-label={t('retryLoadEarlier')} onClick={retryEarlier}>{t('retry')}</button></>;
    } else if (isError) {
      state = <><p>{t('timelineLoadFailed')}</p>
        <button type="button" className={styles.textButton} aria-label={t('retryTimelineLoad')} onClick={retryLoad}>{t('retry')}</button></>;
    } else if (!pagination?.hasReachedStart) state = <><Spinner /><p>{t('loadingEarlier')}</p></>;
    else state = <p>{t('empty')}</p>;
    return <div className={styles.timelineState}>{state}</div>;
  }

  const language = i18n.language;
  return (
    <div className={styles.timelineBox}>
      {showLoadingEarlier ? <div className={styles.earlierOverlay} style={{ height: kEarlierBannerPx }} role="status">{t('loadingEarlier')}</div> : null}
      {showEarlierFailed ? (
        <div className={styles.earlierOverlay} style={{ height: kEarlierBannerPx }} role="alert">
          {t('loadEarlierFailed')}{' '}
          <button type="button" className={styles.textButton} aria-label={t('retryLoadEarlier')} onClick={retryEarlier}>{t('retry')}</button>
        </div>
      ) : null}
      {/* The list scrolls by keyboard, so it takes focus; the keys only note which way the user reads. */}
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions, jsx-a11y/no-noninteractive-tabindex */}
      <div ref={scrollRef} className={styles.timelineScroll} role="log" tabIndex={0}
        onScroll={onScroll}
        onWheel={(e) => noteIntent(e.deltaY < 0 ? 'up' : 'down')}
        onPointerDown={(e) => {
          intent.current = null;
          dragging.current = true;
          box.onPointerDown(e);
        }}
        onPointerUp={() => (dragging.current = false)}
        onKeyDown={(e) => {
          if (kUpKeys.has(e.key)) noteIntent('up');
          else if (kDownKeys.has(e.key)) noteIntent('down');
        }}>
        <div ref={contentRef} style={{ height: totalSize, position: 'relative', width: '100%' }}>
          {box.box ? (
            <div className={styles.selectionBox} data-box-selection=""
              style={{ left: box.box.left, top: box.box.top, width: box.box.width, height: box.box.height }} />
          ) : null}
          {virtualRows.map((row) => {
            const item = items[row.index];
            return (
              <div key={row.key} data-index={row.index} ref={virtualizer.measureElement} className={styles.row}
                style={{ transform: `translateY(${row.start}px)` }}>
                {hasTimeLabel(items, row.index, props.serviceRoom) ? (
                  <div className={styles.timeLabel} data-box-select-ignore="">{formatTimeLabel(item.kind === 'message' ? item.message.originServerTs : item.event.originServerTs, language)}</div>
                ) : null}
                {item.kind === 'message' ? (
                  <MessageItem message={item.message} roomId={props.roomId} groupStart={startsGroup(items, row.index)}
                    highlighted={highlightId !== null && rowHoldsEvent(item.message, highlightId)} isDirect={props.isDirect} renderBody={props.renderBody} renderActions={props.renderActions}
                    nameOf={props.nameOf} ownUserId={ownUserId}
                    onRetry={props.onRetrySend} onToggleReaction={props.onToggleReaction}
                    onNavigateToEvent={props.onNavigateToEvent} onOpenImage={props.onOpenImage} contentOnly={props.serviceRoom === true} />
                ) : <StateRow item={item} roomId={props.roomId} />}
              </div>
            );
          })}
        </div>
      </div>
      {focused ? (
        !props.hasLiveBridge || !atBottom ? (
          <button type="button" className={styles.jumpToLatest} aria-label={t('jumpToLatest')} onClick={returnToLatest}>
            <ArrowDown size={18} aria-hidden="true" />
          </button>
        ) : null
      ) : !followsEnd && !atBottom ? (
        <button type="button" className={styles.jumpToLatest} aria-label={t('jumpToLatest')} onClick={() => scrollToEnd(true)}>
          <ArrowDown size={18} aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}
