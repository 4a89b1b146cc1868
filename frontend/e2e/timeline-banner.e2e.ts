// The timeline's rows in the browser's real layout: the banner of a page of earlier messages is a
// thin strip over the top of the list, which keeps its own 8 px of padding.
import { describe, expect, it } from 'vitest';
import { callsOf, sharedHarness } from './harness';
import { kRoomPath, roomsAnswers, timelineSnapshot } from './rooms-fixtures';

const harness = sharedHarness();

describe('timeline banner in the browser', () => {
  it('shows "Loading earlier messages…" over the top of the list while the page loads', async () => {
    // The fixture's messages are of December 2026, read two weeks later: their date line is the day and month, without the year.
    const page = await harness.open(
      kRoomPath,
      { ...roomsAnswers(3, timelineSnapshot(201, 240)), matrix_paginate_room_timeline: { pending: true } },
      { now: new Date(Date.UTC(2026, 11, 15, 9, 0, 0)), timeZone: 'UTC' },
    );
    const log = page.getByRole('log');
    await log.getByText('message 240', { exact: true }).waitFor();
    // Up to the top by keyboard, as a reader does, until the earlier page is asked for.
    await expect.poll(async () => {
      await log.focus();
      await page.keyboard.press('PageUp');
      return (await callsOf(page, 'matrix_paginate_room_timeline')).length;
    }, { timeout: 20_000 }).toBeGreaterThan(0);
    const banner = page.getByRole('status').filter({ hasText: 'Loading earlier messages…' });
    await banner.waitFor();
    await expect.poll(() => log.evaluate((el) => el.scrollTop)).toBe(0);
    const dateLine = log.getByText('Dec 1 10:30 AM', { exact: true });
    await dateLine.waitFor();
    await expect.poll(async () => {
      const [b, l] = [await banner.boundingBox(), await log.boundingBox()];
      return b && l ? { top: Math.round(b.y - l.y), height: Math.round(b.height) } : null;
    }).toEqual({ top: 0, height: 28 });
    // The first row starts below the list's padding, not below a band kept for the banner.
    const first = await log.evaluate((el) => {
      const row = el.querySelector('[data-index="0"]');
      return row ? Math.round(row.getBoundingClientRect().top - el.getBoundingClientRect().top) : null;
    });
    expect(first).toBe(8);
    await harness.finish(page);
  });
});
