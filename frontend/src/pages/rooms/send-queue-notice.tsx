// The notice that unsent messages kept on this device could not all be recovered.
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { setSendQueueNotice, useSendQueueNotice } from '../../data/send-queue-notice';
import styles from './rooms.module.css';

export function SendQueueNoticeBanner() {
  const { t } = useTranslation('rooms');
  const { t: tRoom } = useTranslation('room');
  const notice = useSendQueueNotice();
  if (!notice) return null;
  // A count of 0 means nothing was lost: the readable messages went on.
  if (notice.lost === 0) return null;
  const text = notice.lost === null ? t('sendQueue.recoveredUnknown') : t('sendQueue.recovered', { count: notice.lost });
  return (
    <div role="alert" className={styles.sendQueueNotice}>
      <span>{text}</span>
      <button type="button" aria-label={tRoom('schedule.dismiss')} title={tRoom('schedule.dismiss')} onClick={() => setSendQueueNotice(null)}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
