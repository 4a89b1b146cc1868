// The one door between the pages and the back end. The desktop shell injects its IPC bridge as
// `window.__TOVRA__` into every application page; everything else in the front end goes through
// the functions here, so that a page never touches the bridge itself and tests can swap it.

/** An event delivered by the back end. */
export interface BackendEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

export interface ListenOptions {
  /** Only events sent to this window, not those sent to every window. */
  window?: boolean;
}

/** What the shell injects. `label` names the webview (and window) the page is shown in. */
export interface TovraBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(
    event: string,
    handler: (event: BackendEvent) => void,
    options?: ListenOptions,
  ): UnlistenFn | Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<unknown> | void;
  label?: string;
}

declare global {
  interface Window {
    __TOVRA__?: TovraBridge;
  }
}

/** The command failed because the page does not run inside the desktop shell. */
export class NotInDesktopError extends Error {
  constructor(command: string) {
    super(`Not running in the desktop app: ${command}`);
    this.name = 'NotInDesktopError';
  }
}

function bridge(): TovraBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TOVRA__;
}

/** True when the page runs inside the desktop shell. */
export function isDesktop(): boolean {
  return bridge() !== undefined;
}

/** The label of the current window, or null outside the desktop or when the shell gave none. */
export function currentWindowLabel(): string | null {
  const label = bridge()?.label;
  return typeof label === 'string' && label.length > 0 ? label : null;
}

/** Runs one back-end command. Rejects with the back end's error value, unchanged. */
export async function invokeCommand<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
): Promise<T> {
  const b = bridge();
  if (!b) throw new NotInDesktopError(command);
  return (await b.invoke(command, args ?? {})) as T;
}

/**
 * Subscribes to a back-end event. The handler gets the whole event; the returned function ends
 * the subscription and may be called more than once. Outside the desktop nothing ever arrives.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (event: BackendEvent<T>) => void,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) return () => {};
  let active = true;
  const unlisten = await b.listen(
    event,
    (e) => {
      if (active) handler(e as BackendEvent<T>);
    },
    options,
  );
  return () => {
    if (!active) return;
    active = false;
    unlisten();
  };
}

/** Sends a front-end event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const b = bridge();
  if (!b) return;
  await b.emit(event, payload);
}

// The shell's own commands (windows, clipboard, opener). Each is gated by the capability table
// of the back end, so a page may only call those granted to its window. Window commands act on
// the calling window.

/** The back end tells a window's page that the window gained or lost the focus. */
export const kWindowFocusChangedEvent = 'app:window-focus-changed';

const windowCommand = <T>(name: string) => () => invokeCommand<T>(`plugin:window|${name}`);

export const currentWindow = {
  /** The window's label, or null outside the desktop. */
  label: currentWindowLabel,
  /** Follows the titles the back end gives this window; resolves to the unsubscribe function. */
  onTitleChanged: (handler: (title: string) => void): Promise<UnlistenFn> =>
    listen<string>('app:window-title-changed', (e) => handler(e.payload), { window: true }),
  /** Follows the window's own focus (not the focus inside its page); resolves to the unsubscribe function. */
  onFocusChanged: (handler: (focused: boolean) => void): Promise<UnlistenFn> =>
    listen<boolean>(kWindowFocusChangedEvent, (e) => handler(e.payload === true), { window: true }),
  /**
   * Follows the window's size. The shell sends no resize event to the page, and the page fills
   * its window, so the page's own resize is the window's; the handler gets the new inner size.
   */
  onResized: (handler: (size: { width: number; height: number }) => void): Promise<UnlistenFn> => {
    const resized = () => handler({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', resized);
    let active = true;
    return Promise.resolve(() => {
      if (!active) return;
      active = false;
      window.removeEventListener('resize', resized);
    });
  },
  /** Brings the window to the front with the keyboard focus. */
  setFocus: windowCommand<void>('set_focus'),
  close: windowCommand<void>('close'),
  /** Closes at once, without the close request the back end may hold. */
  destroy: windowCommand<void>('destroy'),
  minimize: windowCommand<void>('minimize'),
  toggleMaximize: windowCommand<void>('toggle_maximize'),
  isMaximized: windowCommand<boolean>('is_maximized'),
  isFocused: windowCommand<boolean>('is_focused'),
  title: windowCommand<string>('title'),
  startDragging: windowCommand<void>('start_dragging'),
};

/** Gives the calling window's webview the keyboard focus, through the shell. */
export function focusWebview(): Promise<void> {
  return invokeCommand<void>('plugin:webview|set_webview_focus');
}

/** Opens a URL with the system's default handler. */
export function openUrlWithSystem(url: string): Promise<void> {
  return invokeCommand<void>('plugin:opener|open_url', { url });
}

/** Writes text to the system clipboard through the shell. */
export function writeClipboardText(text: string): Promise<void> {
  return invokeCommand<void>('plugin:clipboard-manager|write_text', { text });
}
