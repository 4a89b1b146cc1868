// The thread list beside the room: the four filters (the archived one with a count of archived
// threads that have new messages) above the list.
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { kThreadFilters, type ThreadFilter } from './thread-model';
import { ThreadList } from './thread-list';
import type { RoomThreads } from './use-room-threads';
import styles from './threads.module.css';

const kFilterKey = {
  active: 'threadFilterActive',
  participated: 'threadFilterParticipated',
  all: 'threadFilterAll',
  archived: 'threadFilterArchived',
} as const satisfies Record<ThreadFilter, string>;

interface Props {
  threads: RoomThreads;
  isDirect: boolean;
  selectedThreadId: string | null;
  onOpenThread: (threadId: string) => void;
  onLocateThread?: (threadId: string) => void;
  /** Shown as a close button when given. */
  onClose?: () => void;
}

export function ThreadListPanel({ threads, isDirect, selectedThreadId, onOpenThread, onLocateThread, onClose }: Props) {
  const { t } = useTranslation('room');
  const unread = threads.archivedUnread;
  return (
    <aside className={onClose ? styles.panel : styles.embeddedPanel} aria-label={t('threads')}>
      <div className={styles.panelHeader}>
        <h3 className={styles.panelTitle}>{t('threads')}</h3>
        {onClose ? (
          <button type="button" className={styles.headerButton} aria-label={t('settings.close')} onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        ) : null}
      </div>
      <div className={styles.filters} role="radiogroup">
        {kThreadFilters.map((filter) => (
          <button key={filter} type="button" role="radio" className={styles.filter} aria-checked={threads.filter === filter}
            onClick={() => threads.setFilter(filter)}>
            {t(kFilterKey[filter])}
            {filter === 'archived' && unread > 0 && threads.filter !== 'archived' ? (
              <span className={styles.badge} role="img" aria-label={t('archivedThreadsUnread', { count: unread })}>{unread}</span>
            ) : null}
          </button>
        ))}
      </div>
      <ThreadList threads={threads} isDirect={isDirect} selectedThreadId={selectedThreadId} onOpenThread={onOpenThread} onLocateThread={onLocateThread} />
    </aside>
  );
}
