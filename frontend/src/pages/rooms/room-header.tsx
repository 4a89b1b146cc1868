// The main pane's header: the room's picture, the DingTalk tag, its title, and the
// room's actions (a meeting, the minutes window, schedules, message search). When only the thread
// pane shows, its header starts with the room's name as a way back to the main pane.
import { useQuery } from '@tanstack/react-query';
import { ChevronRight, NotebookPen, Search, Video } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { RoomSummary } from '../../api/room-types';
import { queries } from '../../data/queries';
import { activePlatform } from '../../data/platforms';
import { desktopPlatform } from '../../shared/platform';
import { minutesPlatform, minutesServiceUrl } from '../../data/minutes-platform';
import { RoomAvatar } from './room-avatar';
import { isDingTalkRoom, meetingWorkspaceId, minutesWorkspaceId } from './room-page-model';
import { ScheduleEntry } from './schedule-entry';
import { roomWorkspaces } from '../../shared/workspaces/workspace-model';
import styles from './rooms.module.css';
import { windowKeys } from '../../ui/held-keys';

interface HeaderProps {
  roomId: string;
  room: RoomSummary | undefined;
  title: string;
  serviceRoom: boolean;
  /** The user has joined the room (read from the room itself, not its list entry). */
  joined: boolean;
  onOpenSearch: () => void;
}

/** The room's picture and tag, shared by the main pane's header and the lone thread pane's. */
function RoomMark({ room, title }: { room: RoomSummary | undefined; title: string }) {
  const { t } = useTranslation('room');
  return (
    <>
      {room ? <RoomAvatar room={room} name={title} className={styles.headerAvatar} /> : null}
      {isDingTalkRoom(room?.canonicalAlias) ? <span className={styles.roomTag}>{t('dingtalkRoomTag')}</span> : null}
    </>
  );
}

export function RoomHeader({ roomId, room, title, serviceRoom, joined, onOpenSearch }: HeaderProps) {
  return (
    <header className={styles.roomHeader}>
      <RoomMark room={room} title={title} />
      {title ? (
        <div className={styles.roomHeading}>
          <h2 className={styles.roomTitle}>{title}</h2>
        </div>
      ) : null}
      <div className={styles.dragRegion} data-window-drag-region="" />
      {!serviceRoom ? (
        <span className={styles.headerActions}>
          <HeaderActions roomId={roomId} room={room} joined={joined} title={title} onOpenSearch={onOpenSearch} />
        </span>
      ) : null}
    </header>
  );
}

interface ActionsProps {
  roomId: string;
  room: RoomSummary | undefined;
  joined: boolean;
  title: string;
  onOpenSearch: () => void;
}

function HeaderActions({ roomId, room, joined, title, onOpenSearch }: ActionsProps) {
  const { t } = useTranslation('room');
  const session = useQuery(queries.session());
  const signedIn = session.data?.hasSession === true;
  const config = useQuery({ ...queries.tamsiConfig(), enabled: signedIn });
  const org = useQuery({ ...queries.organizationContext(), enabled: signedIn && config.isSuccess });
  const orgId = org.data?.organization?.id ?? null;
  const workspaces = room ? roomWorkspaces(room) : [];
  const minutesOn = desktopPlatform() !== 'Windows' && hasMinutes(config.data, orgId);
  // What is typed from the click on is the picker's: it searches with it once it shows.
  const startMeeting = () => {
    windowKeys.hold();
    matrixApi.openRoomMeetingInviteePicker({ roomId, workspaceId: meetingWorkspaceId(workspaces, config.data) })
      // A window that did not open leaves the page as it was.
      .catch(() => windowKeys.stop());
  };
  const openMinutes = () => {
    const workspaceId = minutesWorkspaceId(workspaces, config.data, activePlatform(config.data, orgId));
    matrixApi.openMinutesWindow(workspaceId ? { workspaceId } : {}).catch(() => {});
  };
  return (
    <>
      <button type="button" className={styles.headerAction} aria-label={t('meeting.open')} title={t('meeting.open')}
        disabled={!joined} onClick={startMeeting}>
        <Video size={18} aria-hidden="true" />
      </button>
      {minutesOn ? (
        <button type="button" className={styles.headerAction} aria-label={t('minutes.open')} title={t('minutes.open')}
          disabled={!joined} onClick={openMinutes}>
          <NotebookPen size={18} aria-hidden="true" />
        </button>
      ) : null}
      <ScheduleEntry roomId={roomId} title={title} joined={joined} />
      <button type="button" className={styles.headerAction} aria-label={t('messageSearch.open')} title={t('messageSearch.open')}
        onClick={onOpenSearch}>
        <Search size={18} aria-hidden="true" />
      </button>
    </>
  );
}

/** Whether the organisation's platform has a minutes service. */
function hasMinutes(config: Parameters<typeof minutesPlatform>[0], orgId: string | null): boolean {
  const platform = minutesPlatform(config, orgId);
  return platform !== null && minutesServiceUrl(config, platform) !== null;
}

/** The start of the lone thread pane's header: the room, whose name closes the thread. */
export function ThreadRoomLead({ room, title, onClose }: { room: RoomSummary | undefined; title: string; onClose: () => void }) {
  const { t } = useTranslation('room');
  const unread = (room?.unreadCount ?? 0) > 0;
  return (
    <>
      <RoomMark room={room} title={title} />
      <button type="button" className={styles.roomNameButton} onClick={onClose}
        aria-label={unread ? `${title}, ${t('mainTimelineUnread')}` : title}>
        <span className={styles.roomNameText}>{title}</span>
        {unread ? <span className={styles.unreadDot} aria-hidden="true" /> : null}
      </button>
      <ChevronRight size={14} aria-hidden="true" className={styles.leadChevron} />
    </>
  );
}
