import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { watchWindowFocus } from '../api/matrix-api';
import { useWindowFocused, WindowFocusProvider } from './window-focus';

let ipc: IpcDouble;
function Probe() {
  return <p>{useWindowFocused() ? 'focused' : 'not focused'}</p>;
}
const answers = (list: (boolean | Error)[]) => {
  let i = 0;
  ipc.handle('plugin:window|is_focused', () => {
    const answer = list[Math.min(i++, list.length - 1)];
    if (answer instanceof Error) throw answer;
    return answer;
  });
};
const asked = () => ipc.callsOf('plugin:window|is_focused').length;
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(() => {
  vi.useFakeTimers();
  ipc = installIpcDouble();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  ipc.uninstall();
});

describe('window focus', () => {
  // After the last step only a Windows window goes on asking, every 2500 ms.
  it.each([
    ['Linux', 'Mozilla/5.0 (X11; Linux x86_64)', [6, 6, 6]],
    ['Windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', [6, 7, 8]],
  ] as const)('asks again after 100, 500, 1000, 2000 and 5000 ms while the window says it is not focused (%s)', async (_, agent, after) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    answers([false, new Error('gone'), false, false, false, false, false]);
    render(<WindowFocusProvider><Probe /></WindowFocusProvider>);
    expect(screen.getByText('not focused')).toBeInTheDocument();
    await advance(0);
    expect(asked()).toBe(1);
    for (const [delay, total] of [[100, 2], [500, 3], [1000, 4], [2000, 5], [5000, 6]] as const) {
      await advance(delay - 1);
      expect(asked()).toBe(total - 1);
      await advance(1);
      expect(asked()).toBe(total);
    }
    await advance(2499);
    expect(asked()).toBe(after[0]);
    await advance(1);
    expect(asked()).toBe(after[1]);
    await advance(2500);
    expect(asked()).toBe(after[2]);
  });

  it('asks every 2500 ms on Windows only while the document is visible, and again once it is shown', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    let state: DocumentVisibilityState = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    answers([false]);
    render(<WindowFocusProvider><Probe /></WindowFocusProvider>);
    await advance(100 + 500 + 1000 + 2000 + 5000);
    expect(asked()).toBe(6);
    await advance(2500);
    expect(asked()).toBe(7);
    state = 'hidden';
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await advance(10_000);
    expect(asked()).toBe(7);
    state = 'visible';
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await advance(0);
    expect(asked()).toBe(8);
    await advance(2500);
    expect(asked()).toBe(9);
  });

  it('stops asking once focused, and a focus change wins over an answer still on its way', async () => {
    answers([false, true]);
    render(<WindowFocusProvider><Probe /></WindowFocusProvider>);
    await advance(100);
    expect(screen.getByText('focused')).toBeInTheDocument();
    await advance(10_000);
    expect(asked()).toBe(2);
    act(() => void ipc.fire('app:window-focus-changed', false, 'main'));
    expect(screen.getByText('not focused')).toBeInTheDocument();
    act(() => void ipc.fire('app:window-focus-changed', true, 'main'));
    expect(screen.getByText('focused')).toBeInTheDocument();
  });

  it('drops the answer of a question asked before the window changed its focus', async () => {
    let release: (v: boolean) => void = () => {};
    ipc.handle('plugin:window|is_focused', () => new Promise<boolean>((resolve) => (release = resolve)));
    render(<WindowFocusProvider><Probe /></WindowFocusProvider>);
    await advance(0);
    act(() => void ipc.fire('app:window-focus-changed', true, 'main'));
    await act(async () => release(false));
    expect(screen.getByText('focused')).toBeInTheDocument();
  });
});

describe('watching the window\'s focus', () => {
  it('reports a change only when the value differs from the last one reported', async () => {
    const seen: boolean[] = [];
    const stop = await watchWindowFocus((v) => seen.push(v));
    for (const focused of [true, true, false, false, true]) ipc.fire('app:window-focus-changed', focused, 'main');
    expect(seen).toEqual([true, false, true]);
    stop();
    ipc.fire('app:window-focus-changed', false, 'main');
    expect(seen).toEqual([true, false, true]);
  });

  it('follows the window\'s own focus, not the page\'s, and only its own window\'s', async () => {
    const seen: boolean[] = [];
    const stop = await watchWindowFocus((v) => seen.push(v));
    ipc.fire('app:window-focus-changed', true, 'main');
    // The focus moving into a frame of the page blurs the page, not the window.
    window.dispatchEvent(new Event('blur'));
    ipc.fire('app:window-focus-changed', false, 'settings');
    expect(seen).toEqual([true]);
    ipc.fire('app:window-focus-changed', false, 'main');
    expect(seen).toEqual([true, false]);
    stop();
    expect(ipc.listenerCount('app:window-focus-changed')).toBe(0);
  });

  it('outside the shell follows the page\'s focus and blur', async () => {
    ipc.uninstall();
    const seen: boolean[] = [];
    const stop = await watchWindowFocus((v) => seen.push(v));
    for (const e of ['focus', 'blur', 'blur']) window.dispatchEvent(new Event(e));
    expect(seen).toEqual([true, false, false]);
    stop();
  });

  it('on Windows asks the shell again 250 ms after losing the focus, until it has it', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    answers([false, new Error('gone'), true]);
    const seen: boolean[] = [];
    const stop = await watchWindowFocus((v) => seen.push(v));
    ipc.fire('app:window-focus-changed', false, 'main');
    expect(seen).toEqual([false]);
    await advance(249);
    expect(asked()).toBe(0);
    await advance(1);
    expect(asked()).toBe(1);
    await advance(500);
    expect(asked()).toBe(3);
    expect(seen).toEqual([false, true]);
    await advance(1000);
    expect(asked()).toBe(3);
    stop();
  });

  it('elsewhere asks nothing after a blur', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64)');
    const stop = await watchWindowFocus(() => {});
    ipc.fire('app:window-focus-changed', false, 'main');
    await advance(5000);
    expect(asked()).toBe(0);
    stop();
  });
});
