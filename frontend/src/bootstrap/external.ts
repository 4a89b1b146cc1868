// Copying text and opening links outside the app: the shell's facilities in the desktop, the
// browser's own elsewhere.
import { isShellRuntime as isDesktop } from '../api/matrix-api';
import { openUrlWithSystem, writeClipboardText } from '../api/shell-calls';

/** Opens a URL with the system's default handler (the browser for web links). */
export function openExternalUrl(url: string): Promise<void> {
  if (!isDesktop()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return Promise.resolve();
  }
  return openUrlWithSystem(url);
}

export async function copyTextToClipboard(text: string): Promise<void> {
  if (isDesktop()) {
    await writeClipboardText(text);
    return;
  }
  if (typeof navigator !== 'undefined' && navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    if (!document.execCommand('copy')) throw new Error('Copy command failed');
  } finally {
    area.remove();
  }
}

/** Reloads the page (an object, so that a test can tell that the page would reload). */
export const pageLoad = {
  reload: (): void => window.location.reload(),
};
