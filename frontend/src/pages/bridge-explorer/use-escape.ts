import { useEffect, useEffectEvent } from 'react';

/** Escape answers a dialog before the window sees it. */
export function useEscape(onEscape: () => void) {
  const handle = useEffectEvent(onEscape);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      handle();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);
}
