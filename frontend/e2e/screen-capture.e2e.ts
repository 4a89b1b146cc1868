// The screen-capture window in Chromium: a region dragged over the captured screen brings the
// toolbar, whose tools stay readable in either theme.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { foreignTexts, kStartAnswers, sharedHarness, violationsInBothThemes } from './harness';

// A 4 by 4 grey picture stands for the captured screen.
const kScreen =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEklEQVR4nGNoaGiAIwYGBiQOABw8A/2kmvVIAAAAAElFTkSuQmCC';

/** The contrast of each toolbar button's text against the bar it sits on. */
function toolbarContrasts(page: Page) {
  return page.evaluate(() => {
    const rgb = (c: string) => (/rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)/.exec(c) ?? []).slice(1).map(Number);
    const luminance = (c: string) => {
      const [r, g, b] = rgb(c).map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const bar = document.querySelector('[role="toolbar"]')!;
    const fill = getComputedStyle(bar).backgroundColor;
    return [...bar.querySelectorAll('button')].map((b) => {
      const own = getComputedStyle(b).backgroundColor;
      const behind = rgb(own).length && !/, 0\)$/.test(own) && own !== 'transparent' ? own : fill;
      const [a, z] = [luminance(getComputedStyle(b).color), luminance(behind)].sort((x, y) => y - x);
      return { name: b.getAttribute('aria-label') ?? b.textContent, contrast: Math.round(((a + 0.05) / (z + 0.05)) * 10) / 10 };
    });
  });
}

const harness = sharedHarness();

describe('screen capture in the browser', () => {
  it.each(['light', 'dark'] as const)('shows the toolbar of a dragged region readable in the %s theme', async (colorScheme) => {
    const page = await harness.open('/pages/screen-capture.html', {
      ...kStartAnswers,
      screen_capture_ready: { value: null },
      screen_capture_cancel: { value: null },
    }, { colorScheme, globals: { __MessengerScreenCapture_initialPayload__: { sessionId: 's1', dataUrl: kScreen, scaleFactor: 1, showMagnifier: false } } });
    await page.setViewportSize({ width: 900, height: 600 });
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(colorScheme === 'dark');
    await page.locator('img').first().waitFor();
    await page.mouse.move(200, 150);
    await page.mouse.down();
    await page.mouse.move(600, 400, { steps: 5 });
    await page.mouse.up();
    const toolbar = page.getByRole('toolbar');
    await toolbar.waitFor();
    await toolbar.getByRole('button', { name: 'Add arrow' }).click();
    for (const { name, contrast } of await toolbarContrasts(page)) expect(contrast, String(name)).toBeGreaterThanOrEqual(4.5);
    // A capture window takes the theme and the language it opens with, and keeps them.
    const violations = await violationsInBothThemes(page, true);
    const foreign = await foreignTexts(page, 'en');
    await page.context().close();
    expect(violations).toEqual([]);
    expect(foreign).toEqual([]);
  });
});
