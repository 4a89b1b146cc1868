// Time labels in a zone with daylight saving: the days around a change are 23 or 25 hours long.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatTimeLabel } from './timeline-rows';

let zone: string | undefined;
beforeAll(() => {
  zone = process.env.TZ;
  process.env.TZ = 'America/New_York';
});
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

// Instants as UTC, so that the cases do not depend on the zone they are read in.
const at = (iso: string) => Date.parse(iso);

describe('time labels across a daylight-saving change', () => {
  it.each([
    // Summer time ended on Sunday 1 November 2026 at 2:00: that Sunday had 25 hours.
    ['the day after the autumn change, yesterday', '2026-11-01T14:15:00Z', '2026-11-02T05:30:00Z', 'en', 'Yesterday 9:15 AM'],
    ['the day after the autumn change, early yesterday', '2026-11-01T04:05:00Z', '2026-11-02T05:30:00Z', 'zh-CN', '昨天 凌晨 0:05'],
    ['the day after the autumn change, late yesterday', '2026-11-02T04:55:00Z', '2026-11-02T23:00:00Z', 'en', 'Yesterday 11:55 PM'],
    ['six days after the autumn change', '2026-11-01T14:15:00Z', '2026-11-07T15:00:00Z', 'en', 'Sunday 9:15 AM'],
    ['seven days after the autumn change', '2026-10-31T14:15:00Z', '2026-11-07T15:00:00Z', 'en', 'Oct 31 10:15 AM'],
    // Summer time began on Sunday 8 March 2026 at 2:00: that Sunday had 23 hours.
    ['the day after the spring change, yesterday', '2026-03-08T05:30:00Z', '2026-03-09T04:30:00Z', 'en', 'Yesterday 12:30 AM'],
    ['the day after the spring change, the day before yesterday', '2026-03-08T04:30:00Z', '2026-03-09T04:30:00Z', 'en', 'Saturday 11:30 PM'],
    ['the morning of the spring change, today', '2026-03-08T05:30:00Z', '2026-03-09T03:30:00Z', 'en', '12:30 AM'],
  ])('%s: %s seen at %s in %s reads %s', (_, sent, now, language, text) => {
    expect(formatTimeLabel(at(sent), language, at(now))).toBe(text);
  });
});
