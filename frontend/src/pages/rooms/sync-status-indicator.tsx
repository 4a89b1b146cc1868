// The one line that says the messages are not reaching the homeserver: "Disconnected" while it
// cannot be reached, "Sync interrupted" while it answers with errors; nothing otherwise. Messages
// that fail meanwhile are sent again by the back end once the connection is back.
import { useTranslation } from 'react-i18next';
import styles from './rooms.module.css';

export function SyncStatusIndicator({ status }: { status: string | undefined }) {
  const { t } = useTranslation('rooms');
  if (status === 'offline') {
    return <p role="status" className={styles.syncStatus} data-sync-status="offline">{t('sync.disconnected')}</p>;
  }
  if (status === 'error') {
    return (
      <p role="status" className={styles.syncStatus} data-sync-status="error" title={t('sync.errorHint')}>
        {t('sync.error')}
      </p>
    );
  }
  return null;
}
