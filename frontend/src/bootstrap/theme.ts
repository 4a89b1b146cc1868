// The page's light/dark theme: the user's preference, following the system while it is "device".
import { matrixApi } from '../api/matrix-api';
import { desktopPlatform } from '../shared/platform';

export type ThemePreference = 'device' | 'light' | 'dark';
export const kThemePreferences: readonly ThemePreference[] = ['device', 'light', 'dark'];

const kDarkQuery = '(prefers-color-scheme: dark)';
let preference: ThemePreference = 'device';
let mediaQuery: MediaQueryList | null = null;
const subscribers = new Set<(preference: ThemePreference) => void>();

function systemIsDark(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia(kDarkQuery).matches;
}

function onSystemChange() {
  if (preference === 'device') applyTheme('device');
}

export function isThemePreference(value: unknown): value is ThemePreference {
  return typeof value === 'string' && (kThemePreferences as readonly string[]).includes(value);
}

export function isDarkTheme(pref: ThemePreference = preference): boolean {
  return pref === 'dark' || (pref === 'device' && systemIsDark());
}

export function getThemePreference(): ThemePreference {
  return preference;
}

export function applyTheme(next: ThemePreference): void {
  preference = next;
  if (next === 'device') {
    if (!mediaQuery && typeof window.matchMedia === 'function') {
      mediaQuery = window.matchMedia(kDarkQuery);
      mediaQuery.addEventListener?.('change', onSystemChange);
    }
  } else if (mediaQuery) {
    mediaQuery.removeEventListener?.('change', onSystemChange);
    mediaQuery = null;
  }
  const dark = isDarkTheme(next);
  const root = document.documentElement;
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
  for (const s of [...subscribers]) s(next);
}

export function subscribeTheme(listener: (preference: ThemePreference) => void): () => void {
  subscribers.add(listener);
  return () => void subscribers.delete(listener);
}

/** Applies "device" at once, then the stored preference. */
/**
 * Names the desktop system on the root element ("linux", "macos", "windows") for the styles that
 * differ by system: the font stack names only the families the system can have.
 */
export function markPlatform(root: HTMLElement = document.documentElement): void {
  root.dataset.platform = desktopPlatform().toLowerCase();
}

export async function initTheme(): Promise<void> {
  markPlatform();
  applyTheme('device');
  try {
    const stored = await matrixApi.getTheme();
    if (isThemePreference(stored)) applyTheme(stored);
  } catch (error) {
    console.warn('Failed to load theme', error);
  }
}
