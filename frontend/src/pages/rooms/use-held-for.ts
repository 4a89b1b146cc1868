// A condition that counts only once it has held for a while (a spinner that shows late, a state
// that must settle first).
import { useEffect, useState } from 'react';

/** True once `active` has stayed true for `ms` milliseconds; false again as soon as it is not. */
export function useHeldFor(active: boolean, ms: number): boolean {
  const [elapsed, setElapsed] = useState(false);
  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => setElapsed(true), ms);
    return () => {
      clearTimeout(timer);
      setElapsed(false);
    };
  }, [active, ms]);
  return active && elapsed;
}
