// The thread popover of the quick-entry strip: a card above its "Topics" button with the filter
// menu and the thread list, its height locked so it does not jump while the list changes.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { lockedPopoverHeight } from './quick-entry-layout';
import { ThreadListPanel } from './thread-list-panel';
import type { RoomThreads } from './use-room-threads';
import styles from './threads.module.css';

/**
 * Locks the open popover's height (see `lockedPopoverHeight`), measured again when the window,
 * the room or the list changes; on opening, the selected thread's row (else the first) takes the focus.
 */
function usePopoverHeight(popover: RefObject<HTMLDivElement | null>, strip: RefObject<HTMLElement | null>) {
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = popover.current;
    if (!el) return;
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
  }, [popover, strip]);
  return height;
}

interface Props {
  threads: RoomThreads;
  isDirect: boolean;
  selectedThreadId: string | null;
  /** The strip the popover stands above; its room's boundary limits the height. */
  boundaryOf: RefObject<HTMLElement | null>;
  onOpenThread: (threadId: string) => void;
  /** Escape closes the popover. */
  onClose: () => void;
}

export function ThreadListPopover({ threads, isDirect, selectedThreadId, boundaryOf, onOpenThread, onClose }: Props) {
  const popover = useRef<HTMLDivElement>(null);
  const height = usePopoverHeight(popover, boundaryOf);
  return (
    // Escape inside the card (not taken by a menu in it) closes it.
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions
    <div ref={popover} className={styles.popover} style={height === null ? undefined : { height, maxHeight: 'none' }}
      onKeyDown={(e) => {
        if (e.key !== 'Escape' || e.defaultPrevented) return;
        e.preventDefault();
        onClose();
      }}>
      <ThreadListPanel threads={threads} isDirect={isDirect} selectedThreadId={selectedThreadId} onOpenThread={onOpenThread} card />
    </div>
  );
}
