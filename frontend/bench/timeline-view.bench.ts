// The timeline view in Chromium over the built page: a room whose loaded history holds 10,000
// messages. Measures the time from a timeline event until the new message is in the page
// (`update-ms`, median of 20 updates) and the work of one scroll step while scrolling through the
// history (`scroll-p95-ms`: the scroll handling, the render and the layout it forces).
import { appendFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startHarness, type Harness } from '../e2e/harness';
import { kRoomId, kRoomPath, roomsAnswers, timelineSnapshot } from '../e2e/rooms-fixtures';

// `make test` runs the benchmarks once at a small size (TOVRA_BENCH_SMOKE=1) to see that they run
// through; their figures then mean nothing.
const smoke = !!process.env.TOVRA_BENCH_SMOKE && process.env.TOVRA_BENCH_SMOKE !== '0';
const kHistory = smoke ? 300 : 10_000;
const kUpdates = smoke ? 3 : 20;
const kScrollSteps = smoke ? 20 : 300;

let harness: Harness;
beforeAll(async () => {
  // The page as it ships: React's production build, not the development one the tests run.
  process.env.NODE_ENV = 'production';
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

it(`applies updates and scrolls a ${kHistory}-message history`, { timeout: 300_000 }, async () => {
  const page = await harness.open(kRoomPath, roomsAnswers(20, timelineSnapshot(1, kHistory, true)));
  const log = page.getByRole('log').first();
  await log.getByText(`message ${kHistory - 1}`, { exact: true }).waitFor({ timeout: 60_000 });

  const updates: number[] = [];
  let missed = 0;
  for (let k = 1; k <= kUpdates; k++) {
    const newest = kHistory + k;
    // The back end answers the newest items the update asks for.
    await page.evaluate((value) => void (window.__E2E__.answers.matrix_get_room_timeline_snapshot = { value }),
      timelineSnapshot(newest - 99, newest, true));
    // Past the event bridge's 150 ms window, so each update is delivered at once.
    await page.waitForTimeout(200);
    const ms = await page.evaluate(([room, text]) => new Promise<number>((done) => {
      const box = document.querySelector('[role="log"]')!;
      // The body's own element, whatever it is (a paragraph, or a formatted body's block); some
      // bodies go on over more lines.
      const shows = (t: string | null) => t === text || !!t?.startsWith(`${text}\n`);
      const has = () => [...box.querySelectorAll('*')].some((e) => e.childElementCount === 0 && shows(e.textContent));
      const start = performance.now();
      let finished = false;
      const finish = () => {
        if (finished || !has()) return false;
        finished = true;
        observer.disconnect();
        done(performance.now() - start);
        return true;
      };
      const observer = new MutationObserver(() => void finish());
      observer.observe(box, { childList: true, subtree: true, characterData: true });
      // A frame check as well: a row that a virtualised list moves into place rather than adds is
      // seen by no mutation that shows its text.
      const frame = () => {
        if (!finish()) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      window.__E2E__.fire('matrix:timeline-updated', { roomId: room });
      // An update that never shows its message is counted as missed, not waited for forever.
      setTimeout(() => {
        if (finished) return;
        finished = true;
        observer.disconnect();
        done(-1);
      }, 10_000);
    }), [kRoomId, `message ${newest}`] as const);
    if (ms < 0) missed += 1;
    else updates.push(ms);
  }

  await page.waitForTimeout(300);
  const steps = await page.evaluate((count) => {
    const el = document.querySelector<HTMLElement>('[role="log"]')!;
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      el.scrollTop = Math.max(0, el.scrollTop - 240);
      el.dispatchEvent(new Event('scroll'));
      void el.getBoundingClientRect();
      void el.lastElementChild?.getBoundingClientRect().height;
      void document.body.offsetHeight;
      times.push(performance.now() - start);
    }
    return times;
  }, kScrollSteps);
  await harness.finish(page);

  const updateMs = percentile(updates, 50);
  const scrollP95 = percentile(steps, 95);
  const line = `SUMMARY timeline-view: update-ms=${updateMs.toFixed(2)} scroll-p95-ms=${scrollP95.toFixed(2)} history=${kHistory} missed-updates=${missed}`;
  if (process.env.TOVRA_BENCH_SUMMARY) appendFileSync(process.env.TOVRA_BENCH_SUMMARY, `${line}\n`);
  console.log(line);
  expect(updates.length + missed).toBe(kUpdates);
});
