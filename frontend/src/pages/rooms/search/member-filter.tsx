// The sender filter of the message search: a button with the chosen member's name and a list
// that starts with "Anyone"; the chosen entry carries a check. The members are asked for when the
// list first opens, and asked again on a later opening when that failed.
import { Check, User } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { RoomMember } from '../../../api/contract.generated';
import { Spinner } from '../../../ui/spinner';
import { nameOrId } from './search-model';
import styles from './search.module.css';

interface Props {
  sender: string | null;
  members: readonly RoomMember[] | undefined;
  loading: boolean;
  /** Called on every opening: loads the members, or loads them again after a failure. */
  onOpen: () => void;
  onChange: (sender: string | null) => void;
}

export function MemberFilter({ sender, members, loading, onOpen, onChange }: Props) {
  const { t } = useTranslation('room');
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (e.target instanceof Node && !root.current?.contains(e.target)) setOpen(false);
    };
    // Escape closes the list, not the search panel around it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.isComposing) return;
      e.stopPropagation();
      setOpen(false);
    };
    document.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);
  useEffect(() => {
    if (open) list.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus();
  }, [open, members]);

  const chosen = sender ? members?.find((m) => m.userId === sender) : undefined;
  const label = sender ? nameOrId(chosen?.displayName, sender) : null;
  const entries: { id: string | null; name: string }[] = [
    { id: null, name: t('messageSearch.anyMember') },
    ...(members ?? []).map((m) => ({ id: m.userId, name: nameOrId(m.displayName, m.userId) })),
  ];
  const choose = (id: string | null) => {
    setOpen(false);
    if (id !== sender) onChange(id);
  };
  const onListKey = (e: ReactKeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = [...(list.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"]') ?? [])];
    const at = items.findIndex((item) => item === document.activeElement);
    const next = e.key === 'ArrowDown' ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
    items[next]?.focus();
  };
  return (
    <div ref={root} className={styles.dateFilter}>
      <button type="button" className={styles.dateButton} aria-expanded={open} aria-haspopup="menu"
        aria-label={label ? `${t('messageSearch.memberFilter')}: ${label}` : t('messageSearch.memberFilter')}
        onClick={() => {
          if (!open) onOpen();
          setOpen((o) => !o);
        }}>
        <User size={14} aria-hidden="true" />
        <span>{label ?? t('messageSearch.memberFilter')}</span>
      </button>
      {open ? (
        <div ref={list} role="menu" tabIndex={-1} aria-label={t('messageSearch.memberFilter')} className={styles.memberMenu} onKeyDown={onListKey}>
          {entries.map((entry) => (
            <button key={entry.id ?? ''} type="button" role="menuitemradio" aria-checked={entry.id === sender} className={styles.memberItem}
              onClick={() => choose(entry.id)}>
              <span className={styles.memberCheck}>{entry.id === sender ? <Check size={14} aria-hidden="true" /> : null}</span>
              <span>{entry.name}</span>
            </button>
          ))}
          {loading ? <Spinner /> : null}
        </div>
      ) : null}
    </div>
  );
}
