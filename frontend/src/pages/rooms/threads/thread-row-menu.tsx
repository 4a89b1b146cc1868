// The context menu of a thread list row: go to the thread's root in the room, star or unstar,
// archive or unarchive. It opens at the pointer or, from the keyboard, at the row; the arrow keys
// move between its items and Escape closes it, handing the focus back to the row.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { ThreadMarks } from './use-room-threads';
import styles from './threads.module.css';

export interface ThreadMenuTarget {
  threadRootEventId: string;
  x: number;
  y: number;
  returnFocus: HTMLElement | null;
}

interface Props {
  target: ThreadMenuTarget;
  marks: ThreadMarks;
  onLocate?: () => void;
  onStar: () => void;
  onArchive: () => void;
  onClose: () => void;
}

export function ThreadRowMenu({ target, marks, onLocate, onStar, onArchive, onClose }: Props) {
  const { t } = useTranslation('room');
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    const away = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('pointerdown', away, true);
    return () => document.removeEventListener('pointerdown', away, true);
  }, [onClose]);
  const close = () => {
    onClose();
    target.returnFocus?.focus();
  };
  const run = (action: () => void) => () => {
    close();
    action();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
      return;
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = Array.from(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? []);
    const at = items.indexOf(document.activeElement as HTMLElement);
    items[(at + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length]?.focus();
  };
  return (
    <div ref={menu} role="menu" tabIndex={-1} className={styles.menu} style={{ left: target.x, top: target.y }} onKeyDown={onKeyDown}>
      {onLocate ? (
        <button type="button" role="menuitem" className={styles.menuItem} onClick={run(onLocate)}>{t('messageSearch.locate')}</button>
      ) : null}
      <button type="button" role="menuitem" className={styles.menuItem} disabled={!marks.canStar} onClick={run(onStar)}>
        {marks.starred ? t('unstarThread') : t('starThread')}
      </button>
      <button type="button" role="menuitem" className={styles.menuItem} disabled={!marks.canArchive} onClick={run(onArchive)}>
        {marks.archived ? t('unarchiveThread') : t('archiveThread')}
      </button>
    </div>
  );
}
