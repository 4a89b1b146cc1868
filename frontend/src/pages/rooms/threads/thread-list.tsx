// The rows of a room's thread list: each opens its thread; an archive button sits beside a thread
// that is neither starred nor archived (the menu holds the rest). Around
// the rows: loading, the empty text of the filter, the end of the active list, paging.
import { Archive, Sparkles, Star } from 'lucide-react';
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { displayName } from '../../../shared/helpers';
import { compactAge, activityTs, isUnreadThread, latestText, mentionsUser, threadTitle, type ThreadFilter, type ThreadSummary } from './thread-model';
import { draftPreview } from '../composer/draft-store';
import { useOptionalComposerDrafts } from '../composer/drafts-provider';
import { agentTurnIcon } from '../room-row';
import { ThreadSendStateMark } from './thread-send-state';
import { ThreadRowMenu, type ThreadMenuTarget } from './thread-row-menu';
import type { RoomThreads } from './use-room-threads';
import { useMinuteClock } from './minute-clock';
import styles from './threads.module.css';

const kEmptyKey = {
  active: 'noActiveThreads',
  participated: 'noParticipatedThreads',
  archived: 'noArchivedThreads',
  all: 'noThreads',
} as const satisfies Record<ThreadFilter, string>;

interface Props {
  threads: RoomThreads;
  isDirect: boolean;
  selectedThreadId: string | null;
  onOpenThread: (threadId: string) => void;
  /** Goes to the thread's root in the room's timeline; the menu offers it when given. */
  onLocateThread?: (threadId: string) => void;
}

function ThreadRow({ summary, threads, isDirect, selected, onOpen, onMenu, now }: {
  summary: ThreadSummary; threads: RoomThreads; isDirect: boolean; selected: boolean; onOpen: () => void;
  onMenu: (target: ThreadMenuTarget) => void; now: number;
}) {
  const { t } = useTranslation(['room', 'rooms', 'message']);
  const marks = threads.marksOf(summary.threadRootEventId);
  const drafts = useOptionalComposerDrafts();
  const storedDraft = selected ? undefined : drafts?.getComposerDraft(summary.roomId, summary.threadRootEventId);
  const draft = storedDraft ? draftPreview(storedDraft) : '';
  const agent = agentTurnIcon(summary.unreadAgentTurnStatus);
  const title = threadTitle(summary, t('message:redacted')) || t('thread');
  // The root sender's name stands in only when the latest reply is the root sender's own.
  const latestName = summary.latestSenderDisplayName ?? (summary.latestSender === summary.rootSender ? summary.rootSenderDisplayName : null);
  const sender = summary.latestSender ? displayName(latestName, summary.latestSender) : null;
  const mention = mentionsUser(summary)
    ? (summary.unreadMentionKind === 'room' || summary.latestMentionsRoom ? t('rooms:mentionedRoom') : t('rooms:mentioned'))
    : null;
  return (
    <li className={`${styles.item} ${selected ? styles.current : ''}`}>
      <button type="button" className={styles.row} aria-current={selected ? 'true' : undefined} onClick={onOpen}
        onContextMenu={(e) => {
          e.preventDefault();
          onMenu({ threadRootEventId: summary.threadRootEventId, x: e.clientX, y: e.clientY, returnFocus: e.currentTarget });
        }}
        onKeyDown={(e) => {
          if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
            e.preventDefault();
            const box = e.currentTarget.getBoundingClientRect();
            onMenu({ threadRootEventId: summary.threadRootEventId, x: box.left + 24, y: box.bottom, returnFocus: e.currentTarget });
          }
        }}>
        <span className={styles.rowTitle}>
          <span className={styles.rowTitleText}>{title}</span>
          {isUnreadThread(summary, isDirect) ? <span className={styles.dot} role="img" aria-label={t('threadUnread')} /> : null}
          {marks.starred ? <Star size={12} role="img" aria-label={t('starredThread')} fill="currentColor" /> : null}
        </span>
        <span className={styles.rowLine}>
          {agent ? <Sparkles size={12} className={styles.agentTurn} data-tone={agent.tone} role="img" aria-label={t(agent.label)} /> : null}
          {draft ? (
            <span className={styles.rowLineText} data-line="draft">{draft}</span>
          ) : (
            <>
              {mention ? <span className={styles.mention}>{mention}</span> : null}
              <ThreadSendStateMark summary={summary} />
              <span className={styles.rowLineText}>{sender ? `${sender}: ` : ''}{latestText(summary)}</span>
              <span>{compactAge(activityTs(summary), now)}</span>
            </>
          )}
        </span>
      </button>
      <span className={styles.rowActions}>
        {!marks.starred && !marks.archived ? (
          <button type="button" className={styles.rowAction} disabled={!marks.canArchive} aria-label={t('archiveThread')}
            onClick={() => threads.toggleArchive(summary)}>
            <Archive size={14} aria-hidden="true" />
          </button>
        ) : null}
      </span>
    </li>
  );
}

export function ThreadList({ threads, isDirect, selectedThreadId, onOpenThread, onLocateThread }: Props) {
  const { t } = useTranslation('room');
  const { t: tCommon } = useTranslation('common');
  const now = useMinuteClock();
  const { rows, filter } = threads;
  const [menu, setMenu] = useState<ThreadMenuTarget | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const menuSummary = menu ? rows.find((r) => r.threadRootEventId === menu.threadRootEventId) : undefined;
  const offersMore = !threads.isLoading && !threads.reachedEnd;
  // A short list scrolls; with no row or button in it (loading, the empty text) the keyboard
  // reaches it through the box itself. Rows take the focus themselves: the box adds no stop then.
  const focusable = rows.length > 0 || offersMore;
  return (
    <div className={styles.list} {...(focusable ? {} : { tabIndex: 0, role: 'region', 'aria-label': tCommon('threadListMode') })}>
      {threads.archiveError ? <p className={styles.error} role="alert">{threads.archiveError}</p> : null}
      {threads.isLoading ? <p className={styles.note} role="status">{t('loadingMoreThreads')}</p> : null}
      {!threads.isLoading && rows.length === 0 ? <p className={styles.note}>{t(kEmptyKey[filter])}</p> : null}
      {rows.length > 0 ? (
        <ul aria-label={t('threads')} style={{ listStyle: 'none', margin: 0, padding: 0 }}>
          {rows.map((summary) => (
            <ThreadRow key={summary.threadRootEventId} summary={summary} threads={threads} isDirect={isDirect} now={now}
              selected={summary.threadRootEventId === selectedThreadId} onOpen={() => onOpenThread(summary.threadRootEventId)} onMenu={setMenu} />
          ))}
        </ul>
      ) : null}
      {menu && menuSummary ? (
        <ThreadRowMenu target={menu} marks={threads.marksOf(menuSummary.threadRootEventId)} onClose={closeMenu}
          onLocate={onLocateThread ? () => onLocateThread(menuSummary.threadRootEventId) : undefined}
          onStar={() => threads.toggleStar(menuSummary)} onArchive={() => threads.toggleArchive(menuSummary)} />
      ) : null}
      {filter === 'active' && rows.length > 0 && threads.reachedEnd ? (
        <p className={styles.note}>
          {t('noMoreActiveThreads')}{' '}
          <button type="button" className={styles.more} onClick={() => threads.setFilter('all')}>{t('viewAllThreads')}</button>
        </p>
      ) : null}
      {threads.loadMoreError ? <p className={styles.error} role="alert">{threads.loadMoreError}</p> : null}
      {offersMore ? (
        <button type="button" className={styles.more} disabled={threads.loadingMore} onClick={() => void threads.loadMore()}>
          {threads.loadingMore ? t('loadingMoreThreads') : t('loadMoreThreads')}
        </button>
      ) : null}
    </div>
  );
}
