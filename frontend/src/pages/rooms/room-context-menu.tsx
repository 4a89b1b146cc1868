// The context menu of a room row: pin or unpin, mute or unmute, mark as read. It opens at the
// pointer or, from the keyboard (the menu key or Shift+F10), at the row; the arrow keys move
// between its items and Escape closes it, handing the focus back to the row.
import { useIsMutating, useMutation, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { RoomSummary } from '../../api/room-types';
import { usePendingMutes, useRoomMute } from '../../data/room-mute';
import { markRead as markRoomRead, roomMarkReadMutationKey } from '../../data/unread-clearing';
import type { PinnedRooms } from '../../shared/room-list-model';
import styles from './rooms.module.css';

export interface RoomMenuTarget {
  room: RoomSummary;
  x: number;
  y: number;
  /** The element that gets the focus back when the menu closes. */
  returnFocus: HTMLElement | null;
}

interface MenuProps {
  target: RoomMenuTarget;
  pinned: PinnedRooms | undefined;
  /** Whether a pin change is on its way. */
  pinPending?: boolean;
  /** Pins the room, or unpins it when it is pinned. */
  onTogglePin?: (roomId: string) => void;
  onClose: () => void;
}

export function RoomContextMenu({ target, pinned, pinPending = false, onTogglePin, onClose }: MenuProps) {
  const { t } = useTranslation('rooms');
  const client = useQueryClient();
  const menu = useRef<HTMLDivElement>(null);
  const { room } = target;
  const isPinned = pinned?.rooms.some((p) => p.roomId === room.roomId) ?? false;
  const joined = room.membership === 'join';
  const mute = useRoomMute();
  const pendingMutes = usePendingMutes();
  const muting = pendingMutes.has(room.roomId);
  const muted = pendingMutes.get(room.roomId) ?? room.isMuted === true;
  // Marking read clears the counts at once and reads them again however the call ends.
  const markRead = useMutation({
    mutationKey: roomMarkReadMutationKey(room.roomId),
    mutationFn: () => markRoomRead(client, { kind: 'roomAndThreads', roomId: room.roomId }),
  });
  const marking = useIsMutating({ mutationKey: roomMarkReadMutationKey(room.roomId) }) > 0;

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
  /** Starts the item's change and closes the menu; the change goes on without it. */
  const choose = (start: () => void) => {
    start();
    close();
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
      <button type="button" role="menuitem" className={styles.menuItem} disabled={pinPending}
        onClick={() => choose(() => onTogglePin?.(room.roomId))}>
        {isPinned ? t('unpinRoom') : t('pinRoom')}
      </button>
      {joined ? (
        <>
          <button type="button" role="menuitem" className={styles.menuItem} disabled={muting}
            onClick={() => choose(() => mute.mutate({ roomId: room.roomId, muted: !muted }))}>
            {muted ? t('notifications.unmute') : t('notifications.mute')}
          </button>
          <button type="button" role="menuitem" className={styles.menuItem} disabled={marking}
            onClick={() => choose(() => markRead.mutate())}>
            {t('markRead')}
          </button>
        </>
      ) : null}
    </div>
  );
}
