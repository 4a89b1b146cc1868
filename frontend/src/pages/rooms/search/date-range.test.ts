import { describe, expect, it } from 'vitest';
import { inRange, monthWeeks, pickDay, rangeLabel, weekdayNames, type DayRange } from './date-range';

describe('the calendar of the message search', () => {
  it('lays a month out in weeks from Sunday', () => {
    // December 2026 starts on a Tuesday and has 31 days.
    const weeks = monthWeeks(2026, 11);
    expect(weeks).toHaveLength(5);
    expect(weeks[0].slice(0, 3).map((d) => d?.getDate() ?? null)).toEqual([null, null, 1]);
    expect(weeks[4].map((d) => d?.getDate() ?? null)).toEqual([27, 28, 29, 30, 31, null, null]);
  });

  it.each([
    ['en', ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa']],
    ['zh-CN', ['日', '一', '二', '三', '四', '五', '六']],
  ])('names the weekdays in %s', (language, names) => expect(weekdayNames(language)).toEqual(names));

  const none: DayRange = { from: null, to: null };
  it.each([
    ['the first click starts a range', none, '2026-12-05', { from: '2026-12-05', to: null }],
    ['a later day ends it', { from: '2026-12-05', to: null }, '2026-12-09', { from: '2026-12-05', to: '2026-12-09' }],
    ['an earlier day ends it, first day first', { from: '2026-12-05', to: null }, '2026-12-01', { from: '2026-12-01', to: '2026-12-05' }],
    ['the same day twice is a day', { from: '2026-12-05', to: null }, '2026-12-05', { from: '2026-12-05', to: '2026-12-05' }],
    ['a click after a whole range starts anew', { from: '2026-12-01', to: '2026-12-05' }, '2026-12-20', { from: '2026-12-20', to: null }],
  ])('%s', (_, range, day, next) => expect(pickDay(range, day)).toEqual(next));

  it.each([
    [none, null],
    [{ from: '2026-12-03', to: null }, 'Dec 3 –'],
    [{ from: '2026-12-03', to: '2027-01-09' }, 'Dec 3 – Jan 9'],
  ])('shows %o on the button as %s', (range, label) => expect(rangeLabel(range, 'en')).toBe(label));

  it('marks the days of a range, and the first of one begun', () => {
    expect(['2026-12-02', '2026-12-03', '2026-12-06', '2026-12-07'].map((d) => inRange({ from: '2026-12-03', to: '2026-12-06' }, d)))
      .toEqual([false, true, true, false]);
    expect(inRange({ from: '2026-12-03', to: null }, '2026-12-03')).toBe(true);
    expect(inRange(none, '2026-12-03')).toBe(false);
  });
});
