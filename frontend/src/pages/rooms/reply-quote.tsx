// The quote of the replied-to message above a reply; a button that jumps to it.
import { useTranslation } from 'react-i18next';
import type { ReplySummary } from '../../api/room-types';
import { displayName } from '../../shared/helpers';
import styles from './rooms.module.css';

export function ReplyQuote({ reply, onNavigate }: { reply: ReplySummary; onNavigate?: (eventId: string) => void }) {
  const { t } = useTranslation('timeline');
  const removed = reply.preview?.kind === 'redacted' || (!reply.preview && reply.body === '[redacted]');
  const text = reply.preview?.body || reply.body || t('reply.empty');
  return (
    <button type="button" className={styles.reply} aria-label={t('reply.navigate')}
      onClick={() => onNavigate?.(reply.eventId)}>
      <span className={styles.replyName}>{displayName(reply.senderDisplayName, reply.sender ?? '')}</span>
      <span className={`${styles.replyText} ${removed ? styles.removed : ''}`}>{removed ? t('redacted') : text}</span>
    </button>
  );
}
