// The room header's way into the room's schedule window: offered when the room's schedule service
// is enabled for this member; a failed capability check shows a red retry in its place.
import { useQuery } from '@tanstack/react-query';
import { CalendarClock, RotateCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { scheduleCapabilitiesQuery } from './agent-content/schedule-proposal';
import styles from './rooms.module.css';

export function ScheduleEntry({ roomId, title, joined }: { roomId: string; title: string; joined: boolean }) {
  const { t } = useTranslation('room');
  const capabilities = useQuery({ ...scheduleCapabilitiesQuery(roomId), enabled: joined && roomId !== '' });
  if (!joined) return null;
  if (capabilities.isError) {
    return (
      <button type="button" className={`${styles.headerAction} ${styles.headerActionFailed}`} title={t('schedule.capabilityFailed')}
        aria-label={t('schedule.retry')} onClick={() => void capabilities.refetch()}>
        <RotateCw size={18} aria-hidden="true" />
      </button>
    );
  }
  if (!capabilities.data?.enabled) return null;
  const open = () => {
    matrixApi.openScheduleWindow(roomId, title).catch((error: unknown) => {
      void matrixApi.logFrontend('warn', `Failed to open the schedule window: ${String(error)}`).catch(() => {});
    });
  };
  return (
    <button type="button" className={styles.headerAction} aria-label={t('schedule.open')} title={t('schedule.open')} onClick={open}>
      <CalendarClock size={18} aria-hidden="true" />
    </button>
  );
}
