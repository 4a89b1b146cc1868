// Screenshots from the main window: the composers that can take one (capture targets), the one
// capture that runs at a time, the shortcut, and the captured region as a file to attach.
import { callCommand } from '../api/matrix-api';

/** A composer that can take a screenshot into itself. */
export interface CaptureTarget {
  /** The thread the composer writes in, or null for a room's main timeline. */
  readonly threadRootId: string | null;
  /** Whether it can take one now (not disabled, editing, submitting or capturing). */
  available: () => boolean;
  capture: () => void;
}

const targets: CaptureTarget[] = [];

/** Adds a composer's target; the returned function removes it again. */
export function registerCaptureTarget(target: CaptureTarget): () => void {
  targets.push(target);
  return () => {
    const at = targets.indexOf(target);
    if (at >= 0) targets.splice(at, 1);
  };
}

/** The target a shortcut captures into: the first available one of a thread, else the first available. */
export function chooseCaptureTarget(): CaptureTarget | null {
  const available = targets.filter((t) => t.available());
  return available.find((t) => t.threadRootId !== null) ?? available[0] ?? null;
}

const kPngDataUrl = 'data:image/png;base64,';

/**
 * Runs one capture through the screen capture windows and gives the chosen region, or null when
 * the user cancelled.
 */
export async function captureScreen(hideMainWindow: boolean): Promise<string | null> {
  const { dataUrl } = await callCommand('screen_capture_open', { hideMainWindow });
  return dataUrl === '' ? null : dataUrl;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The captured region as the PNG file the composer attaches: "screenshot-YYMMDD-HHMMSS.png", local time. */
export function screenshotFile(dataUrl: string, now: Date): File {
  if (!dataUrl.startsWith(kPngDataUrl)) throw new Error('screen capture must be a PNG data URL');
  const binary = atob(dataUrl.slice(kPngDataUrl.length));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  const stamp =
    two(now.getFullYear() % 100) + two(now.getMonth() + 1) + two(now.getDate()) + '-' +
    two(now.getHours()) + two(now.getMinutes()) + two(now.getSeconds());
  return new File([bytes], `screenshot-${stamp}.png`, { type: 'image/png' });
}

/**
 * Whether a key event is the screenshot shortcut: Shift and 9, with Command alone on macOS and
 * Control alone elsewhere, and not while an input method composes.
 */
export function isScreenCaptureShortcut(event: KeyboardEvent, mac: boolean): boolean {
  if (event.isComposing || !event.shiftKey) return false;
  if (event.key !== '9' && event.code !== 'Digit9') return false;
  return mac ? event.metaKey && !event.ctrlKey && !event.altKey : event.ctrlKey && !event.metaKey && !event.altKey;
}
