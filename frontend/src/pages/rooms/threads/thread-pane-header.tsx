// The thread pane's header: the thread's title and archived mark, the topic button for the root's
// sender, star, archive, maximise and close. Without the main pane beside it, it starts with the
// room instead of the thread icon.
import { Maximize2, MessagesSquare, Minimize2, Pencil, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { threadTitle, type ThreadSummary } from './thread-model';
import { ThreadMarkButtons } from './thread-mark-buttons';
import { ThreadTopicDialog } from './thread-topic-dialog';
import type { RoomThreads } from './use-room-threads';
import styles from './threads.module.css';
import roomStyles from '../rooms.module.css';

interface Props {
  roomId: string;
  threadRootEventId: string;
  summary: ThreadSummary | undefined;
  threads: RoomThreads;
  ownUserId: string | null;
  onClose: () => void;
  /** What stands first in place of the thread icon (the room, when the main pane is hidden). */
  lead?: ReactNode;
  /** The maximise button, when offered. */
  maximize?: { maximized: boolean; onToggle: () => void } | null;
}

export function ThreadPaneHeader({ roomId, threadRootEventId, summary, threads, ownUserId, onClose, lead, maximize = null }: Props) {
  const { t } = useTranslation(['room', 'message']);
  const [editing, setEditing] = useState(false);
  const marks = threads.marksOf(threadRootEventId);
  const title = (summary && threadTitle(summary, t('message:redacted'))) || t('thread');
  const stand = summary ?? { roomId, threadRootEventId };
  const isRootSender = !!ownUserId && summary?.rootSender === ownUserId;
  return (
    <div className={roomStyles.paneHeader}>
      {lead ?? <MessagesSquare size={16} aria-hidden="true" />}
      <h3 className={roomStyles.paneTitle}>{title}</h3>
      {marks.archived ? <span className={styles.archivedTag}>{t('threadFilterArchived')}</span> : null}
      {isRootSender ? (
        <button type="button" className={styles.headerButton} onClick={() => setEditing(true)}
          aria-label={summary?.topic?.trim() ? t('threadTopic.edit') : t('threadTopic.set')}>
          <Pencil size={15} aria-hidden="true" />
        </button>
      ) : null}
      <ThreadMarkButtons marks={marks} className={styles.headerButton} size={15}
        onStar={() => threads.toggleStar(stand)} onArchive={() => threads.toggleArchive(stand)} />
      {maximize ? (
        <button type="button" className={styles.headerButton} onClick={maximize.onToggle}
          aria-label={maximize.maximized ? t('restoreThread') : t('maximizeThread')}
          title={maximize.maximized ? t('restoreThread') : t('maximizeThread')}>
          {maximize.maximized ? <Minimize2 size={15} aria-hidden="true" /> : <Maximize2 size={15} aria-hidden="true" />}
        </button>
      ) : null}
      <button type="button" className={styles.headerButton} aria-label={t('closeThread')} onClick={onClose}>
        <X size={16} aria-hidden="true" />
      </button>
      {editing ? (
        <ThreadTopicDialog roomId={roomId} threadRootEventId={threadRootEventId} topic={summary?.topic ?? ''}
          onClose={() => setEditing(false)} />
      ) : null}
    </div>
  );
}
