// The payload protocol of auxiliary windows: the back end sets
// `window.__Messenger<Name>_initialPayload__` before the page's scripts run and later calls
// `window.__Messenger<Name>_receive__(payload)` while the window is open.
import { useEffect, useRef, useState } from 'react';

type Globals = Record<string, unknown>;

export interface PayloadGlobals {
  initial: string;
  receive: string;
}

export function payloadGlobals(name: string): PayloadGlobals {
  return { initial: `__Messenger${name}_initialPayload__`, receive: `__Messenger${name}_receive__` };
}

/**
 * The page's current payload: the normalised initial global at first render, replaced by every
 * valid update. `rereadAtMount` applies an initial global written between first render and mount.
 */
export function usePagePayload<T>(
  globals: PayloadGlobals,
  normalize: (raw: unknown) => T | null,
  options: { rereadAtMount?: boolean } = {},
): T | null {
  const w = window as unknown as Globals;
  const [payload, setPayload] = useState<T | null>(() => normalize(w[globals.initial]));
  const normalizeRef = useRef(normalize);
  normalizeRef.current = normalize;
  useEffect(() => {
    if (options.rereadAtMount) {
      const again = normalizeRef.current(w[globals.initial]);
      if (again !== null) setPayload(again);
    }
    w[globals.receive] = (raw: unknown) => {
      const next = normalizeRef.current(raw);
      if (next !== null) setPayload(next);
    };
    return () => {
      delete w[globals.receive];
    };
  }, [globals.initial, globals.receive, options.rereadAtMount, w]);
  return payload;
}

/** Escape closes the window, except while an input method is composing. */
export function isImeKeyEvent(event: KeyboardEvent, lastCompositionEnd: number): boolean {
  return event.isComposing || event.keyCode === 229 || Date.now() - lastCompositionEnd < 100;
}
