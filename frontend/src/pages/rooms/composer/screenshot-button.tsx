// The composer's screenshot split button: "Screenshot" captures a region through the screen
// capture windows and attaches it; "Screenshot options" offers the same with the main window
// hidden. The composer is a capture target of the screenshot shortcut while it is mounted.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isMacUserAgent, isShellRuntime, matrixApi } from '../../../api/matrix-api';
import { captureScreen, registerCaptureTarget, screenshotFile } from '../../../shared/screen-capture';
import { errorLogText } from '../../../api/command-errors';

export interface ScreenshotButtonProps {
  threadRootId: string | null;
  /** Disabled, editing or submitting: no capture then. */
  unavailable: boolean;
  onCaptured: (file: File) => void;
}

const logFailure = (what: string, error: unknown) =>
  void matrixApi.logFrontend('error', `${what}: ${errorLogText(error)}`).catch(() => {});

export function ScreenshotButton({ threadRootId, unavailable, onCaptured }: ScreenshotButtonProps) {
  const { t } = useTranslation('room');
  const [capturing, setCapturing] = useState(false);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const capturingNow = useRef(false);
  const unavailableNow = useRef(unavailable);
  const onCapturedNow = useRef(onCaptured);
  const hiddenItem = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    unavailableNow.current = unavailable;
    onCapturedNow.current = onCaptured;
  });
  useEffect(() => {
    if (optionsOpen) hiddenItem.current?.focus();
  }, [optionsOpen]);

  const capture = useCallback(async (hideMainWindow: boolean) => {
    if (unavailableNow.current || capturingNow.current) return;
    capturingNow.current = true;
    setCapturing(true);
    try {
      // The capture windows not opening is another failure than a region that cannot be attached.
      let dataUrl: string | null;
      try {
        dataUrl = await captureScreen(hideMainWindow);
      } catch (error) {
        logFailure('Failed to start screen capture', error);
        return;
      }
      try {
        if (dataUrl) onCapturedNow.current(screenshotFile(dataUrl, new Date()));
      } catch (error) {
        logFailure('Failed to capture screen', error);
      }
    } finally {
      capturingNow.current = false;
      setCapturing(false);
    }
  }, []);

  useEffect(
    () =>
      registerCaptureTarget({
        threadRootId,
        available: () => !unavailableNow.current && !capturingNow.current,
        capture: () => void capture(false),
      }),
    [threadRootId, capture],
  );

  if (!isShellRuntime()) return null;
  const tooltip = t(isMacUserAgent() ? 'screenCapture.openShortcutMac' : 'screenCapture.openShortcutOther');
  const disabled = unavailable || capturing;
  return (
    <span className="composer-screenshot">
      <button type="button" className="composer-tool" aria-label={t('screenCapture.open')} title={tooltip} disabled={disabled}
        onMouseDown={(e) => e.preventDefault()} onClick={() => void capture(false)}>
        ✂
      </button>
      <button type="button" className="composer-tool composer-screenshot__options" aria-label={t('screenCapture.options')}
        title={t('screenCapture.options')} aria-haspopup="menu" aria-expanded={optionsOpen} disabled={disabled}
        onMouseDown={(e) => e.preventDefault()} onClick={() => setOptionsOpen((open) => !open)}>
        ▾
      </button>
      {optionsOpen ? (
        <div role="menu" tabIndex={-1} className="composer-screenshot__menu" onKeyDown={(e) => e.key === 'Escape' && setOptionsOpen(false)}>
          <button ref={hiddenItem} type="button" role="menuitem" onClick={() => {
            setOptionsOpen(false);
            void capture(true);
          }}>
            {t('screenCapture.hideWindow')}
          </button>
        </div>
      ) : null}
    </span>
  );
}
