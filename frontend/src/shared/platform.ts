// Which desktop system the page runs on, from the user-agent text.
import { platformFromUserAgent } from '../bootstrap/crash-reporting';

export type DesktopPlatform = 'macOS' | 'Windows' | 'Linux';

export function desktopPlatform(): DesktopPlatform {
  return platformFromUserAgent(
    typeof navigator === 'undefined' ? '' : navigator.userAgent,
  ) as DesktopPlatform;
}
