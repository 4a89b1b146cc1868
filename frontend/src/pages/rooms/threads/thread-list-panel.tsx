// The thread list of the side panel and of the thread popover: a filter menu (its button names
// the current filter and carries a red dot while archived threads have new messages) above the list.
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { ChevronDown } from 'lucide-react';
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
  /** Drawn as a card of its own (the popover) rather than a section of the side panel. */
  card?: boolean;
}

/** The filter menu: Active, Participated, All, Archived. */
export function ThreadFilterMenu({ threads }: { threads: RoomThreads }) {
  const { t } = useTranslation('room');
  const unread = threads.archivedUnread;
  const flagged = unread > 0 && threads.filter !== 'archived';
  return (
    <div className={styles.filters}>
      <DropdownMenu.Root modal={false}>
        <DropdownMenu.Trigger className={styles.filterButton}>
          {t(kFilterKey[threads.filter])}
          <ChevronDown size={12} aria-hidden="true" />
          {flagged ? <span className={styles.dot} role="img" aria-label={t('archivedThreadsUnread', { count: unread })} /> : null}
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className={styles.filterMenu} align="start" sideOffset={4}>
            <DropdownMenu.RadioGroup value={threads.filter} onValueChange={(value) => threads.setFilter(value as ThreadFilter)}>
              {kThreadFilters.map((filter) => (
                <DropdownMenu.RadioItem key={filter} value={filter} className={styles.menuItem}>
                  {t(kFilterKey[filter])}
                  {filter === 'archived' && flagged ? <span className={styles.badge}>{unread}</span> : null}
                </DropdownMenu.RadioItem>
              ))}
            </DropdownMenu.RadioGroup>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
}

export function ThreadListPanel({ threads, isDirect, selectedThreadId, onOpenThread, onLocateThread, card }: Props) {
  const { t } = useTranslation('room');
  return (
    <aside className={card ? styles.panel : styles.embeddedPanel} aria-label={t('threads')}>
      <div className={styles.panelHeader}>
        <h3 className={styles.panelTitle}>{t('threads')}</h3>
      </div>
      <ThreadFilterMenu threads={threads} />
      <ThreadList threads={threads} isDirect={isDirect} selectedThreadId={selectedThreadId} onOpenThread={onOpenThread} onLocateThread={onLocateThread} />
    </aside>
  );
}
