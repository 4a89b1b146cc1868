// Colours as a page shows them, for the cases that check a pressed control stands out.
import type { Locator } from 'playwright-core';

/**
 * The colour each button of `group` shows as its background, its own laid over those of the
 * elements it lies on, and the group's, as [r, g, b] on the 0-255 scale.
 */
export async function shownBackgrounds(group: Locator): Promise<{ group: number[]; buttons: { pressed: boolean; fill: number[] }[] }> {
  return group.evaluate((el) => {
    const shown = (e: Element) => {
      const chain: Element[] = [];
      for (let at: Element | null = e; at; at = at.parentElement) chain.unshift(at);
      let colour = [255, 255, 255];
      for (const layer of chain) {
        const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(getComputedStyle(layer).backgroundColor);
        if (!m) continue;
        const alpha = m[4] === undefined ? 1 : Number(m[4]);
        colour = colour.map((c, i) => Number(m[i + 1]) * alpha + c * (1 - alpha));
      }
      return colour.map(Math.round);
    };
    return {
      group: shown(el),
      buttons: [...el.querySelectorAll('button')].map((b) => ({ pressed: b.getAttribute('aria-pressed') === 'true', fill: shown(b) })),
    };
  });
}

/** The largest difference between two colours in any of their channels. */
export const apart = (a: number[], b: number[]) => Math.max(...a.map((c, i) => Math.abs(c - (b[i] ?? 0))));

