// The container of an auxiliary window's content: holds the window's payload, takes keyboard
// focus so that Escape reaches it, and closes the window on Escape.
import { useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { currentWindow } from '../api/matrix-api';
import { isImeKeyEvent, usePagePayload, type InitialPayloadGlobal, type PayloadGlobals } from './page-payload';

export interface AuxiliaryPageProps<T> {
  page: string;
  globals: PayloadGlobals | InitialPayloadGlobal;
  normalize?: (raw: unknown) => T | null;
  rereadAtMount?: boolean;
  closeOnEscape?: boolean;
  children: (payload: T | null) => ReactNode;
}

/** Any JSON object counts as a payload until the page defines its own shape. */
export function objectPayload(raw: unknown): Record<string, unknown> | null {
  return raw !== null && typeof raw === 'object' && !Array.isArray(raw)
    ? (raw as Record<string, unknown>)
    : null;
}

export function useEscapeCloses(enabled: boolean) {
  // Taken and dropped while the render commits: a key can come before the passive effects of the
  // render that turned the closing on or off have run.
  useLayoutEffect(() => {
    if (!enabled) return;
    let lastCompositionEnd = 0;
    const onCompositionEnd = () => (lastCompositionEnd = Date.now());
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || isImeKeyEvent(event, lastCompositionEnd)) return;
      currentWindow.close().catch(() => {});
    };
    document.addEventListener('compositionend', onCompositionEnd, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('compositionend', onCompositionEnd, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [enabled]);
}

/**
 * The container of a page that keeps its payload itself: takes keyboard focus at mount so that
 * Escape reaches it, and closes the window on Escape unless told otherwise.
 */
export function AuxiliaryContainer({ page, closeOnEscape = true, children }: { page: string; closeOnEscape?: boolean; children: ReactNode }) {
  const container = useRef<HTMLDivElement>(null);
  // The page's own field that took the focus as it mounted (a search field the keys go to) keeps it.
  useEffect(() => {
    const own = container.current;
    if (own && !own.contains(document.activeElement)) own.focus({ preventScroll: true });
  }, []);
  useEscapeCloses(closeOnEscape);
  return (
    <div ref={container} tabIndex={-1} className="aux-page" data-page={page} style={{ flex: 1, minHeight: 0, outline: 'none' }}>
      {children}
    </div>
  );
}

export function AuxiliaryPage<T = Record<string, unknown>>({
  page,
  globals,
  normalize = objectPayload as (raw: unknown) => T | null,
  rereadAtMount = false,
  closeOnEscape = true,
  children,
}: AuxiliaryPageProps<T>) {
  const payload = usePagePayload(globals, normalize, { rereadAtMount });
  return (
    <AuxiliaryContainer page={page} closeOnEscape={closeOnEscape}>
      {children(payload)}
    </AuxiliaryContainer>
  );
}
