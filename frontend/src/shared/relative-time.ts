// How long ago (or how far ahead) a moment is, as the interface says it everywhere ("5 minutes ago",
// "5 分钟前"): the date library's relative phrases, with its thresholds and rounding.

interface Phrases {
  future: string;
  past: string;
  s: string;
  m: string;
  mm: string;
  h: string;
  hh: string;
  d: string;
  dd: string;
  M: string;
  MM: string;
  y: string;
  yy: string;
}

const kEnglish: Phrases = {
  future: 'in %s',
  past: '%s ago',
  s: 'a few seconds',
  m: 'a minute',
  mm: '%d minutes',
  h: 'an hour',
  hh: '%d hours',
  d: 'a day',
  dd: '%d days',
  M: 'a month',
  MM: '%d months',
  y: 'a year',
  yy: '%d years',
};

const kChinese: Phrases = {
  future: '%s内',
  past: '%s前',
  s: '几秒',
  m: '1 分钟',
  mm: '%d 分钟',
  h: '1 小时',
  hh: '%d 小时',
  d: '1 天',
  dd: '%d 天',
  M: '1 个月',
  MM: '%d 个月',
  y: '1 年',
  yy: '%d 年',
};

type Unit = 'second' | 'minute' | 'hour' | 'day' | 'month' | 'year';

// Each phrase with the largest rounded amount it covers; a step with a unit measures the
// difference again in that unit.
const kSteps: { phrase: keyof Phrases; upTo: number | null; unit?: Unit }[] = [
  { phrase: 's', upTo: 44, unit: 'second' },
  { phrase: 'm', upTo: 89 },
  { phrase: 'mm', upTo: 44, unit: 'minute' },
  { phrase: 'h', upTo: 89 },
  { phrase: 'hh', upTo: 21, unit: 'hour' },
  { phrase: 'd', upTo: 35 },
  { phrase: 'dd', upTo: 25, unit: 'day' },
  { phrase: 'M', upTo: 45 },
  { phrase: 'MM', upTo: 10, unit: 'month' },
  { phrase: 'y', upTo: 17 },
  { phrase: 'yy', upTo: null, unit: 'year' },
];

const addMonths = (date: Date, months: number): number => {
  const d = new Date(date.getTime());
  const day = d.getDate();
  d.setDate(1);
  d.setMonth(d.getMonth() + months);
  const last = new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate();
  d.setDate(Math.min(day, last));
  return d.getTime();
};

/** Calendar months from `b` to `a`, with the fraction of the month under way. */
function monthDiff(a: Date, b: Date): number {
  if (a.getDate() < b.getDate()) return -monthDiff(b, a);
  const whole = (b.getFullYear() - a.getFullYear()) * 12 + (b.getMonth() - a.getMonth());
  const anchor = addMonths(a, whole);
  const behind = b.getTime() - anchor < 0;
  const anchor2 = addMonths(a, whole + (behind ? -1 : 1));
  const span = behind ? anchor - anchor2 : anchor2 - anchor;
  return -(whole + (b.getTime() - anchor) / span) || 0;
}

function diffIn(unit: Unit, ts: number, now: number): number {
  const ms = ts - now;
  switch (unit) {
    case 'second':
      return ms / 1000;
    case 'minute':
      return ms / 60_000;
    case 'hour':
      return ms / 3_600_000;
    case 'day':
      return ms / 86_400_000;
    case 'month':
      return monthDiff(new Date(ts), new Date(now));
    case 'year':
      return monthDiff(new Date(ts), new Date(now)) / 12;
  }
}

/**
 * How far `ts` (milliseconds) lies from `now`, in the page's language: "a few seconds ago" below
 * 45 s, "a minute ago" below 90 s, then minutes below 45, "an hour ago" below 90 minutes, hours
 * below 22, "a day ago" below 36 hours, days below 26, "a month ago", months below 11, "a year ago"
 * below 18 months, then years; Chinese ("zh…") in its own words ("几秒前", "2 分钟前").
 */
export function relativeTime(ts: number, now: number, language: string): string {
  const phrases = language.toLowerCase().startsWith('zh') ? kChinese : kEnglish;
  let result = 0;
  for (let i = 0; i < kSteps.length; i++) {
    let step = kSteps[i];
    if (step.unit) result = diffIn(step.unit, ts, now);
    const amount = Math.round(Math.abs(result));
    if (step.upTo === null || amount <= step.upTo) {
      // One of a unit reads as the phrase for one ("a minute", not "1 minutes").
      if (amount <= 1 && i > 0) step = kSteps[i - 1];
      const text = phrases[step.phrase].replace('%d', String(amount));
      return phrases[result > 0 ? 'future' : 'past'].replace('%s', text);
    }
  }
  return '';
}
