// Escape closes the minutes window, as it closes every auxiliary window, unless something in the
// window took the key: an open dialog, menu or editor (which cancels or closes first), or a text
// field being typed in (a note's background half written is not thrown away by a key). While a
// recording runs the close is a close request, which the window answers with its own question.
import { useEffect } from 'react';
import { currentWindow } from '../../api/matrix-api';
import { isImeKeyEvent } from '../../frame/page-payload';

const kNonTextInputs = new Set(['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'file', 'color', 'image']);

function inTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && !kNonTextInputs.has(target.type);
}

export function useEscapeClosesUnhandled() {
  useEffect(() => {
    let lastCompositionEnd = 0;
    const onCompositionEnd = () => (lastCompositionEnd = Date.now());
    // On the window, in the bubble phase: after the page's own handlers and the dialogs' (which
    // mark the key as used when they close).
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || isImeKeyEvent(event, lastCompositionEnd) || inTextField(event.target)) return;
      currentWindow.close().catch(() => {});
    };
    document.addEventListener('compositionend', onCompositionEnd, true);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('compositionend', onCompositionEnd, true);
      window.removeEventListener('keydown', onKey);
    };
  }, []);
}
