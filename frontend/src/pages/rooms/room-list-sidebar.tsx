// The room sidebar: the sync status, the search field and the virtualised room list, pinned
// rooms first, each row with its starred threads under it. The arrow keys move between rows; a
// thousand rooms cost only the rows on screen.
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { MessageSquareText } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { RoomSummary } from '../../api/room-types';
import { useChatsDoubleClick } from '../../main/chats-double-click';
import { usePageSidebar } from '../../main/left-navigation';
import { desktopPlatform } from '../../shared/platform';
import { Spinner } from '../../ui/spinner';
import { useOptionalComposerDrafts } from './composer/drafts-provider';
import { sidebarRows, unreadValue, type PinnedRooms, type SidebarRow } from '../../shared/room-list-model';
import { RoomContextMenu, type RoomMenuTarget } from './room-context-menu';
import { RoomRow, roomPath } from './room-row';
import { RoomSearch } from './room-search';
import { SendQueueNoticeBanner } from './send-queue-notice';
import { SyncStatusIndicator } from './sync-status-indicator';
import { starredOf, type StarredThread, type StarredThreads } from './threads/thread-model';
import { useStarredThreads } from './threads/use-thread-data';
import type { PlatformName } from '../../data/platforms';
import { useWorkspaceGroupInitializing, workspaceGroupInitializingPlatform } from './workspace/auto-init';
import styles from './rooms.module.css';

const kRowHeight = 64;
const kHeadingHeight = 28;
const kStarredHeight = 28;
/** How far a row may start above or below the list's top edge and still count as at it. */
const kEdgeSlack = 2;

/** A room that the Chats double click jumps to: joined or invited, not muted, with unread messages. */
const needsAttention = (room: RoomSummary) =>
  (room.membership === 'join' || room.membership === 'invite') && room.isMuted !== true && unreadValue(room) > 0;

/**
 * The row the next Chats double click scrolls to, or null for the top: the next room needing
 * attention after the previous jump's room, else the first one starting below the top edge.
 */
export function nextAttentionRow(
  rows: readonly SidebarRow[], starts: readonly number[], scrollTop: number, previous: string | null,
): number | null {
  const candidates = rows.flatMap((r, i) => (r.kind === 'room' && needsAttention(r.room) ? [i] : []));
  if (candidates.length === 0) return null;
  const at = previous === null ? -1 : rows.findIndex((r) => r.kind === 'room' && r.room.roomId === previous);
  if (at >= 0) return candidates.find((i) => i > at) ?? null;
  const below = candidates.find((i) => (starts[i] ?? 0) > scrollTop + kEdgeSlack);
  if (below !== undefined) return below;
  return scrollTop > kEdgeSlack ? null : candidates[0];
}

const prefersReducedMotion = () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;

/** Scrolls the list on each new count of the Chats double click. */
function useAttentionJump(
  virtualizer: Virtualizer<HTMLDivElement, Element>, rows: readonly SidebarRow[],
  scrollRef: React.RefObject<HTMLDivElement | null>, currentRoomId: string | null,
) {
  const { count } = useChatsDoubleClick();
  const seen = useRef(count);
  const previous = useRef<string | null>(null);
  useEffect(() => {
    previous.current = null;
  }, [currentRoomId]);
  useEffect(() => {
    if (count === seen.current) return;
    seen.current = count;
    const starts = virtualizer.measurementsCache.map((m) => m.start);
    const target = nextAttentionRow(rows, starts, scrollRef.current?.scrollTop ?? 0, previous.current);
    const behavior = prefersReducedMotion() ? 'auto' : 'smooth';
    const row = target === null ? null : rows[target];
    previous.current = row?.kind === 'room' ? row.room.roomId : null;
    if (target === null) virtualizer.scrollToOffset(0, { behavior });
    else virtualizer.scrollToIndex(target, { align: 'start', behavior });
    // Only a new count moves the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [count]);
}

interface StarredProps {
  threads: readonly StarredThread[];
  titleOf?: (roomId: string, threadId: string) => string | null;
  currentRoomId: string | null;
  currentThreadId: string | null;
  onReveal: (roomId: string, threadId: string) => void;
}

/** The room's starred threads under its row; the open one is marked. */
function StarredThreadList({ threads, titleOf, currentRoomId, currentThreadId, onReveal }: StarredProps) {
  return (
    <ul className={styles.starredThreads}>
      {threads.map((s) => {
        const current = s.roomId === currentRoomId && s.threadId === currentThreadId;
        return (
          <li key={s.threadId}>
            <button type="button" className={styles.starredThread} aria-current={current ? 'true' : undefined}
              onClick={() => onReveal(s.roomId, s.threadId)}>
              <MessageSquareText size={14} aria-hidden="true" />
              <span className={styles.previewText}>{titleOf?.(s.roomId, s.threadId) ?? s.title ?? s.threadId}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

interface Props {
  rooms: readonly RoomSummary[];
  pinned: PinnedRooms | undefined;
  currentRoomId: string | null;
  loading: boolean;
  /** The list has been read but the first sync has not delivered the rooms yet. */
  syncing: boolean;
  /** The thread open in the current room, from the address. */
  currentThreadId?: string | null;
  onSelectCurrent: () => void;
  /** The title the page has seen for a thread, if any. */
  threadTitleOf?: (roomId: string, threadId: string) => string | null;
  /** Shows a starred thread (opening its room, or revealing it when it is open). */
  onRevealThread?: (roomId: string, threadId: string) => void;
  /** Where a room's row leads (the room, or the thread it was left with); the room by default. */
  linkOf?: (roomId: string) => string;
  /** Whether a pin change is on its way. */
  pinPending?: boolean;
  /** Pins the room, or unpins it when it is pinned. */
  onTogglePin?: (roomId: string) => void;
}

const kNoStarred: StarredThread[] = [];

/** Each room's starred threads, oldest star first. */
function starredByRoom(store: StarredThreads | undefined): Map<string, StarredThread[]> {
  const byRoom = new Map<string, StarredThread[]>();
  for (const s of store?.threads ?? []) if (!byRoom.has(s.roomId)) byRoom.set(s.roomId, starredOf(store, s.roomId));
  return byRoom;
}

export function RoomListSidebar({
  rooms, pinned, currentRoomId, currentThreadId = null, loading, syncing, threadTitleOf, onSelectCurrent, onRevealThread,
  linkOf = roomPath, pinPending = false, onTogglePin,
}: Props) {
  const { t } = useTranslation('rooms');
  const { syncStatus, inLeftNavigation } = usePageSidebar();
  const drafts = useOptionalComposerDrafts()?.draftPreviewByRoomId;
  const starredStore = useStarredThreads().data;
  const starred = useMemo(() => starredByRoom(starredStore), [starredStore]);
  const starredIn = (roomId: string) => starred.get(roomId) ?? kNoStarred;
  const groupChatsStarting = useWorkspaceGroupInitializing();
  const scrollRef = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<RoomMenuTarget | null>(null);
  const openMenu = useCallback((room: RoomSummary, x: number, y: number, row: HTMLElement) =>
    setMenu({ room, x, y, returnFocus: row }), []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const rows = useMemo(() => sidebarRows(rooms, pinned), [rooms, pinned]);
  // The virtualiser's functions change with every scroll; this component is not memoised for it.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => {
      const row = rows[i];
      return row.kind === 'heading' ? kHeadingHeight : kRowHeight + starredIn(row.room.roomId).length * kStarredHeight;
    },
    getItemKey: (i) => {
      const row = rows[i];
      return row.kind === 'heading' ? `heading:${row.group}` : `room:${row.room.roomId}`;
    },
    overscan: 6,
  });
  // Rows grow and shrink with their starred threads.
  useEffect(() => virtualizer.measure(), [starred, virtualizer]);
  useAttentionJump(virtualizer, rows, scrollRef, currentRoomId);

  // The current room's row comes into view whenever the current room changes.
  useEffect(() => {
    if (!currentRoomId) return;
    const index = rows.findIndex((r) => r.kind === 'room' && r.room.roomId === currentRoomId);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: 'auto' });
    // Only a change of room moves the list, not a change of its rows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentRoomId]);

  const empty = rooms.length === 0;
  return (
    <nav className={`${styles.sidebar} room-sidebar`} aria-label={t('title')}>
      <div className={styles.sidebarTop} data-rail={inLeftNavigation || undefined}
        data-mac={desktopPlatform() === 'macOS' || undefined}>
        <SyncStatusIndicator status={syncStatus} />
      </div>
      <RoomSearch rooms={rooms} />
      <SendQueueNoticeBanner />
      {empty && (loading || syncing) ? (
        <div className={styles.centred}><Spinner /><p>{loading ? t('loading') : t('syncingRooms')}</p></div>
      ) : (
        <div ref={scrollRef} className={styles.roomScroll}>
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {virtualizer.getVirtualItems().map((v) => {
              const row = rows[v.index];
              return (
                <div key={v.key} className={styles.sidebarItem} style={{ height: v.size, transform: `translateY(${v.start}px)` }}>
                  {row.kind === 'heading' ? (
                    <h2 className={styles.groupHeading}>
                      {t(row.group === 'pinned' ? 'groups.pinned' : 'groups.recent')}
                      {row.group !== 'pinned' && groupChatsStarting ? <InitializingSpinner /> : null}
                    </h2>
                  ) : (
                    <>
                      <RoomRow room={row.room} to={linkOf(row.room.roomId)} index={v.index} current={row.room.roomId === currentRoomId}
                        draft={row.room.roomId === currentRoomId ? null : (drafts?.get(row.room.roomId) ?? null)}
                        onSelectCurrent={onSelectCurrent} onMenu={openMenu} />
                      {starredIn(row.room.roomId).length > 0 && onRevealThread ? (
                        <StarredThreadList threads={starredIn(row.room.roomId)} titleOf={threadTitleOf} currentRoomId={currentRoomId}
                          currentThreadId={currentThreadId} onReveal={onRevealThread} />
                      ) : null}
                    </>
                  )}
                </div>
              );
            })}
          </div>
        </div>
      )}
      {menu ? <RoomContextMenu target={menu} pinned={pinned} pinPending={pinPending} onTogglePin={onTogglePin} onClose={closeMenu} /> : null}
    </nav>
  );
}

const kPlatformNames: Record<PlatformName, string> = { wexel: 'Wexel', tovra: 'Tovra' };

/** The Recent heading's spinner while workspace group chats are being set up, saying so on hover. */
function InitializingSpinner() {
  const { t } = useTranslation('rooms');
  const platform = workspaceGroupInitializingPlatform();
  const text = platform ? t('groups.initializingPlatform', { platform: kPlatformNames[platform] }) : t('groups.initializing');
  return <span title={text}><Spinner label={text} /></span>;
}
