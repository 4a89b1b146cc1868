// The title bar a page draws itself: drag region, title and window buttons.
import { Pin, PinOff } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { BackendEventPayloads } from '../api/contract.generated';
import { currentWindow, isShellRuntime, listenWindowEvent } from '../api/matrix-api';
import { logWarning } from '../api/frontend-log';
import { shellCalls } from '../api/shell-calls';
import { desktopPlatform, pageDrawsTitleBar } from '../shared/platform';

/** The shell tells a window its new title. */
export const kWindowTitleChanged = 'app:window-title-changed';

export interface WindowTitleBarProps {
  maximizable?: boolean;
  title?: string;
  followWindowTitle?: boolean;
  pinnable?: boolean;
}

const ignore = () => {};

function useFollowedTitle(enabled: boolean): string | null {
  const [title, setTitle] = useState<string | null>(null);
  useEffect(() => {
    if (!enabled || !isShellRuntime()) return;
    let active = true;
    let fromEvent = false;
    let unlisten: (() => void) | null = null;
    void (async () => {
      try {
        type Title = BackendEventPayloads['app:window-title-changed'];
        const u = await listenWindowEvent<Title>(kWindowTitleChanged, (payload) => {
          fromEvent = true;
          setTitle(payload);
        });
        if (!active) return u();
        unlisten = u;
        const current = await currentWindow.title();
        if (active && !fromEvent) setTitle(current);
      } catch (error) {
        logWarning('Failed to follow the window title', error);
      }
    })();
    return () => {
      active = false;
      unlisten?.();
    };
  }, [enabled]);
  return title;
}

function useMaximized(enabled: boolean): [boolean, () => void] {
  const [maximized, setMaximized] = useState(false);
  const read = () => {
    if (!enabled || !isShellRuntime()) return;
    currentWindow.isMaximized().then(setMaximized, ignore);
  };
  useEffect(() => {
    if (!enabled) return;
    read();
    window.addEventListener('resize', read);
    return () => window.removeEventListener('resize', read);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled]);
  const toggle = () => {
    currentWindow.toggleMaximize().then(read, ignore);
  };
  return [maximized, toggle];
}

/** The global the shell sets on a pinnable window's page: the pin state it built the window with. */
const kWindowPinnedGlobal = '__MessengerWindowPinned__';

/** The pin state the shell handed the page at the window's creation, when it handed one. */
function pinStateAtCreation(): boolean | undefined {
  const handed = (window as unknown as Record<string, unknown>)[kWindowPinnedGlobal];
  return typeof handed === 'boolean' ? handed : undefined;
}

/**
 * The window's pin state and its change. The control starts in the state the shell built the
 * window with; `window_pin_state` is read all the same (a reloaded page keeps the state of the
 * creation) and replaces it once it answers. Without a state from the shell, with `waitForState`
 * the state is unknown until the read answers, and stays unknown when the read fails; without it
 * the control starts unpinned and usable.
 */
function usePin(waitForState: boolean) {
  const [atCreation] = useState(pinStateAtCreation);
  const [pinned, setPinned] = useState(atCreation ?? false);
  const [known, setKnown] = useState(!waitForState || atCreation !== undefined);
  const [changing, setChanging] = useState(false);
  const toggled = useRef(false);
  useEffect(() => {
    let active = true;
    shellCalls.windowPinState().then(
      (state) => {
        if (!active) return;
        // A click before the answer has already set the window's state: it stands.
        if (!toggled.current) setPinned(Boolean(state));
        setKnown(true);
      },
      () => logWarning('Failed to read window pin state'),
    );
    return () => {
      active = false;
    };
  }, []);
  const toggle = async () => {
    toggled.current = true;
    setChanging(true);
    try {
      setPinned(Boolean(await shellCalls.setWindowPin(!pinned)));
    } catch (error) {
      // The button keeps showing the state the window still has.
      logWarning('Failed to change window pin state', error);
    } finally {
      setChanging(false);
    }
  };
  return { pinned, known, changing, toggle };
}

/** The button that keeps the page's window above all others, showing whether it does (Linux). */
export function WindowPinButton() {
  const { t } = useTranslation('common');
  // The tooltip keeps the language the button was built in; a button built after a change of
  // language shows the new one. The spoken names follow the language at once.
  const [tooltip] = useState(() => ({ pin: t('titleBar.pin'), unpin: t('titleBar.unpin') }));
  const pin = usePin(false);
  const label = pin.pinned ? t('titleBar.unpin') : t('titleBar.pin');
  return (
    <button
      type="button"
      aria-label={label}
      title={pin.pinned ? tooltip.unpin : tooltip.pin}
      aria-pressed={pin.pinned}
      disabled={pin.changing}
      className={pin.pinned ? 'titlebar-pin pinned' : 'titlebar-pin'}
      onClick={() => void pin.toggle()}
    >
      {pin.pinned ? (
        <Pin size={14} fill="currentColor" role="img" aria-label={t('titleBar.pinnedImage')} />
      ) : (
        <PinOff size={14} fill="none" role="img" aria-label={t('titleBar.unpinnedImage')} />
      )}
    </button>
  );
}

/**
 * The pin button of the page's own title bar: usable once the window's state is known, a filled
 * pin in the primary colour while pinned and an outlined one otherwise.
 */
function TitleBarPinButton() {
  const { t } = useTranslation('common');
  const pin = usePin(true);
  const label = pin.pinned ? t('titleBar.unpin') : t('titleBar.pin');
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={pin.pinned}
      disabled={!pin.known || pin.changing}
      className={pin.pinned ? 'titlebar-pin pinned' : 'titlebar-pin'}
      onClick={() => void pin.toggle()}
    >
      <Pin size={14} fill={pin.pinned ? 'currentColor' : 'none'} aria-hidden="true" />
    </button>
  );
}

/**
 * The pin control of a pinnable window on Linux, where the window manager draws the title bar:
 * a slim bar above the page with the pin button at its right end.
 */
export function LinuxPinBar() {
  return (
    <div className="window-pin-bar">
      <WindowPinButton />
    </div>
  );
}

/** The page's own title bar, where the window manager draws none (not on Linux). */
export function WindowTitleBar(props: WindowTitleBarProps) {
  return pageDrawsTitleBar() ? <OwnTitleBar {...props} /> : null;
}

function OwnTitleBar({
  maximizable = true,
  title,
  followWindowTitle = false,
  pinnable = false,
}: WindowTitleBarProps) {
  const platform = desktopPlatform();
  const followed = useFollowedTitle(followWindowTitle && platform !== 'macOS');
  const [maximized, toggleMaximize] = useMaximized(maximizable && platform !== 'macOS');

  if (platform === 'macOS') {
    return (
      <header className="titlebar-mac" style={{ height: 28 }}>
        <div data-drag-region style={{ width: 72 }} />
        <div data-drag-region style={{ flex: 1 }} />
      </header>
    );
  }
  const shown = title ?? (followWindowTitle ? (followed ?? 'Tovra') : 'Tovra');
  const startDrag = (event: React.MouseEvent) => {
    if (event.button !== 0 || (event.target as Element).closest('.titlebar-buttons')) return;
    if (event.detail === 2) {
      if (maximizable) toggleMaximize();
      return;
    }
    currentWindow.startDragging().catch(ignore);
  };
  return (
    // Pressing the bar drags the window, which the window manager also does from the keyboard.
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions
    <header className="titlebar" data-drag-region style={{ height: 38 }} onMouseDown={startDrag}>
      <div className="titlebar-title" data-drag-region title={shown}>
        {shown}
      </div>
      <div className="titlebar-buttons">
        {pinnable && platform === 'Windows' ? <TitleBarPinButton /> : null}
        <button type="button" aria-label="Minimize" onClick={() => void currentWindow.minimize().catch(ignore)} />
        {maximizable ? (
          <button type="button" aria-label={maximized ? 'Restore' : 'Maximize'} onClick={toggleMaximize} />
        ) : null}
        <button type="button" aria-label="Close" className="titlebar-close" onClick={() => void currentWindow.close().catch(ignore)} />
      </div>
    </header>
  );
}
