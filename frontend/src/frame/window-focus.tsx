// Whether the window has the focus. The shell's answer at start can come before the window manager
// gave the focus, so a "not focused" answer is asked again after 100, 500, 1000, 2000 and 5000 ms
// and then every 2500 ms while the page is visible; focus changes of the window settle it at once.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { isShellRuntime, isWindowFocused, watchWindowFocus } from '../api/matrix-api';

/** The delays of the re-checks after a "not focused" answer, one per answer. */
export const kFocusRecheckMs = [100, 500, 1000, 2000, 5000] as const;
/** After the last re-check, the window keeps asking at this interval while the page is visible. */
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
    let stop: (() => void) | null = null;
    void watchWindowFocus((value) => {
      generation += 1;
      cancel();
      setFocused(value);
    }).then((unwatch) => (gone ? unwatch() : (stop = unwatch)));
    const ask = (step: number) => {
      const asked = generation;
      // A hidden page is not asked; it is asked again at the next interval.
      if (step > kFocusRecheckMs.length && document.visibilityState !== 'visible') {
        timer = setTimeout(() => ask(step + 1), kFocusPollMs);
        return;
      }
      void isWindowFocused().catch(() => false).then((answer) => {
        if (gone || asked !== generation) return;
        setFocused(answer);
        if (answer) return;
        timer = setTimeout(() => ask(step + 1), step < kFocusRecheckMs.length ? kFocusRecheckMs[step] : kFocusPollMs);
      });
    };
    if (isShellRuntime()) ask(0);
    return () => {
      gone = true;
      cancel();
      stop?.();
    };
  }, []);
  return <WindowFocusContext.Provider value={focused}>{children}</WindowFocusContext.Provider>;
}

/** Whether the window has the focus (true outside a provider). */
export const useWindowFocused = (): boolean => useContext(WindowFocusContext);
