// Whether the window has the focus. The shell's answer at start can come before the window manager
// gave the focus, so a "not focused" answer is asked again after 100, 500, 1000, 2000 and 5000 ms;
// focus changes of the window settle it at once. Only a Windows window, whose focus event can be
// missing, keeps asking after that, every 2500 ms while its document is visible.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { isShellRuntime, isWindowFocused, isWindowsUserAgent, watchWindowFocus } from '../api/matrix-api';

/** The delays of the re-checks after a "not focused" answer, one per answer. */
export const kFocusRecheckMs = [100, 500, 1000, 2000, 5000] as const;
/** After the last re-check, a visible Windows window keeps asking at this interval. */
export const kFocusPollMs = 2500;

const WindowFocusContext = createContext<boolean>(true);

export function WindowFocusProvider({ children }: { children: ReactNode }) {
  const [focused, setFocused] = useState(() => !isShellRuntime());
  useEffect(() => {
    let generation = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let gone = false;
    const cancel = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    // Set while the polling waits for the document to be shown again.
    let waitingForVisible = false;
    let stop: (() => void) | null = null;
    void watchWindowFocus((value) => {
      generation += 1;
      cancel();
      waitingForVisible = false;
      setFocused(value);
    }).then((unwatch) => (gone ? unwatch() : (stop = unwatch)));
    const ask = (step: number) => {
      const asked = generation;
      void isWindowFocused().catch(() => false).then((answer) => {
        if (gone || asked !== generation) return;
        setFocused(answer);
        if (answer) return;
        if (step < kFocusRecheckMs.length) {
          timer = setTimeout(() => ask(step + 1), kFocusRecheckMs[step]);
        } else if (!isWindowsUserAgent()) {
          return;
        } else if (document.visibilityState === 'visible') {
          timer = setTimeout(() => poll(step + 1), kFocusPollMs);
        } else {
          waitingForVisible = true;
        }
      });
    };
    const poll = (step: number) => {
      timer = null;
      if (document.visibilityState === 'visible') ask(step);
      else waitingForVisible = true;
    };
    const onVisibility = () => {
      if (!waitingForVisible || document.visibilityState !== 'visible') return;
      waitingForVisible = false;
      ask(kFocusRecheckMs.length);
    };
    if (isShellRuntime()) {
      document.addEventListener('visibilitychange', onVisibility);
      ask(0);
    }
    return () => {
      gone = true;
      cancel();
      document.removeEventListener('visibilitychange', onVisibility);
      stop?.();
    };
  }, []);
  return <WindowFocusContext.Provider value={focused}>{children}</WindowFocusContext.Provider>;
}

/** Whether the window has the focus (true outside a provider). */
export const useWindowFocused = (): boolean => useContext(WindowFocusContext);
