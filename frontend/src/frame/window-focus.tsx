// Whether the window has the focus. The shell's answer at start can come before the window manager
// gave the focus, so a "not focused" answer is asked again a few times; focus changes of the
// window settle it at once.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { isShellRuntime, isWindowFocused, isWindowsUserAgent } from '../api/matrix-api';

/** The delays of the re-checks after a "not focused" answer, one per answer. */
export const kFocusRecheckMs = [100, 500, 1000, 2000, 5000] as const;
/** After the last re-check, Windows keeps asking at this interval. */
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
    const changed = (value: boolean) => {
      generation += 1;
      cancel();
      setFocused(value);
    };
    const onFocus = () => changed(true);
    const onBlur = () => changed(false);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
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
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, []);
  return <WindowFocusContext.Provider value={focused}>{children}</WindowFocusContext.Provider>;
}

/** Whether the window has the focus (true outside a provider). */
export const useWindowFocused = (): boolean => useContext(WindowFocusContext);
