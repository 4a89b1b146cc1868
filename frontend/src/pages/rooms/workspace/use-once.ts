// A guard for actions that must be sent once however often they are clicked: a second call while
// the first runs is dropped (state updates land too late to stop a double click).
import { useCallback, useRef, useState } from 'react';

export function useOnce<A extends unknown[]>(run: (...args: A) => Promise<void>) {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const start = useCallback(
    async (...args: A) => {
      if (running.current) return;
      running.current = true;
      setBusy(true);
      try {
        await run(...args);
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [run],
  );
  return [start, busy] as const;
}
