// Waits for what a test reads while setTimeout runs on the virtual clock (the testing library's
// own waits need the real one). By default the clock does not move, only what is due now runs, so
// a delay the test measures stays exact; `stepMs` moves it on by that much between reads.
import { act } from '@testing-library/react';
import { vi } from 'vitest';

export async function untilOnVirtualClock<T>(read: () => T, { stepMs = 0, steps = 100 } = {}): Promise<T> {
  for (let step = 0; ; step++) {
    try {
      return read();
    } catch (failure) {
      if (step === steps) throw failure;
    }
    await act(() => vi.advanceTimersByTimeAsync(stepMs));
  }
}
