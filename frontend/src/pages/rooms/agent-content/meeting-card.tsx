// A meeting invitation posted in a room: the meeting's code, the people invited, and "Join
// meeting", which opens the meeting window for it.
import { Video } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { Button } from '../../../ui/button';
import { isRecord, listOf, nonBlank, safeHttpsUrl, textOf } from '../../../shared/agent-values';
import styles from './agent-content.module.css';

export interface Meeting {
  code: string | null;
  /** The https address to join by; null when the message gives none that is safe to open. */
  joinUrl: string | null;
}

export function readMeeting(v: unknown): Meeting | null {
  if (!isRecord(v) || v.kind !== 'meeting') return null;
  const given = nonBlank(v.joinUrl);
  return { code: nonBlank(v.code), joinUrl: given ? safeHttpsUrl(given) : null };
}

export function MeetingCard({ message, roomId, meeting, nameOf }: {
  message: TimelineMessage; roomId: string; meeting: Meeting; nameOf?: (userId: string) => string;
}) {
  const { t } = useTranslation('message');
  const [opening, setOpening] = useState(false);
  const [failed, setFailed] = useState(false);
  const mentions = isRecord(message.mentions) ? message.mentions : {};
  const invitees = [...new Set(listOf(mentions.userIds, textOf))];
  const join = () => {
    if (!meeting.joinUrl) return;
    setOpening(true);
    setFailed(false);
    matrixApi.openMeetingWindow({ mode: 'join', roomId, joinUrl: meeting.joinUrl }).then(
      () => setOpening(false),
      () => {
        setOpening(false);
        setFailed(true);
      },
    );
  };
  return (
    <div className={styles.card} data-agent-content="meeting">
      <div className={styles.toolHeader}>
        <Video size={16} aria-hidden="true" />
        <span className={styles.cardTitle}>{t('meeting.title')}</span>
      </div>
      {meeting.code ? <div className={styles.hint}>{t('meeting.banner.code', { code: meeting.code })}</div> : null}
      {invitees.length > 0 ? (
        <div>
          <div className={styles.sectionLabel}>{t('meeting.invitees')}</div>
          <div className={styles.hint}>{invitees.map((id) => nameOf?.(id) ?? id).join(', ')}</div>
        </div>
      ) : null}
      {meeting.joinUrl ? (
        <div className={styles.actions}>
          <Button size="sm" disabled={opening} onClick={join}>{t(opening ? 'meeting.opening' : 'meeting.join')}</Button>
          {failed ? <span className={styles.error} role="alert">{t('meeting.openFailed')}</span> : null}
        </div>
      ) : null}
    </div>
  );
}
