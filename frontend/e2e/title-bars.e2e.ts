// One title bar per window on Linux, the window manager's: no page draws one of its own under
// it, whichever window shows it (the browser here says it runs on Linux, as the app's webview
// does there).
import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { kSignedInWindowAnswers, sharedHarness } from './harness';

// Every page the app serves: the main window and each page of its own windows.
const kPages = ['/#/rooms', ...readdirSync(resolve(import.meta.dirname, '../pages'))
  .filter((f) => f.endsWith('.html')).sort().map((f) => `/pages/${f}`)];

// Windows that show nothing until they have something to show (an invitation, a capture): once
// loaded they have drawn all they draw without it.
const kBlankAtFirst = new Set(['/pages/meeting-invitations.html', '/pages/screen-capture.html']);

const harness = sharedHarness();

describe('title bars on Linux', () => {
  it.each(kPages)('%s draws none of its own', async (path) => {
    const page = await harness.open(path, { ...kSignedInWindowAnswers, settings_get_legacy_messenger_discovery: { value: false } });
    expect(await page.evaluate(() => navigator.userAgent)).toContain('Linux');
    // The page has drawn its frame (or, without one, its content), in the frame where a bar of its own would stand.
    if (kBlankAtFirst.has(path)) await page.waitForLoadState('load');
    else await page.locator('#root > *, body > :not(script, #root)').first().waitFor({ state: 'attached' });
    await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
    const own = await page.evaluate(() => [...document.querySelectorAll('.titlebar, .titlebar-mac, .crash-titlebar, .crash-titlebar-mac')]
      .map((el) => `${el.className}: ${el.textContent?.trim() ?? ''}`));
    expect(own).toEqual([]);
    for (const name of ['Minimize', 'Maximize', 'Close']) expect(await page.getByRole('button', { name, exact: true }).count()).toBe(0);
    await page.context().close();
  });
});
