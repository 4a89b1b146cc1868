// The page's light/dark theme: the user's preference, following the system while it is "device".
import { isShellRuntime, matrixApi } from '../api/matrix-api';
import { shellCalls } from '../api/shell-calls';
import { takeEarlyRead } from '../api/early-reads';
import { desktopPlatform } from '../shared/platform';
import { logWarning } from '../api/frontend-log';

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

/** The style variables that hold font stacks. */
const kFontStacks = ['--font-sans', '--font-mono'] as const;
/** Names that stand for a kind of font rather than a family (kept whatever the system has). */
const kGenericFamilies = new Set([
  'serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'emoji', 'math', 'fangsong',
]);

/** The families of a font stack as written in a style ("'Noto Sans', sans-serif"), unquoted. */
export function fontStackFamilies(stack: string): string[] {
  return stack
    .split(',')
    .map((part) => part.trim().replace(/^(['"])(.*)\1$/, '$2').trim())
    .filter((family) => family.length > 0);
}

const isGeneric = (family: string) => kGenericFamilies.has(family.toLowerCase());
const quoted = (family: string) => (isGeneric(family) ? family : `"${family.replace(/["\\]/g, '\\$&')}"`);

/**
 * Cuts the page's font stacks down to the families the system has: each family it lacks costs
 * the web engine font lookups for every size and weight it lays text out in before the first
 * paint. A page that cannot ask keeps the stacks as written.
 */
export async function keepInstalledFonts(root: HTMLElement = document.documentElement): Promise<void> {
  if (!isShellRuntime()) return;
  const style = getComputedStyle(root);
  const stacks = kFontStacks.map((name) => ({ name, families: fontStackFamilies(style.getPropertyValue(name)) }));
  const named = [...new Set(stacks.flatMap((s) => s.families.filter((f) => !isGeneric(f))))];
  if (named.length === 0) return;
  let installed: Set<string>;
  try {
    installed = new Set(await shellCalls.installedFontFamilies(named));
  } catch {
    return;
  }
  for (const { name, families } of stacks) {
    const kept = families.filter((f) => isGeneric(f) || installed.has(f));
    if (kept.length > 0 && kept.length < families.length) root.style.setProperty(name, kept.map(quoted).join(', '));
  }
}

export async function initTheme(): Promise<void> {
  markPlatform();
  applyTheme('device');
  // Not waited for: the answer lands while the first frame renders, before its text is laid out,
  // and a stack without the missing families lays text out in the same fonts anyway.
  void keepInstalledFonts();
  try {
    const stored = await (takeEarlyRead<unknown>('theme') ?? matrixApi.getTheme());
    if (isThemePreference(stored)) applyTheme(stored);
  } catch (error) {
    logWarning('Failed to load theme', error);
  }
}
