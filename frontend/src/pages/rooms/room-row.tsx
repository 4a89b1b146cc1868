// One row of the room list: avatar with its unread badge, name, time and the preview line.
import { AlertCircle, BellOff } from 'lucide-react';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import type { RoomSummary } from '../../api/room-types';
import { Avatar } from './avatar';
import { formatRoomTime, mentionMarker, previewText, roomName, unreadValue } from './room-list-model';
import styles from './rooms.module.css';

export const roomPath = (roomId: string) => `/rooms/${encodeURIComponent(roomId)}`;

interface Props {
  room: RoomSummary;
  current: boolean;
  index: number;
  /** A plain click on the current room does not navigate. */
  onSelectCurrent: () => void;
  /** Opens the row's menu at a point of the window (from the pointer or the keyboard). */
  onMenu: (room: RoomSummary, x: number, y: number, row: HTMLElement) => void;
}

export const RoomRow = memo(function RoomRow({ room, current, index, onSelectCurrent, onMenu }: Props) {
  const { t, i18n } = useTranslation('rooms');
  const name = roomName(room, t);
  const unread = unreadValue(room);
  const joinedMuted = room.membership === 'join' && room.isMuted === true;
  const marker = mentionMarker(room, t);
  let badge = null;
  if (joinedMuted && unread > 0) badge = <span className={styles.dot} role="img" aria-label={t('unread')} />;
  else if (unread > 0) badge = <span className={styles.badge}>{unread > 99 ? '99+' : unread}</span>;
  else if (room.membership !== 'invite' && room.hasUnreadThread) badge = <span className={styles.dot} role="img" aria-label={t('threadUnread')} />;
  return (
    <Link to={roomPath(room.roomId)} className={styles.roomRow} aria-current={current ? 'page' : undefined}
      data-row-index={index}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(room, e.clientX, e.clientY, e.currentTarget);
      }}
      onKeyDown={(e) => {
        if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
          e.preventDefault();
          const box = e.currentTarget.getBoundingClientRect();
          onMenu(room, box.left + 24, box.bottom, e.currentTarget);
        }
      }}
      onClick={(e) => {
        if (current && e.button === 0 && !e.metaKey && !e.ctrlKey && !e.shiftKey && !e.altKey) {
          e.preventDefault();
          onSelectCurrent();
        }
      }}>
      <Avatar source={room.avatarUrl} name={name} className={styles.roomAvatar} />
      {badge ? <span className={styles.roomBadgeHolder}>{badge}</span> : null}
      <span className={styles.roomText}>
        <span className={styles.roomTop}>
          <span className={styles.roomName}>{name}</span>
          <span className={styles.roomTime}>{formatRoomTime(room.latestTs, i18n.language, t)}</span>
        </span>
        <span className={styles.roomPreview}>
          {marker ? <span className={styles.marker}>[{marker}]</span> : null}
          {room.membership === 'invite' ? <span className={styles.inviteMarker}>[{t('invitation.badge')}]</span> : null}
          {room.latestSendState === 'failed' ? <AlertCircle size={12} className={styles.marker} role="img" aria-label={t('sendFailed')} /> : null}
          <span className={styles.previewText}>{previewText(room, t)}</span>
          {joinedMuted ? <BellOff size={12} role="img" aria-label={t('notifications.muted')} /> : null}
        </span>
      </span>
    </Link>
  );
});
