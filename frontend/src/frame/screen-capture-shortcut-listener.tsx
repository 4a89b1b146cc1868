// The screenshot shortcut of the main window: the key combination pressed in the window, or the
// back end's global shortcut, captures into a composer when the window is focused and one can
// take it, and otherwise opens the capture windows on their own.
import { useEffect } from 'react';
import { AppEvents, isMacUserAgent, isShellRuntime, listenBackendEvent, matrixApi } from '../api/matrix-api';
import { chooseCaptureTarget, isScreenCaptureShortcut } from '../pages/rooms/composer/screen-capture';

export function runScreenCaptureShortcut() {
  const target = document.hasFocus() ? chooseCaptureTarget() : null;
  if (target) {
    target.capture();
    return;
  }
  matrixApi.openScreenCapture(false).catch((error: unknown) => {
    void matrixApi.logFrontend('error', `Failed to start global screen capture: ${String(error)}`).catch(() => {});
  });
}

export function ScreenCaptureShortcutListener() {
  useEffect(() => {
    const seen = new WeakSet<KeyboardEvent>();
    const mac = isMacUserAgent();
    const onKey = (event: KeyboardEvent) => {
      if (seen.has(event) || !isScreenCaptureShortcut(event, mac)) return;
      seen.add(event);
      event.preventDefault();
      event.stopPropagation();
      runScreenCaptureShortcut();
    };
    window.addEventListener('keydown', onKey, true);
    let unlisten: (() => void) | undefined;
    let gone = false;
    if (isShellRuntime()) {
      void listenBackendEvent(AppEvents.ScreenCaptureShortcut, () => runScreenCaptureShortcut())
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
