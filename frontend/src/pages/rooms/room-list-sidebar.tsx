// The room sidebar: the search field and the virtualised room list, pinned rooms first. The
// arrow keys move between rows; a thousand rooms cost only the rows on screen.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import type { RoomSummary } from '../../api/room-types';
import { Spinner } from '../../ui/spinner';
import { NewConversationMenu } from './people/new-conversation-menu';
import { previewText, roomName, searchRooms, sidebarRows, type PinnedRooms } from './room-list-model';
import { RoomContextMenu, type RoomMenuTarget } from './room-context-menu';
import { RoomRow, roomPath } from './room-row';
import { SendQueueNoticeBanner } from './send-queue-notice';
import { SyncStatusIndicator } from './sync-status-indicator';
import { useWorkspaceGroupInitializing } from './workspace/auto-init';
import styles from './rooms.module.css';

const kRowHeight = 64;
const kHeadingHeight = 28;

interface Props {
  rooms: readonly RoomSummary[];
  pinned: PinnedRooms | undefined;
  currentRoomId: string | null;
  loading: boolean;
  /** The list has been read but the first sync has not delivered the rooms yet. */
  syncing: boolean;
  /** The sync status: 'idle', 'syncing', 'error' or 'offline'. */
  syncStatus?: string;
  onSelectCurrent: () => void;
}

function RoomSearch({ rooms }: { rooms: readonly RoomSummary[] }) {
  const { t } = useTranslation('rooms');
  const navigate = useNavigate();
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const results = useMemo(() => searchRooms(rooms, query, t), [rooms, query, t]);
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key.toLowerCase() === 'k' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        input.current?.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
  const open = (room: RoomSummary | undefined) => {
    if (!room) return;
    setQuery('');
    void navigate(roomPath(room.roomId));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (results.length > 0) setHighlight((h) => (h + (e.key === 'ArrowDown' ? 1 : -1) + results.length) % results.length);
    } else if (e.key === 'Enter') {
      open(results[highlight]);
    } else if (e.key === 'Escape') {
      setQuery('');
    }
  };
  const listId = 'room-search-results';
  const shown = query.trim().length > 0;
  return (
    <div className={styles.sidebarHeader}>
      <div className={styles.sidebarTools}>
        <input ref={input} className={styles.search} type="search" value={query} placeholder={t('search.placeholder')}
          aria-label={t('search.ariaLabel')} role="combobox" aria-expanded={shown} aria-controls={listId}
          aria-activedescendant={shown && results[highlight] ? `${listId}-${highlight}` : undefined}
          onChange={(e) => {
            setQuery(e.target.value);
            setHighlight(0);
          }}
          onKeyDown={onKeyDown} />
        <NewConversationMenu />
      </div>
      {shown ? (
        <ul id={listId} role="listbox" aria-label={t('search.ariaLabel')} className={styles.searchResults}>
          {results.length === 0 ? <li role="option" aria-selected={false} aria-disabled>{t('search.noResults')}</li> : null}
          {results.map((room, i) => (
            // The keyboard picks results through the search field (a combobox).
            // eslint-disable-next-line jsx-a11y/click-events-have-key-events
            <li key={room.roomId} id={`${listId}-${i}`} role="option" aria-selected={i === highlight}
              className={i === highlight ? styles.searchHighlight : undefined}
              onMouseDown={(e) => e.preventDefault()} onClick={() => open(room)}>
              <span className={styles.roomName}>{roomName(room, t)}</span>
              <span className={styles.previewText}>{previewText(room, t, true)}</span>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export function RoomListSidebar({ rooms, pinned, currentRoomId, loading, syncing, syncStatus, onSelectCurrent }: Props) {
  const { t } = useTranslation('rooms');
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
    estimateSize: (i) => (rows[i].kind === 'heading' ? kHeadingHeight : kRowHeight),
    getItemKey: (i) => {
      const row = rows[i];
      return row.kind === 'heading' ? `heading:${row.group}` : `room:${row.room.roomId}`;
    },
    overscan: 6,
  });

  // The current room's row comes into view whenever the current room changes.
  useEffect(() => {
    if (!currentRoomId) return;
    const index = rows.findIndex((r) => r.kind === 'room' && r.room.roomId === currentRoomId);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: 'auto' });
    // Only a change of room moves the list, not a change of its rows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentRoomId]);

  const focusRow = (index: number) => {
    virtualizer.scrollToIndex(index, { align: 'auto' });
    const tryFocus = (attempts: number) => {
      const el = scrollRef.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`);
      if (el) el.focus();
      else if (attempts > 0) requestAnimationFrame(() => tryFocus(attempts - 1));
    };
    requestAnimationFrame(() => tryFocus(5));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key)) return;
    const from = Number((document.activeElement as HTMLElement | null)?.dataset.rowIndex ?? -1);
    const rooms = rows.map((r, i) => (r.kind === 'room' ? i : -1)).filter((i) => i >= 0);
    if (rooms.length === 0) return;
    e.preventDefault();
    let target: number | undefined;
    if (e.key === 'Home') target = rooms[0];
    else if (e.key === 'End') target = rooms[rooms.length - 1];
    else if (e.key === 'ArrowDown') target = rooms.find((i) => i > from) ?? rooms[rooms.length - 1];
    else target = [...rooms].reverse().find((i) => i < from) ?? rooms[0];
    focusRow(target);
  };

  const empty = rooms.length === 0;
  return (
    <nav className={styles.sidebar} aria-label={t('roomList')}>
      <RoomSearch rooms={rooms} />
      <SyncStatusIndicator status={syncStatus} />
      <SendQueueNoticeBanner />
      {empty && (loading || syncing) ? (
        <div className={styles.centred}><Spinner /><p>{loading ? t('loading') : t('syncingRooms')}</p></div>
      ) : (
        // The arrow keys move the focus between the room links inside.
        // eslint-disable-next-line jsx-a11y/no-static-element-interactions
        <div ref={scrollRef} className={styles.roomScroll} onKeyDown={onKeyDown}>
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {virtualizer.getVirtualItems().map((v) => {
              const row = rows[v.index];
              return (
                <div key={v.key} className={styles.sidebarItem} style={{ height: v.size, transform: `translateY(${v.start}px)` }}>
                  {row.kind === 'heading' ? (
                    <h2 className={styles.groupHeading}>
                      {t(row.group === 'pinned' ? 'groups.pinned' : 'groups.recent')}
                      {row.group !== 'pinned' && groupChatsStarting ? <Spinner /> : null}
                    </h2>
                  ) : (
                    <RoomRow room={row.room} index={v.index} current={row.room.roomId === currentRoomId}
                      onSelectCurrent={onSelectCurrent} onMenu={openMenu} />
                  )}
                </div>
              );
            })}
          </div>
        </div>
      )}
      {menu ? <RoomContextMenu target={menu} pinned={pinned} onClose={closeMenu} /> : null}
    </nav>
  );
}
