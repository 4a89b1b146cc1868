import { act } from '@testing-library/react';

// Taken when the module loads, before a test fakes the timers.
const realSetTimeout = globalThis.setTimeout;

/**
 * Waits until `check` stops throwing, looking again every 20 ms of real time, and throws its last
 * failure after `timeoutMs`. Unlike waitFor it goes on looking while a test fakes setInterval
 * (waitFor's own polling then stops, and it looks again only when the page changes), so it suits
 * a state the page does not show: the calls made to the back end, the timers pending.
 */
/** Lets `ms` of real time pass, whatever a test fakes. */
export function realDelay(ms: number): Promise<void> {
  return new Promise<void>((resolve) => realSetTimeout(resolve, ms));
}

export async function eventually(check: () => void, timeoutMs = 5000): Promise<void> {
  for (let waited = 0; ; waited += 20) {
    try {
      check();
      return;
    } catch (error) {
      if (waited >= timeoutMs) throw error;
    }
    await act(() => realDelay(20));
  }
}
