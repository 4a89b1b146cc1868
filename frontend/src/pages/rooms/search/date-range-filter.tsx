// The date filter of the message search: a button showing the range, and below it a calendar of
// two months in which two clicks choose the first and the last day.
import { Calendar, ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { dayKey, dayOf, inRange, monthCaption, monthWeeks, pickDay, rangeLabel, weekdayNames, type DayRange } from './date-range';
import styles from './search.module.css';

interface Props {
  range: DayRange;
  onChange: (range: DayRange) => void;
}

function Month({ year, month, range, onPick }: { year: number; month: number; range: DayRange; onPick: (day: string) => void }) {
  const { i18n } = useTranslation('room');
  const language = i18n.language;
  const caption = monthCaption(year, month, language);
  return (
    <table className={styles.month} aria-label={caption}>
      <caption>{caption}</caption>
      <thead>
        <tr>{weekdayNames(language).map((name, i) => <th key={i} scope="col">{name}</th>)}</tr>
      </thead>
      <tbody>
        {monthWeeks(year, month).map((week, w) => (
          <tr key={w}>
            {week.map((day, d) => {
              if (!day) return <td key={d} />;
              const key = dayKey(day);
              const edge = key === range.from || key === (range.to ?? range.from);
              const within = inRange(range, key);
              return (
                <td key={d}>
                  <button type="button" className={edge ? styles.dayEdge : within ? styles.dayWithin : styles.day}
                    aria-pressed={within} aria-label={new Intl.DateTimeFormat(language, { dateStyle: 'long' }).format(day)}
                    onClick={() => onPick(key)}>
                    {day.getDate()}
                  </button>
                </td>
              );
            })}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function DateRangeFilter({ range, onChange }: Props) {
  const { t, i18n } = useTranslation('room');
  const [open, setOpen] = useState(false);
  // The later of the two months shown: the month of the range's end, else the current one.
  const [shown, setShown] = useState(() => {
    const base = dayOf(range.to ?? range.from ?? '') ?? new Date();
    return { year: base.getFullYear(), month: base.getMonth() };
  });
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (e.target instanceof Node && !root.current?.contains(e.target)) setOpen(false);
    };
    // Escape closes the calendar, not the search panel around it (whose own listener comes later).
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
  const label = rangeLabel(range, i18n.language);
  const earlier = new Date(shown.year, shown.month - 1, 1);
  const move = (by: number) => {
    const next = new Date(shown.year, shown.month + by, 1);
    setShown({ year: next.getFullYear(), month: next.getMonth() });
  };
  return (
    <div ref={root} className={styles.dateFilter}>
      <button type="button" className={styles.dateButton} aria-expanded={open} aria-haspopup="dialog"
        aria-label={label ? `${t('messageSearch.dateFilter')}: ${label}` : t('messageSearch.dateFilter')} onClick={() => setOpen((o) => !o)}>
        <Calendar size={14} aria-hidden="true" />
        <span>{label ?? t('messageSearch.dateFilter')}</span>
      </button>
      {open ? (
        <div role="dialog" aria-label={t('messageSearch.dateFilter')} className={styles.calendar}>
          <div className={styles.calendarMonths}>
            <button type="button" className={styles.iconButton} aria-label={t('workspace.settings.previousPage')}
              onClick={() => move(-1)}>
              <ChevronLeft size={14} aria-hidden="true" />
            </button>
            <Month year={earlier.getFullYear()} month={earlier.getMonth()} range={range} onPick={(day) => onChange(pickDay(range, day))} />
            <Month year={shown.year} month={shown.month} range={range} onPick={(day) => onChange(pickDay(range, day))} />
            <button type="button" className={styles.iconButton} aria-label={t('workspace.settings.nextPage')}
              onClick={() => move(1)}>
              <ChevronRight size={14} aria-hidden="true" />
            </button>
          </div>
          <div className={styles.calendarFooter}>
            <span className={styles.muted}>{label ?? t('messageSearch.dateRangeHint')}</span>
            {range.from ? (
              <button type="button" className={styles.more} onClick={() => onChange({ from: null, to: null })}>{t('messageSearch.clear')}</button>
            ) : null}
            <button type="button" className={styles.more} onClick={() => setOpen(false)}>{t('messageSearch.done')}</button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
