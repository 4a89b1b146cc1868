// Whether the window has the focus. The shell's answer at start can come before the window manager
// gave the focus, so a "not focused" answer is asked again after 100, 500, 1000, 2000 and 5000 ms;
// focus changes of the window settle it at once. Only a Windows window, whose focus event can be
// missing, keeps asking after that, every 2500 ms.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { isShellRuntime, isWindowFocused, isWindowsUserAgent, watchWindowFocus } from '../api/matrix-api';

/** The delays of the re-checks after a "not focused" answer, one per answer. */
export const kFocusRecheckMs = [100, 500, 1000, 2000, 5000] as const;
/** After the last re-check, a Windows window keeps asking at this interval. */
export const kWindowsFocusPollMs = 2500;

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
      void isWindowFocused().catch(() => false).then((answer) => {
        if (gone || asked !== generation) return;
        setFocused(answer);
        if (answer) return;
        const delay = step < kFocusRecheckMs.length ? kFocusRecheckMs[step] : isWindowsUserAgent() ? kWindowsFocusPollMs : null;
        if (delay !== null) timer = setTimeout(() => ask(step + 1), delay);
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
