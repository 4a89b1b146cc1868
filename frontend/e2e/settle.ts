// Waiting for a part of the page to take its final size before it is measured.
import type { Locator } from 'playwright-core';

/** Waits until the box of `el` is the same in two reads a few frames apart. */
export async function settled(el: Locator): Promise<void> {
  let last = '';
  for (let i = 0; i < 40; i += 1) {
    const now = JSON.stringify(await el.boundingBox());
    if (now === last) return;
    last = now;
    await new Promise((done) => setTimeout(done, 150));
  }
  throw new Error('the element kept changing its size');
}
