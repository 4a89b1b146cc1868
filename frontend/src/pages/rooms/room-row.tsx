// One row of the room list: avatar with its unread badge, name, time and the preview line.
import { AlertCircle, BellOff, Sparkles, TriangleAlert } from 'lucide-react';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import type { RoomSummary } from '../../api/room-types';
import { composerKeys } from '../../ui/held-keys';
import { RoomAvatar } from './room-avatar';
import { formatRoomTime, mentionMarker, previewText, roomName, unreadValue } from '../../shared/room-list-model';
import styles from './rooms.module.css';

export const roomPath = (roomId: string) => `/rooms/${encodeURIComponent(roomId)}`;

interface Props {
  room: RoomSummary;
  /** Where the row leads: the room, or the thread it was left with. */
  to?: string;
  current: boolean;
  index: number;
  /** The text of the room's composer draft, shown in place of the latest message. */
  draft?: string | null;
  /** A plain click on the current room does not navigate. */
  onSelectCurrent: () => void;
  /** Opens the row's menu at a point of the window (from the pointer or the keyboard). */
  onMenu: (room: RoomSummary, x: number, y: number, row: HTMLElement) => void;
}

type AgentTurnLabel = 'agentWaitingForYou' | 'agentReplyFailed' | 'agentReplyCompleted';

/** The icon after a room's name for its agent turn: none for none or one still running. */
export function agentTurnIcon(status: string | null | undefined): { tone: 'blue' | 'amber' | 'green'; label: AgentTurnLabel } | null {
  if (!status || status === 'in_progress') return null;
  if (status === 'waiting_for_user') return { tone: 'blue', label: 'agentWaitingForYou' };
  if (status === 'failed') return { tone: 'amber', label: 'agentReplyFailed' };
  return { tone: 'green', label: 'agentReplyCompleted' };
}

export const RoomRow = memo(function RoomRow({ room, to, current, index, draft, onSelectCurrent, onMenu }: Props) {
  const { t, i18n } = useTranslation('rooms');
  const { t: tr } = useTranslation('room');
  const agent = agentTurnIcon(room.unreadAgentTurnStatus);
  const name = roomName(room, t);
  const unread = unreadValue(room);
  const joinedMuted = room.membership === 'join' && room.isMuted === true;
  const marker = mentionMarker(room, t);
  let badge = null;
  if (joinedMuted && unread > 0) badge = <span className={styles.dot} role="img" aria-label={t('unread')} />;
  else if (unread > 0) badge = <span className={styles.badge}>{unread > 99 ? '99+' : unread}</span>;
  else if (room.membership !== 'invite' && room.hasUnreadThread) badge = <span className={styles.dot} role="img" aria-label={t('threadUnread')} />;
  return (
    <Link to={to ?? roomPath(room.roomId)} className={styles.roomRow} aria-current={current ? 'page' : undefined}
      data-row-index={index}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(room, e.clientX, e.clientY, e.currentTarget);
      }}
      onClick={(e) => {
        const plain = e.button === 0 && !e.metaKey && !e.ctrlKey && !e.shiftKey && !e.altKey;
        // What is typed right after the click goes to the room's composer once it is there.
        if (plain && room.membership !== 'invite' && room.isServiceNotification !== true) composerKeys.hold();
        if (current && plain) {
          e.preventDefault();
          onSelectCurrent();
        }
      }}>
      <RoomAvatar room={room} name={name} className={styles.roomAvatar} />
      {badge ? <span className={styles.roomBadgeHolder}>{badge}</span> : null}
      <span className={styles.roomText}>
        <span className={styles.roomTop}>
          <span className={styles.roomName}>{name}</span>
          {agent ? (
            <Sparkles size={14} className={styles.agentTurn} data-tone={agent.tone} role="img" aria-label={tr(agent.label)} />
          ) : null}
          <span className={styles.roomTime}>{formatRoomTime(room.latestTs, i18n.language, t)}</span>
        </span>
        <span className={styles.roomPreview}>
          {draft ? (
            <>
              <span className={styles.marker}>[{t('draft')}]</span>
              <span className={styles.previewText}>{draft}</span>
            </>
          ) : (
            <>
              {marker ? <span className={styles.marker}>[{marker}]</span> : null}
              {room.membership === 'invite' ? <span className={styles.inviteMarker}>[{t('invitation.badge')}]</span> : null}
              {room.latestSendState === 'failed' ? (
                room.latestSendStateRetryable
                  ? <AlertCircle size={12} className={styles.marker} role="img" aria-label={t('errors:sendFailed')} data-retryable="true" />
                  : <TriangleAlert size={12} className={styles.marker} role="img" aria-label={t('errors:sendFailed')} data-retryable="false" />
              ) : null}
              <span className={styles.previewText}>{previewText(room, t)}</span>
            </>
          )}
          {joinedMuted ? <BellOff size={12} role="img" aria-label={t('notifications.muted')} /> : null}
        </span>
      </span>
    </Link>
  );
});
