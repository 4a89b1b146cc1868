// The one line that says the messages are not reaching the homeserver: "Disconnected" while it
// cannot be reached, "Sync interrupted" while it answers with errors, and the disk's own text
// while this device has no room to keep what arrives; nothing otherwise. Messages that fail
// meanwhile are sent again by the back end once the connection is back.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { queries } from '../../data/queries';
import styles from './rooms.module.css';

export function SyncStatusIndicator({ status }: { status: string | undefined }) {
  const { t } = useTranslation('rooms');
  const code = useQuery(queries.syncState()).data?.code ?? null;
  if (status === 'offline') {
    return <p role="status" className={styles.syncStatus} data-sync-status="offline">{t('sync.disconnected')}</p>;
  }
  if (status === 'error') {
    const diskFull = code === 'DiskFull';
    return (
      <p role="status" className={styles.syncStatus} data-sync-status={diskFull ? 'disk-full' : 'error'}
        title={diskFull ? t('sync.diskFullHint') : t('sync.errorHint')}>
        {diskFull ? t('errors:DiskFull') : t('sync.error')}
      </p>
    );
  }
  return null;
}
