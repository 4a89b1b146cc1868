import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { logError } from '../../api/frontend-log';
import {
  isShellRuntime,
  listenBackendEvent,
  matrixApi,
  MeetingInvitationEvents,
} from '../../api/matrix-api';
import styles from './meeting-invitations.module.css';

/** One pending invitation, as the back end lists them. */
export interface MeetingInvitation {
  eventId: string;
  roomId?: string | null;
  joinUrl: string;
  code: string;
  senderDisplayName: string;
}

function invitationList(value: unknown): MeetingInvitation[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (v): v is MeetingInvitation =>
      typeof v === 'object' &&
      v !== null &&
      typeof (v as MeetingInvitation).eventId === 'string' &&
      typeof (v as MeetingInvitation).joinUrl === 'string' &&
      typeof (v as MeetingInvitation).code === 'string' &&
      typeof (v as MeetingInvitation).senderDisplayName === 'string',
  );
}

const sameCode = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The cards of the incoming meeting invitations: join one, or put it off. */
export function MeetingInvitationsPage() {
  const { t } = useTranslation('message');
  const [invitations, setInvitations] = useState<MeetingInvitation[]>([]);
  const [opening, setOpening] = useState<string | null>(null);
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());

  const replace = useCallback((list: MeetingInvitation[]) => {
    setInvitations(list);
    setFailed((marks) => new Set([...marks].filter((id) => list.some((i) => i.eventId === id))));
  }, []);

  useEffect(() => {
    if (!isShellRuntime()) return undefined;
    let gone = false;
    let unlisten: (() => void) | undefined;
    void (async () => {
      try {
        const stop = await listenBackendEvent<unknown>(MeetingInvitationEvents.Updated, (payload) =>
          replace(invitationList(payload)),
        );
        if (gone) {
          stop();
          return;
        }
        unlisten = stop;
        const current = await matrixApi.meetingInvitationWindowReady();
        if (!gone) replace(invitationList(current));
      } catch {
        logError('Failed to initialize Meeting invitations');
      }
    })();
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [replace]);

  const mark = (eventId: string, on: boolean) =>
    setFailed((marks) => {
      const next = new Set(marks);
      if (on) next.add(eventId);
      else next.delete(eventId);
      return next;
    });

  const later = async (invitation: MeetingInvitation) => {
    // A failure shows until the next attempt.
    mark(invitation.eventId, false);
    try {
      const changed = await matrixApi.dismissMeetingInvitation(invitation.eventId);
      if (changed === true) {
        setInvitations((list) => list.filter((i) => i.eventId !== invitation.eventId));
      }
    } catch {
      logError('Failed to dismiss Meeting invitation');
      mark(invitation.eventId, true);
    }
  };

  const join = async (invitation: MeetingInvitation) => {
    if (opening !== null) return;
    setOpening(invitation.eventId);
    mark(invitation.eventId, false);
    try {
      const opened = await matrixApi.openMeetingWindow({
        mode: 'join',
        ...(invitation.roomId ? { roomId: invitation.roomId } : {}),
        joinUrl: invitation.joinUrl,
      });
      if (opened === true) {
        setInvitations((list) => list.filter((i) => !sameCode(i.code, invitation.code)));
      }
    } catch {
      logError('Failed to open Meeting invitation');
      mark(invitation.eventId, true);
    } finally {
      setOpening(null);
    }
  };

  if (invitations.length === 0) return null;
  return (
    <main className={styles.column} aria-label={t('meeting.banner.regionLabel')} aria-live="polite">
      {invitations.map((invitation) => {
        const busy = opening === invitation.eventId;
        return (
          <article key={invitation.eventId} className={styles.card} data-event-id={invitation.eventId}>
            <div className={styles.heading}>
              <span className={styles.icon} aria-hidden="true">
                <svg viewBox="0 0 24 24" width="16" height="16" fill="currentColor">
                  <path d="M4 6h10a2 2 0 0 1 2 2v1.5l4-2.5v10l-4-2.5V16a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z" />
                </svg>
              </span>
              <span className={styles.title}>{t('meeting.banner.title')}</span>
            </div>
            <p className={styles.invitedBy}>
              {t('meeting.banner.invitedBy', { name: invitation.senderDisplayName })}
            </p>
            <p className={styles.code}>{t('meeting.banner.code', { code: invitation.code })}</p>
            <div className={styles.actions}>
              <button type="button" className={styles.later} disabled={busy} onClick={() => void later(invitation)}>
                {t('meeting.banner.later')}
              </button>
              <button type="button" className={styles.join} disabled={busy} onClick={() => void join(invitation)}>
                {busy ? t('meeting.opening') : t('meeting.join')}
              </button>
            </div>
            {failed.has(invitation.eventId) && (
              <p role="alert" className={styles.failure}>
                {t('meeting.openFailed')}
              </p>
            )}
          </article>
        );
      })}
    </main>
  );
}
