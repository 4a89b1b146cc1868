// The screenshot shortcut of the main window: the key combination pressed in the window, or the
// back end's global shortcut, captures into a composer when the window is focused and one can
// take it, and otherwise opens the capture windows on their own.
import { useEffect, useRef } from 'react';
import { AppEvents, isMacUserAgent, isShellRuntime, callCommand, listenBackendEvent, matrixApi } from '../api/matrix-api';
import { errorLogText } from '../api/command-errors';
import { chooseCaptureTarget, isScreenCaptureShortcut } from '../shared/screen-capture';
import { useWindowFocused } from './window-focus';

export function runScreenCaptureShortcut(windowFocused = document.hasFocus()) {
  const target = windowFocused ? chooseCaptureTarget() : null;
  if (target) {
    target.capture();
    return;
  }
  callCommand('screen_capture_open', { hideMainWindow: false }).catch((error: unknown) => {
    void matrixApi.logFrontend('error', `Failed to start screen capture: ${errorLogText(error)}`).catch(() => {});
  });
}

export function ScreenCaptureShortcutListener() {
  const windowFocused = useWindowFocused();
  const focusedRef = useRef(windowFocused);
  useEffect(() => {
    focusedRef.current = windowFocused;
  }, [windowFocused]);
  useEffect(() => {
    // A key pressed in the page proves the focus even before the window said so; the global
    // shortcut captures into a composer only while the window and its page have it.
    const run = (fromKey: boolean) => runScreenCaptureShortcut(fromKey || (focusedRef.current && document.hasFocus()));
    const seen = new WeakSet<KeyboardEvent>();
    const mac = isMacUserAgent();
    const onKey = (event: KeyboardEvent) => {
      if (seen.has(event) || !isScreenCaptureShortcut(event, mac)) return;
      seen.add(event);
      event.preventDefault();
      event.stopPropagation();
      run(true);
    };
    window.addEventListener('keydown', onKey, true);
    let unlisten: (() => void) | undefined;
    let gone = false;
    if (isShellRuntime()) {
      void listenBackendEvent(AppEvents.ScreenCaptureShortcut, () => run(false))
        .then((stop) => (gone ? stop() : (unlisten = stop)))
        .catch(() => {});
    }
    return () => {
      gone = true;
      window.removeEventListener('keydown', onKey, true);
      unlisten?.();
    };
  }, []);
  return null;
}
