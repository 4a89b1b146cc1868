// The card under a thread's root message: its title, reply count and unread mark, and the latest
// reply with its sender; clicking it opens the thread beside the room.
import { useTranslation } from 'react-i18next';
import type { TimelineMessage } from '../../../api/room-types';
import { displayName } from '../../../shared/helpers';
import { isUnreadThread, latestText, threadTitle, type ThreadSummary } from './thread-model';
import { useThreadsContext } from './threads-context';
import styles from './threads.module.css';

export function ThreadSummaryCard({ message }: { message: TimelineMessage }) {
  const { t } = useTranslation('room');
  const threads = useThreadsContext();
  const summary = message.threadSummary as ThreadSummary | null | undefined;
  if (!threads || !summary || typeof summary !== 'object' || !message.eventId) return null;
  const root = message.eventId;
  const open = threads.openThreadId === root;
  const own = summary.firstReplyIsOwn === true;
  const title = threadTitle({ ...summary, rootBody: summary.rootBody ?? message.body }) || t('thread');
  const latest = latestText(summary);
  const sender = summary.latestSender ? displayName(summary.latestSenderDisplayName, summary.latestSender) : null;
  return (
    <div className={`${styles.summary} ${own ? styles.ownSide : ''}`}>
      <button type="button" className={`${styles.card} ${open ? styles.cardOpen : ''}`} aria-pressed={open}
        onClick={() => threads.openThread(root)}>
        <span className={styles.cardTitle}>
          <span>{title}</span>
          {isUnreadThread(summary, threads.isDirect) ? <span className={styles.dot} role="img" aria-label={t('threadUnread')} /> : null}
          <span className={styles.cardCount}>{t('replies', { count: summary.replyCount ?? 0 })}</span>
        </span>
        {latest ? <span className={styles.rowLine}><span className={styles.rowLineText}>{sender ? `${sender}: ` : ''}{latest}</span></span> : null}
      </button>
    </div>
  );
}
