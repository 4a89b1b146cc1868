// A drag the window loses (it lost the focus, or the page was hidden) ends without a last move.
import { useEffect, useRef } from 'react';

/** While `dragging`, calls `onInterrupt` when the window loses the focus or the page is hidden. */
export function useDragInterrupt(dragging: boolean, onInterrupt: () => void) {
  const latest = useRef(onInterrupt);
  useEffect(() => {
    latest.current = onInterrupt;
  });
  useEffect(() => {
    if (!dragging) return;
    const interrupt = () => latest.current();
    const hidden = () => {
      if (document.visibilityState === 'hidden') interrupt();
    };
    window.addEventListener('blur', interrupt);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      window.removeEventListener('blur', interrupt);
      document.removeEventListener('visibilitychange', hidden);
    };
  }, [dragging]);
}
