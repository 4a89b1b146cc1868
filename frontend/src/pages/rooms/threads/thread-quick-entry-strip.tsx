// The strip of thread chips above the main composer: the room's active threads as many as fit,
// each opening its thread, and "Topics", which opens the whole list above the strip.
import { Archive, AtSign } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { fitTitle, chipWidth, layoutChips, lockedPopoverHeight } from './quick-entry-layout';
import { isUnreadThread, mentionsUser, threadTitle, type ThreadSummary } from './thread-model';
import { ThreadListPanel } from './thread-list-panel';
import type { RoomThreads } from './use-room-threads';
import styles from './threads.module.css';

interface Props {
  threads: RoomThreads;
  isDirect: boolean;
  selectedThreadId: string | null;
  onOpenThread: (threadId: string) => void;
}

const kTopicsButton = 72;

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
    const read = () => setBox({ width: el.clientWidth, font: getComputedStyle(el).font });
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

/**
 * Locks the open popover's height (see `lockedPopoverHeight`), measured again when the window,
 * the room or the list changes; on opening, the selected thread's row (else the first) takes the focus.
 */
function usePopoverHeight(open: boolean, popover: RefObject<HTMLDivElement | null>, strip: RefObject<HTMLDivElement | null>) {
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = popover.current;
    if (!open || !el) return;
    let locked = 0;
    let focused = false;
    const boundary = strip.current?.closest<HTMLElement>('[data-thread-boundary]') ?? null;
    const measure = () => {
      const panel = el.firstElementChild as HTMLElement | null;
      const list = panel?.lastElementChild as HTMLElement | null;
      if (!panel || !list) return;
      if (!focused) {
        const row = list.querySelector<HTMLElement>('button[aria-current="true"]') ?? list.querySelector<HTMLElement>('li button');
        if (row) {
          row.focus();
          focused = true;
        }
      }
      const header = Array.from(panel.children).slice(0, -1).reduce((sum, c) => sum + (c as HTMLElement).offsetHeight, 0);
      const style = getComputedStyle(list);
      const paddings = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
      const tallestRow = Math.max(0, ...Array.from(list.querySelectorAll<HTMLElement>('li')).map((li) => li.offsetHeight));
      const natural = header + list.scrollHeight;
      // Nothing is laid out yet (or ever, off screen): the stylesheet's height stays.
      if (natural <= 0) return;
      const space = boundary ? boundary.getBoundingClientRect().height : window.innerHeight - (strip.current?.getBoundingClientRect().top ?? 0);
      locked = lockedPopoverHeight({ natural, header, paddings, tallestRow, space, locked });
      setHeight(locked);
    };
    measure();
    window.addEventListener('resize', measure);
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    if (boundary) resize?.observe(boundary);
    const changes = new MutationObserver(measure);
    changes.observe(el, { childList: true, subtree: true });
    return () => {
      window.removeEventListener('resize', measure);
      resize?.disconnect();
      changes.disconnect();
      setHeight(null);
    };
  }, [open, popover, strip]);
  return open ? height : null;
}

export function ThreadQuickEntryStrip({ threads, isDirect, selectedThreadId, onOpenThread }: Props) {
  const { t } = useTranslation('room');
  const [stripRef, { width, font }] = useStripBox();
  const [open, setOpen] = useState(false);
  const measure = useMemo(() => measurerFor(font), [font]);
  const topics = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const popoverHeight = usePopoverHeight(open, popover, stripRef);

  const rows = threads.stripThreads;
  const chips = useMemo(() => {
    const measured = rows.map((s) => {
      const title = threadTitle(s) || t('thread');
      const badge = badgeOf(s, isDirect);
      return { summary: s, title, badge, width: chipWidth(measure(title), badge.width) };
    });
    const widths = layoutChips(measured.map((c) => c.width), Math.max(0, width - kTopicsButton - 7));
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
              {badge.kind === 'unread' || badge.kind === 'agent' ? <span className={styles.dot} role="img" aria-label={t('threadUnread')} /> : null}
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
          <div ref={popover} className={styles.popover}
            style={popoverHeight === null ? undefined : { height: popoverHeight, maxHeight: 'none' }}>
            <ThreadListPanel threads={threads} isDirect={isDirect} selectedThreadId={selectedThreadId}
              onOpenThread={(id) => {
                setOpen(false);
                onOpenThread(id);
              }}
              onClose={() => {
                setOpen(false);
                topics.current?.focus();
              }} />
          </div>
        ) : null}
      </span>
    </div>
  );
}
