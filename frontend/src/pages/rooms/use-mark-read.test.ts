import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { useMarkRead, type MarkReadInput } from './use-mark-read';

let ipc: IpcDouble;
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
  ipc = installIpcDouble({ handlers: { app_log_frontend: () => null } });
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

const settle = () => act(async () => void (await Promise.resolve()));

describe('read markers', () => {
  it('retries a failed mark after 1, 2 and 4 seconds, then waits for a newer event', async () => {
    const markRead = vi.fn(() => Promise.reject(new Error('offline')));
    const input: MarkReadInput = { candidate: '$a', hasItems: true, atBottom: true, markRead };
    const { rerender } = renderHook((props: MarkReadInput) => useMarkRead(props), { initialProps: input });
    await settle();
    expect(markRead).toHaveBeenCalledTimes(1);
    for (const [wait, calls] of [[999, 1], [1, 2], [2000, 3], [4000, 4], [60_000, 4]] as const) {
      await act(async () => void vi.advanceTimersByTime(wait));
      await settle();
      expect(markRead).toHaveBeenCalledTimes(calls);
    }
    rerender({ ...input, candidate: '$b' });
    await settle();
    expect(markRead).toHaveBeenCalledTimes(5);
  });

  it('marks nothing away from the bottom, and each event once', async () => {
    const markRead = vi.fn(() => Promise.resolve(true));
    const input: MarkReadInput = { candidate: '$a', hasItems: true, atBottom: false, markRead };
    const { rerender } = renderHook((props: MarkReadInput) => useMarkRead(props), { initialProps: input });
    await settle();
    expect(markRead).not.toHaveBeenCalled();
    rerender({ ...input, atBottom: true });
    await settle();
    rerender({ ...input, atBottom: false });
    rerender({ ...input, atBottom: true });
    await settle();
    expect(markRead).toHaveBeenCalledTimes(1);
  });
});

describe('read markers after the sync comes back', () => {
  async function givenUp(markRead: () => Promise<unknown>, syncStatus: string) {
    const input: MarkReadInput = { candidate: '$a', hasItems: true, atBottom: true, markRead, syncStatus };
    const view = renderHook((props: MarkReadInput) => useMarkRead(props), { initialProps: input });
    await settle();
    for (const wait of [1000, 2000, 4000]) {
      await act(async () => void vi.advanceTimersByTime(wait));
      await settle();
    }
    return { ...view, input };
  }

  it.each([
    ['error', 'syncing', 5],
    ['offline', 'syncing', 5],
    ['idle', 'syncing', 4],
    ['syncing', 'error', 4],
  ])('from %s to %s tries the given-up event again (%i calls in all)', async (before, after, calls) => {
    const markRead = vi.fn(() => Promise.reject(new Error('offline')));
    const { rerender, input } = await givenUp(markRead, before);
    expect(markRead).toHaveBeenCalledTimes(4);
    rerender({ ...input, syncStatus: after });
    await settle();
    expect(markRead).toHaveBeenCalledTimes(calls);
  });

  it('marks a newer event that came while the mark of an older one ran', async () => {
    let finish: () => void = () => {};
    const markRead = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const input: MarkReadInput = { candidate: '$a', hasItems: true, atBottom: true, markRead };
    const { rerender } = renderHook((props: MarkReadInput) => useMarkRead(props), { initialProps: input });
    await settle();
    rerender({ ...input, candidate: '$b' });
    await settle();
    expect(markRead).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    await settle();
    expect(markRead).toHaveBeenCalledTimes(2);
  });
});

describe('read markers and the window\'s focus', () => {
  it('follow the focus the shell reports, not the document\'s own focus', async () => {
    const { createElement } = await import('react');
    const { WindowFocusProvider } = await import('../../frame/window-focus');
    let focused = false;
    ipc.handle('plugin:window|is_focused', () => focused);
    const markRead = vi.fn(() => Promise.resolve(true));
    const input: MarkReadInput = { candidate: '$a', hasItems: true, atBottom: true, markRead };
    renderHook((props: MarkReadInput) => useMarkRead(props), {
      initialProps: input,
      wrapper: ({ children }) => createElement(WindowFocusProvider, null, children),
    });
    await settle();
    // The document says it has the focus; the shell says the window has not.
    expect(markRead).not.toHaveBeenCalled();
    focused = true;
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    await settle();
    expect(markRead).toHaveBeenCalledTimes(1);
  });
});
