import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble } from '../testing/ipc-double';
import { applyTheme, fontStackFamilies, initTheme, keepInstalledFonts, markPlatform } from './theme';

// A controllable colour-scheme preference of the system.
function fakeSystemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', vi.fn(() => query));
  return {
    set(next: boolean) {
      dark = next;
      listeners.forEach((l) => l());
    },
    listenerCount: () => listeners.size,
  };
}

const isDark = () => document.documentElement.classList.contains('dark');

describe('theme', () => {
  afterEach(() => {
    applyTheme('light');
    vi.unstubAllGlobals();
  });

  it('follows the system preference while set to device, and stops following otherwise', () => {
    const system = fakeSystemScheme(false);
    applyTheme('device');
    expect(isDark()).toBe(false);
    system.set(true);
    expect(isDark()).toBe(true);
    expect(document.documentElement.style.colorScheme).toBe('dark');
    applyTheme('light');
    expect(system.listenerCount()).toBe(0);
    system.set(true);
    expect(isDark()).toBe(false);
  });

  it.each([
    ['dark', false, true],
    ['light', true, false],
    ['device', true, true],
    ['sepia', true, true], // an unknown stored value keeps following the system
  ])('stored preference %s with a dark system %s gives dark %s', async (stored, systemDark, dark) => {
    fakeSystemScheme(systemDark);
    const ipc = installIpcDouble({ handlers: { settings_get_theme: () => stored } });
    await initTheme();
    expect(isDark()).toBe(dark);
    ipc.uninstall();
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'windows'],
  ])('names the system of %s on the root element for its font stack', (userAgent, platform) => {
    vi.stubGlobal('navigator', { ...navigator, userAgent });
    const root = document.createElement('html');
    markPlatform(root);
    expect(root.dataset.platform).toBe(platform);
  });

  describe('font stacks', () => {
    const kSans = `'Noto Sans', "Noto Sans CJK SC", sans-serif, 'Noto Color Emoji'`;
    const kMono = `ui-monospace, 'Liberation Mono', monospace`;
    function rootWithStacks() {
      const root = document.createElement('html');
      root.style.setProperty('--font-sans', kSans);
      root.style.setProperty('--font-mono', kMono);
      return root;
    }

    it('reads the families of a stack as written', () => {
      expect(fontStackFamilies(kSans)).toEqual(['Noto Sans', 'Noto Sans CJK SC', 'sans-serif', 'Noto Color Emoji']);
      expect(fontStackFamilies(' ')).toEqual([]);
    });

    it('keeps only the families the system has, each asked once, generic names always', async () => {
      const ipc = installIpcDouble({
        handlers: { app_installed_font_families: () => ['Noto Sans CJK SC', 'Liberation Mono'] },
      });
      const root = rootWithStacks();
      await keepInstalledFonts(root);
      expect(ipc.callsOf('app_installed_font_families')).toEqual([
        { families: ['Noto Sans', 'Noto Sans CJK SC', 'Noto Color Emoji', 'ui-monospace', 'Liberation Mono'] },
      ]);
      expect(root.style.getPropertyValue('--font-sans')).toBe('"Noto Sans CJK SC", sans-serif');
      expect(root.style.getPropertyValue('--font-mono')).toBe('"Liberation Mono", monospace');
      ipc.uninstall();
    });

    it.each([
      ['cannot answer', () => { throw 'Command app_installed_font_families not found'; }],
      ['has every family', () => ['Noto Sans', 'Noto Sans CJK SC', 'Noto Color Emoji', 'ui-monospace', 'Liberation Mono']],
    ])('leaves the stacks as written when the back end %s', async (_, handler) => {
      const ipc = installIpcDouble({ handlers: { app_installed_font_families: handler } });
      const root = rootWithStacks();
      await keepInstalledFonts(root);
      expect(root.style.getPropertyValue('--font-sans')).toBe(kSans);
      expect(root.style.getPropertyValue('--font-mono')).toBe(kMono);
      ipc.uninstall();
    });
  });
});
