// How long ago a moment was, as the interface says it ("5 minutes ago").

const kSteps: [Intl.RelativeTimeFormatUnit, number][] = [
  ['second', 60],
  ['minute', 60],
  ['hour', 24],
  ['day', 30],
  ['month', 12],
  ['year', Infinity],
];

/** How long ago `ts` (milliseconds) was, seen at `now`, in the page's language ("5 minutes ago"). */
export function relativeTime(ts: number, now: number, language: string): string {
  let value = (ts - now) / 1000;
  const format = new Intl.RelativeTimeFormat(language, { numeric: 'auto' });
  for (const [unit, size] of kSteps) {
    if (Math.abs(Math.round(value)) < size) return format.format(Math.round(value), unit);
    value /= size;
  }
  return format.format(Math.round(value), 'year');
}
