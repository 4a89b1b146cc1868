// Input-method composition as the composers see it. WebKit delivers the keydown that commits a
// composition after `compositionend`, with neither `isComposing` nor key code 229; a key within a
// short window after the end still belongs to the composition, so Enter there does not send.
import { useEffect } from 'react';

export const kCompositionGraceMs = 100;

let mounted = 0;
let lastEnd = Number.NEGATIVE_INFINITY;

// A new composition's keys say so themselves; the window of the one before is over.
const onStart = () => {
  lastEnd = Number.NEGATIVE_INFINITY;
};
const onEnd = () => {
  lastEnd = performance.now();
};

/** Listens on the window for composition start and end while any composer is mounted. */
export function useCompositionWatch(): void {
  useEffect(() => {
    if (mounted++ === 0) {
      window.addEventListener('compositionstart', onStart, true);
      window.addEventListener('compositionend', onEnd, true);
    }
    return () => {
      if (--mounted === 0) {
        window.removeEventListener('compositionstart', onStart, true);
        window.removeEventListener('compositionend', onEnd, true);
        lastEnd = Number.NEGATIVE_INFINITY;
      }
    };
  }, []);
}

interface KeyLike {
  isComposing?: boolean;
  keyCode?: number;
}

/** Whether a key event is part of an input-method composition. */
export function isCompositionKey(event: KeyLike, now = performance.now()): boolean {
  if (event.isComposing || event.keyCode === 229) return true;
  return now - lastEnd < kCompositionGraceMs;
}
