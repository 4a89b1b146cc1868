// The strip of thread chips above the main composer: the room's active threads as many as fit,
// each opening its thread, and "Topics", which opens the whole list above the strip.
import { Archive, AtSign, Sparkles } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { fitTitle, chipWidth, layoutChips } from './quick-entry-layout';
import { isUnreadThread, mentionsUser, threadTitle, type ThreadSummary } from './thread-model';
import { ThreadListPopover } from './thread-list-popover';
import { agentTurnIcon } from '../room-row';
import type { RoomThreads } from './use-room-threads';
import styles from './threads.module.css';

interface Props {
  threads: RoomThreads;
  isDirect: boolean;
  selectedThreadId: string | null;
  onOpenThread: (threadId: string) => void;
}


/** Text widths in the given font; a rough width per character where the page cannot measure. */
function measurerFor(font: string) {
  const context = font && typeof navigator !== 'undefined' && !navigator.userAgent.includes('jsdom')
    ? document.createElement('canvas').getContext('2d')
    : null;
  if (context) context.font = font;
  return (text: string) => (context ? context.measureText(text).width : [...text].length * 7);
}

/** The strip's width and font, followed as it resizes. */
function useStripBox() {
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ width: 0, font: '' });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const read = () => {
      const style = getComputedStyle(el);
      const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
      setBox({ width: Math.max(0, el.clientWidth - padding), font: style.font });
    };
    read();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, box] as const;
}

function badgeOf(summary: ThreadSummary, isDirect: boolean): { width: number; kind: 'mention' | 'agent' | 'unread' | null } {
  if (mentionsUser(summary)) return { width: 19, kind: 'mention' };
  if (summary.unreadAgentTurnStatus && summary.unreadAgentTurnStatus !== 'in_progress') return { width: 19, kind: 'agent' };
  if (isUnreadThread(summary, isDirect)) return { width: 11, kind: 'unread' };
  return { width: 0, kind: null };
}

/** A chip's mark for the thread's agent turn that ended unread (waiting, failed or completed). */
function AgentMark({ status }: { status: string | null | undefined }) {
  const { t } = useTranslation('room');
  const agent = agentTurnIcon(status);
  return agent ? <Sparkles size={13} className={styles.agentTurn} data-tone={agent.tone} role="img" aria-label={t(agent.label)} /> : null;
}

export function ThreadQuickEntryStrip({ threads, isDirect, selectedThreadId, onOpenThread }: Props) {
  const { t } = useTranslation('room');
  const [stripRef, { width, font }] = useStripBox();
  const [open, setOpen] = useState(false);
  const measure = useMemo(() => measurerFor(font), [font]);
  const topics = useRef<HTMLButtonElement>(null);

  const rows = threads.stripThreads;
  const chips = useMemo(() => {
    const measured = rows.map((s) => {
      const title = threadTitle(s) || t('thread');
      const badge = badgeOf(s, isDirect);
      return { summary: s, title, badge, width: chipWidth(measure(title), badge.width) };
    });
    // The chips take the strip's width; where they leave the Topics button too little, they
    // shrink together (their titles end in an ellipsis) rather than push it out.
    const widths = layoutChips(measured.map((c) => c.width), width);
    return widths.map((w, i) => ({ ...measured[i], width: w, shown: fitTitle(measured[i].title, w - 18 - measured[i].badge.width, measure) }));
  }, [rows, width, measure, isDirect, t]);

  return (
    <div className={styles.strip} ref={stripRef}>
      {chips.map(({ summary, title, shown, badge, width: w }) => {
        const marks = threads.marksOf(summary.threadRootEventId);
        return (
          <span key={summary.threadRootEventId} className={styles.chipBox} style={{ width: w }}>
            <button type="button" className={styles.chip} title={title} aria-label={title}
              aria-current={summary.threadRootEventId === selectedThreadId ? 'true' : undefined}
              onClick={() => onOpenThread(summary.threadRootEventId)}>
              <span className={styles.rowTitleText}>{shown}</span>
              {badge.kind === 'mention' ? <AtSign size={13} className={styles.mention} aria-hidden="true" /> : null}
              {badge.kind === 'agent' ? <AgentMark status={summary.unreadAgentTurnStatus} /> : null}
              {badge.kind === 'unread' ? <span className={styles.dot} role="img" aria-label={t('threadUnread')} /> : null}
            </button>
            {!marks.starred && marks.canArchive && !marks.archived ? (
              <button type="button" className={styles.chipArchive} aria-label={t('archiveThread')} onClick={() => threads.toggleArchive(summary)}>
                <Archive size={11} aria-hidden="true" />
              </button>
            ) : null}
          </span>
        );
      })}
      <span className={styles.topicsBox}>
        <button ref={topics} type="button" className={styles.more} aria-expanded={open} onClick={() => setOpen((v) => !v)}>
          {t('threadQuickEntry')}
        </button>
        {open ? (
          <ThreadListPopover threads={threads} isDirect={isDirect} selectedThreadId={selectedThreadId} boundaryOf={stripRef}
            onOpenThread={(id) => {
              setOpen(false);
              onOpenThread(id);
            }}
            onClose={() => {
              setOpen(false);
              topics.current?.focus();
            }} />
        ) : null}
      </span>
    </div>
  );
}
