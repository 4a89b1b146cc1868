// The context menu of a room row: pin or unpin, mute or unmute, mark as read. It opens at the
// pointer or, from the keyboard (the menu key or Shift+F10), at the row; the arrow keys move
// between its items and Escape closes it, handing the focus back to the row.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { RoomSummary } from '../../api/room-types';
import { usePendingMutes, useRoomMute } from '../../data/room-mute';
import { clearRoomAndThreadsUnread, refreshRoomUnread } from '../../data/unread-clearing';
import { pinnedRoomsKey, togglePinned, type PinnedRooms } from '../../shared/room-list-model';
import styles from './rooms.module.css';
import { errorLogText } from '../../api/command-errors';

export interface RoomMenuTarget {
  room: RoomSummary;
  x: number;
  y: number;
  /** The element that gets the focus back when the menu closes. */
  returnFocus: HTMLElement | null;
}

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

export function RoomContextMenu({ target, pinned, onClose }: { target: RoomMenuTarget; pinned: PinnedRooms | undefined; onClose: () => void }) {
  const { t } = useTranslation('rooms');
  const client = useQueryClient();
  const menu = useRef<HTMLDivElement>(null);
  const [busy, setBusy] = useState<'pin' | 'mute' | 'read' | null>(null);
  const { room } = target;
  const isPinned = pinned?.rooms.some((p) => p.roomId === room.roomId) ?? false;
  const joined = room.membership === 'join';
  const mute = useRoomMute();
  const muted = usePendingMutes().get(room.roomId) ?? room.isMuted === true;

  useEffect(() => {
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    const away = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('pointerdown', away, true);
    return () => document.removeEventListener('pointerdown', away, true);
  }, [onClose]);

  const close = () => {
    onClose();
    target.returnFocus?.focus();
  };
  const run = (kind: 'pin' | 'mute' | 'read', work: () => Promise<unknown>, invalidate: readonly unknown[][], what: string) => {
    setBusy(kind);
    work()
      .then(() => invalidate.forEach((queryKey) => void client.invalidateQueries({ queryKey })), logFailure(what))
      .finally(close);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      close();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      items[(at + (e.key === 'ArrowDown' ? 1 : -1) + items.length) % items.length]?.focus();
    }
  };
  return (
    <div ref={menu} role="menu" className={styles.menu} style={{ left: target.x, top: target.y }}
      tabIndex={-1} onKeyDown={onKeyDown}>
      <button type="button" role="menuitem" className={styles.menuItem} disabled={busy !== null}
        onClick={() => run('pin', () => {
          const next = togglePinned(pinned, room.roomId);
          return matrixApi.setPinnedRooms(next).then(() => client.setQueryData(pinnedRoomsKey, next));
        }, [], 'Failed to pin room')}>
        {isPinned ? t('unpinRoom') : t('pinRoom')}
      </button>
      {joined ? (
        <>
          <button type="button" role="menuitem" className={styles.menuItem} disabled={busy !== null}
            onClick={() => run('mute', () => mute.mutateAsync({ roomId: room.roomId, muted: !muted }), [], 'Failed to change notifications')}>
            {muted ? t('notifications.unmute') : t('notifications.mute')}
          </button>
          <button type="button" role="menuitem" className={styles.menuItem} disabled={busy !== null}
            onClick={() => run('read', () => {
              clearRoomAndThreadsUnread(client, room.roomId);
              return matrixApi.markRoomAndThreadsRead(room.roomId).finally(() => void refreshRoomUnread(client, room.roomId));
            }, [], 'Failed to mark room read')}>
            {t('markRead')}
          </button>
        </>
      ) : null}
    </div>
  );
}
