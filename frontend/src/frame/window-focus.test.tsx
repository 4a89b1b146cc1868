import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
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
  ipc.uninstall();
});

describe('window focus', () => {
  it('asks again after 100, 500, 1000, 2000 and 5000 ms while the window says it is not focused', async () => {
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
    // Only Windows keeps asking after the last step.
    await advance(10_000);
    expect(asked()).toBe(6);
  });

  it('stops asking once focused, and a focus change wins over an answer still on its way', async () => {
    answers([false, true]);
    render(<WindowFocusProvider><Probe /></WindowFocusProvider>);
    await advance(100);
    expect(screen.getByText('focused')).toBeInTheDocument();
    await advance(10_000);
    expect(asked()).toBe(2);
    act(() => void window.dispatchEvent(new Event('blur')));
    expect(screen.getByText('not focused')).toBeInTheDocument();
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(screen.getByText('focused')).toBeInTheDocument();
  });

  it('drops the answer of a question asked before the window changed its focus', async () => {
    let release: (v: boolean) => void = () => {};
    ipc.handle('plugin:window|is_focused', () => new Promise<boolean>((resolve) => (release = resolve)));
    render(<WindowFocusProvider><Probe /></WindowFocusProvider>);
    await advance(0);
    act(() => void window.dispatchEvent(new Event('focus')));
    await act(async () => release(false));
    expect(screen.getByText('focused')).toBeInTheDocument();
  });
});
