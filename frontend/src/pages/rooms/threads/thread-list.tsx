// The rows of a room's thread list: each opens its thread; star and archive sit beside it. Around
// the rows: loading, the empty text of the filter, the end of the active list, paging.
import { Star } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { displayName } from '../../../shared/helpers';
import { compactAge, activityTs, isUnreadThread, latestText, mentionsUser, threadTitle, type ThreadFilter, type ThreadSummary } from './thread-model';
import { ThreadMarkButtons } from './thread-mark-buttons';
import type { RoomThreads } from './use-room-threads';
import styles from './threads.module.css';

const kEmptyKey = {
  active: 'threadsEmptyActive',
  participated: 'threadsEmptyParticipated',
  archived: 'threadsEmptyArchived',
  all: 'threadsEmpty',
} as const satisfies Record<ThreadFilter, string>;

/** The current time, moved on every minute so ages stay right. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

interface Props {
  threads: RoomThreads;
  isDirect: boolean;
  selectedThreadId: string | null;
  onOpenThread: (threadId: string) => void;
}

function ThreadRow({ summary, threads, isDirect, selected, onOpen, now }: {
  summary: ThreadSummary; threads: RoomThreads; isDirect: boolean; selected: boolean; onOpen: () => void; now: number;
}) {
  const { t } = useTranslation(['room', 'rooms']);
  const marks = threads.marksOf(summary.threadRootEventId);
  const title = threadTitle(summary) || t('thread');
  const sender = summary.latestSender ? displayName(summary.latestSenderDisplayName ?? summary.rootSenderDisplayName, summary.latestSender) : null;
  const mention = mentionsUser(summary)
    ? (summary.unreadMentionKind === 'room' || summary.latestMentionsRoom ? t('rooms:mentionedRoom') : t('rooms:mentioned'))
    : null;
  return (
    <li className={`${styles.item} ${selected ? styles.current : ''}`}>
      <button type="button" className={styles.row} aria-current={selected ? 'true' : undefined} onClick={onOpen}>
        <span className={styles.rowTitle}>
          <span className={styles.rowTitleText}>{title}</span>
          {isUnreadThread(summary, isDirect) ? <span className={styles.dot} role="img" aria-label={t('rooms:threadUnread')} /> : null}
          {marks.starred ? <Star size={12} role="img" aria-label={t('starredThread')} fill="currentColor" /> : null}
        </span>
        <span className={styles.rowLine}>
          {mention ? <span className={styles.mention}>{mention}</span> : null}
          <span className={styles.rowLineText}>{sender ? `${sender}: ` : ''}{latestText(summary)}</span>
          <span>{compactAge(activityTs(summary), now)}</span>
        </span>
      </button>
      <span className={styles.rowActions}>
        <ThreadMarkButtons marks={marks} className={styles.rowAction} size={14}
          onStar={() => threads.toggleStar(summary)} onArchive={() => threads.toggleArchive(summary)} />
      </span>
    </li>
  );
}

export function ThreadList({ threads, isDirect, selectedThreadId, onOpenThread }: Props) {
  const { t } = useTranslation('room');
  const now = useMinuteClock();
  const { rows, filter } = threads;
  return (
    <div className={styles.list}>
      {threads.archiveError ? <p className={styles.error} role="alert">{threads.archiveError}</p> : null}
      {threads.isLoading ? <p className={styles.note} role="status">{t('threadsLoading')}</p> : null}
      {!threads.isLoading && rows.length === 0 ? <p className={styles.note}>{t(kEmptyKey[filter])}</p> : null}
      {rows.length > 0 ? (
        <ul aria-label={t('threads')} style={{ listStyle: 'none', margin: 0, padding: 0 }}>
          {rows.map((summary) => (
            <ThreadRow key={summary.threadRootEventId} summary={summary} threads={threads} isDirect={isDirect} now={now}
              selected={summary.threadRootEventId === selectedThreadId} onOpen={() => onOpenThread(summary.threadRootEventId)} />
          ))}
        </ul>
      ) : null}
      {filter === 'active' && rows.length > 0 && threads.reachedEnd ? (
        <p className={styles.note}>
          {t('threadsActiveEnd')}{' '}
          <button type="button" className={styles.more} onClick={() => threads.setFilter('all')}>{t('viewAllThreads')}</button>
        </p>
      ) : null}
      {threads.loadMoreError ? <p className={styles.error} role="alert">{threads.loadMoreError}</p> : null}
      {!threads.isLoading && !threads.reachedEnd ? (
        <button type="button" className={styles.more} disabled={threads.loadingMore} onClick={() => void threads.loadMore()}>
          {threads.loadingMore ? t('threadsLoading') : t('threadsLoadMore')}
        </button>
      ) : null}
    </div>
  );
}
