// The mark beside a thread's latest reply that says it is still on its way or was not sent.
import { AlertCircle, Clock, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { ThreadSummary } from './thread-model';
import styles from './threads.module.css';

export function ThreadSendStateMark({ summary }: { summary: ThreadSummary }) {
  const { t } = useTranslation('room');
  const retryable = summary.latestSendStateRetryable === true;
  if (summary.latestSendState === 'sending') {
    return <Clock size={12} className={styles.sendState} role="img" aria-label={t('sendState.sending')} data-send-state="sending" />;
  }
  if (summary.latestSendState !== 'failed') return null;
  const Icon = retryable ? AlertCircle : TriangleAlert;
  return <Icon size={12} className={`${styles.sendState} ${styles.sendFailed}`} role="img" aria-label={t('sendState.failed')}
    data-send-state="failed" data-retryable={retryable ? 'true' : 'false'} />;
}
