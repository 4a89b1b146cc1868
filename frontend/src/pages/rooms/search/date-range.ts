// The date range of the message search: local days as "YYYY-MM-DD", the month grids of the
// calendar (weeks from Sunday), picking the ends of a range, and the range as the button shows it.

export interface DayRange {
  from: string | null;
  to: string | null;
}

const two = (n: number) => String(n).padStart(2, '0');

export const dayKey = (date: Date) => `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;

export function dayOf(key: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

/** The weeks of a month, Sunday first; days of the months around it are null. */
export function monthWeeks(year: number, month: number): (Date | null)[][] {
  const first = new Date(year, month, 1);
  const days = new Date(year, month + 1, 0).getDate();
  const cells: (Date | null)[] = Array.from({ length: first.getDay() }, () => null);
  for (let d = 1; d <= days; d++) cells.push(new Date(year, month, d));
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (Date | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

/**
 * A click on a day: it starts a new range when there is none or the last one is complete; else it
 * ends the range begun, the earlier day first.
 */
export function pickDay(range: DayRange, day: string): DayRange {
  if (!range.from || range.to) return { from: day, to: null };
  return day < range.from ? { from: day, to: range.from } : { from: range.from, to: day };
}

/** Whether a day lies within the range (a range begun counts its first day). */
export function inRange(range: DayRange, day: string): boolean {
  if (!range.from) return false;
  return day >= range.from && day <= (range.to ?? range.from);
}

const isChinese = (language: string) => language.toLowerCase().startsWith('zh');

/** The seven weekday headings, Sunday first: one narrow character in Chinese, two letters otherwise. */
export function weekdayNames(language: string): string[] {
  const sunday = new Date(2024, 0, 7);
  const format = new Intl.DateTimeFormat(language, { weekday: isChinese(language) ? 'narrow' : 'short' });
  return Array.from({ length: 7 }, (_, i) => {
    const name = format.format(new Date(sunday.getFullYear(), sunday.getMonth(), sunday.getDate() + i));
    return isChinese(language) ? name : name.slice(0, 2);
  });
}

/** A month's caption: its name and year. */
export const monthCaption = (year: number, month: number, language: string) =>
  new Intl.DateTimeFormat(language, { month: 'long', year: 'numeric' }).format(new Date(year, month, 1));

/** The range as the button shows it: "Dec 3 – Dec 9", or "Dec 3 –" with only its start; null without one. */
export function rangeLabel(range: DayRange, language: string): string | null {
  const format = new Intl.DateTimeFormat(language, { month: 'short', day: 'numeric' });
  const from = range.from ? dayOf(range.from) : null;
  if (!from) return null;
  const to = range.to ? dayOf(range.to) : null;
  return to ? `${format.format(from)} – ${format.format(to)}` : `${format.format(from)} –`;
}
