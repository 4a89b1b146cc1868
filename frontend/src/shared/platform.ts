// Which desktop system the page runs on, from the user-agent text.
import { platformFromUserAgent } from '../bootstrap/crash-reporting';

export type DesktopPlatform = 'macOS' | 'Windows' | 'Linux';

export function desktopPlatform(): DesktopPlatform {
  return platformFromUserAgent(
    typeof navigator === 'undefined' ? '' : navigator.userAgent,
  ) as DesktopPlatform;
}

/**
 * Whether a page draws a window title bar of its own. On Linux the window manager draws the
 * window's title bar: one of the page's own would stand under it and repeat the title. Every
 * window follows this: the main window, the settings window, the auxiliary frames and the crash
 * screen that replaces a page.
 */
export function pageDrawsTitleBar(platform: DesktopPlatform = desktopPlatform()): boolean {
  return platform !== 'Linux';
}
