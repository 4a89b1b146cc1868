// The payload protocol of auxiliary windows: the back end sets
// `window.__Messenger<Name>_initialPayload__` before the page's scripts run and later calls
// `window.__Messenger<Name>_receive__(payload)` while the window is open.
import { useEffect, useEffectEvent, useState } from 'react';

type Globals = Record<string, unknown>;

const pageGlobals = () => window as unknown as Globals;

export interface PayloadGlobals {
  initial: string;
  receive: string;
}

/** The globals of a window whose back end sets the initial payload only and never sends another. */
export interface InitialPayloadGlobal {
  initial: string;
}

export function payloadGlobals(name: string): PayloadGlobals {
  return { initial: `__Messenger${name}_initialPayload__`, receive: `__Messenger${name}_receive__` };
}

/**
 * The page's current payload: the normalised initial global at first render, replaced by every
 * valid update (when the window has a receive callback). `rereadAtMount` applies an initial global
 * written between first render and mount.
 */
export function usePagePayload<T>(
  globals: PayloadGlobals | InitialPayloadGlobal,
  normalize: (raw: unknown) => T | null,
  options: { rereadAtMount?: boolean } = {},
): T | null {
  const [payload, setPayload] = useState<T | null>(() => normalize(pageGlobals()[globals.initial]));
  const accept = useEffectEvent((raw: unknown) => {
    const next = normalize(raw);
    if (next !== null) setPayload(next);
  });
  const receive = 'receive' in globals ? globals.receive : null;
  useEffect(() => {
    const w = pageGlobals();
    // The back end may write the initial global between the first render and mount.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (options.rereadAtMount) accept(w[globals.initial]);
    if (receive === null) return;
    w[receive] = (raw: unknown) => accept(raw);
    return () => {
      delete w[receive];
    };
  }, [globals.initial, receive, options.rereadAtMount]);
  return payload;
}

/** Escape closes the window, except while an input method is composing. */
export function isImeKeyEvent(event: KeyboardEvent, lastCompositionEnd: number): boolean {
  return event.isComposing || event.keyCode === 229 || Date.now() - lastCompositionEnd < 100;
}
