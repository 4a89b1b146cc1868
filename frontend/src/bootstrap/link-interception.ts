// Clicks on external links never navigate the webview: web and mail links open with the system,
// and meeting links of the configured meeting service open in the meeting window.
import { isShellRuntime as isDesktop, matrixApi } from '../api/matrix-api';
import type { TamsiConfig } from '../data/platforms';
import { openExternalUrl } from './external';
import { logWarning } from '../api/frontend-log';

const kSchemePrefix = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;
const kMeetingCode = /^[0-9A-HJKMNP-TV-Z]{4}(?:-[0-9A-HJKMNP-TV-Z]{4}){3}$/;

export interface LinkInterceptionDeps {
  /** The meeting service's origin; rejects when it cannot be determined. */
  meetingOrigin: () => Promise<string>;
  openMeetingWindow: (joinUrl: string) => Promise<unknown>;
  openExternal: (url: string) => Promise<void>;
  desktop: () => boolean;
}

async function defaultMeetingOrigin(): Promise<string> {
  const config: TamsiConfig | null = await matrixApi.getTamsiConfig();
  const effective = await matrixApi.getEffectiveMeetingConfig(config?.meeting ?? null);
  if (!effective.origin) throw new Error('no meeting origin');
  return new URL(effective.origin).origin;
}

export const defaultLinkDeps: LinkInterceptionDeps = {
  meetingOrigin: defaultMeetingOrigin,
  openMeetingWindow: (joinUrl) =>
    matrixApi.openMeetingWindow({ mode: 'join', joinUrl }),
  openExternal: openExternalUrl,
  desktop: isDesktop,
};

/** A link that names a meeting by its code: https, no credentials, query or fragment. */
export function isMeetingLink(rawHref: string, url: URL): boolean {
  if (rawHref.includes('?') || rawHref.includes('#')) return false;
  if (url.protocol !== 'https:' || url.username || url.password || url.search || url.hash) {
    return false;
  }
  const match = /^\/j\/([^/]+)$/.exec(url.pathname);
  return match !== null && kMeetingCode.test(match[1]);
}

/** The URL of a link the app handles itself, or null to leave the click alone. */
export function handledLinkUrl(href: string, pageOrigin: string): URL | null {
  if (!kSchemePrefix.test(href)) return null;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if (!['http:', 'https:', 'mailto:'].includes(url.protocol)) return null;
  if (url.protocol !== 'mailto:' && url.origin === pageOrigin) return null;
  return url;
}

function anchorOf(target: EventTarget | null): HTMLAnchorElement | null {
  let node = target as Node | null;
  if (node && node.nodeType === Node.TEXT_NODE) node = node.parentElement;
  if (!(node instanceof Element)) return null;
  return node.closest('a[href]');
}

async function openLink(href: string, url: URL, meta: boolean, deps: LinkInterceptionDeps) {
  const openOutside = () =>
    deps.openExternal(url.href).catch(() => logWarning('Failed to open external URL'));
  if (deps.desktop() && !meta && isMeetingLink(href, url)) {
    let origin: string;
    try {
      origin = await deps.meetingOrigin();
    } catch {
      return openOutside();
    }
    if (origin !== url.origin) return openOutside();
    try {
      await deps.openMeetingWindow(url.href);
      return;
    } catch {
      return openOutside();
    }
  }
  return openOutside();
}

/** Installs the click listener on `doc`; returns the uninstaller. */
export function installLinkInterception(
  doc: Document = document,
  deps: LinkInterceptionDeps = defaultLinkDeps,
): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.shiftKey) return;
    const anchor = anchorOf(event.target);
    if (!anchor || anchor.hasAttribute('download')) return;
    const href = anchor.getAttribute('href') ?? '';
    const url = handledLinkUrl(href, doc.defaultView?.location.origin ?? '');
    if (!url) return;
    event.preventDefault();
    void openLink(href, url, event.metaKey || event.ctrlKey, deps);
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
