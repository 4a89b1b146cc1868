import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';

// Each test loads the bootstrap afresh: its crash screen and version request are once per page.
async function loadBootstrap() {
  vi.resetModules();
  const mod = await import('./bootstrap-page');
  const i18n = await import('../i18n');
  const theme = await import('./theme');
  return { ...mod, i18n: i18n.i18n, theme };
}

let ipc: IpcDouble;
let order: string[];
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  order = [];
  ipc = installIpcDouble({
    windowLabel: 'main',
    onListen: (event) => order.push(`listen ${event}`),
    handlers: {
      app_get_info: () => {
        order.push('app_get_info');
        return new Promise(() => {}); // never answers: the start must not wait for it
      },
      settings_get_language: () => (order.push('language'), 'zh-CN'),
      settings_get_theme: () => (order.push('theme'), 'dark'),
      settings_get_dev_mode: () => false,
      app_log_crash: () => null,
      app_log_frontend: () => null,
    },
  });
  window.__tovraCrashReportingHandlers = undefined;
});
afterEach(() => {
  ipc.uninstall();
  document.body.innerHTML = '';
  document.documentElement.className = '';
});

describe('bootstrapPage', () => {
  it('installs crash handlers, asks for the version, loads language and theme, then listens and renders', async () => {
    const { bootstrapPage, i18n } = await loadBootstrap();
    function Page() {
      order.push('render');
      return <p id="page">page</p>;
    }
    await act(async () => {
      await bootstrapPage(<Page />);
    });
    expect(window.__tovraCrashReportingHandlers).toBeDefined();
    const first = (name: string) => order.findIndex((o) => o.startsWith(name));
    expect(first('app_get_info')).toBe(0);
    expect(first('listen edit:undo')).toBeGreaterThan(Math.max(first('language'), first('theme')));
    expect(first('render')).toBeGreaterThan(first('listen'));
    expect(order).toContain('listen settings:language-changed');
    expect(i18n.language).toBe('zh-CN');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(document.getElementById('page')).not.toBeNull();
  });

  it('with desktop listeners off installs no edit, link or settings listeners', async () => {
    const { bootstrapPage } = await loadBootstrap();
    await act(async () => {
      await bootstrapPage(<p />, { desktopListeners: false });
    });
    expect(order.filter((o) => o.startsWith('listen edit:') || o.startsWith('listen settings:language'))).toEqual([]);
  });

  it('starts on English and the device theme when the settings cannot be read', async () => {
    ipc.handle('settings_get_language', () => Promise.reject(new Error('no store')));
    ipc.handle('settings_get_theme', () => Promise.reject(new Error('no store')));
    const { bootstrapPage, i18n, theme } = await loadBootstrap();
    await act(async () => {
      await bootstrapPage(<p id="page" />);
    });
    expect(i18n.language).toBe('en');
    expect(theme.getThemePreference()).toBe('device');
    // Each failure is a warning in the back-end log.
    expect(ipc.callsOf('app_log_frontend')).toEqual(expect.arrayContaining([
      { level: 'warn', message: 'Failed to load language: no store' },
      { level: 'warn', message: 'Failed to load theme: no store' },
    ]));
    expect(document.getElementById('page')).not.toBeNull();
  });

  it('follows language and theme changes from the settings window', async () => {
    const { bootstrapPage, i18n, theme } = await loadBootstrap();
    await act(async () => {
      await bootstrapPage(<p />);
    });
    await act(async () => {
      ipc.fire('settings:language-changed', { language: 'zh-CN' });
    });
    expect(i18n.language).toBe('zh-CN');
    // Only the two supported languages are followed: "zh" alone is not one of them.
    for (const language of ['zh', 'fr', '', 42]) {
      await act(async () => ipc.fire('settings:language-changed', { language }));
      expect(i18n.language, String(language)).toBe('zh-CN');
    }
    await act(async () => {
      ipc.fire('settings:language-changed', { language: 'en' });
      ipc.fire('settings:theme-changed', { theme: 'light' });
      ipc.fire('settings:theme-changed', { theme: 'purple' });
    });
    expect(i18n.language).toBe('en');
    expect(theme.getThemePreference()).toBe('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it('replaces the page with the crash screen on an uncaught render error and reports it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bootstrapPage } = await loadBootstrap();
    function Broken(): never {
      throw new Error('cannot render');
    }
    // Outside act: act would rethrow the render error instead of letting the root report it.
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    try {
      await bootstrapPage(<Broken />);
      // The crash screen renders in a root of its own, whenever React schedules it.
      await vi.waitFor(() => expect(document.getElementById('crash-root')?.textContent).toContain('应用遇到问题'));
    } finally {
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    }
    expect(document.getElementById('root')!.style.display).toBe('none');
    const [report] = ipc.callsOf('app_log_crash').map((a) => a.report as Record<string, string>);
    expect(report).toMatchObject({ source: 'render', message: 'cannot render', windowLabel: 'main' });
    expect(report.componentStack).toContain('Broken');
  });
});

describe('theme', () => {
  it('"device" follows the system appearance while it is chosen', async () => {
    const listeners: ((e: MediaQueryListEvent) => void)[] = [];
    let dark = true;
    window.matchMedia = ((query: string) => ({
      get matches() {
        return dark;
      },
      media: query,
      addEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.push(l),
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
    const theme = await import('./theme');
    theme.applyTheme('device');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    dark = false;
    listeners.forEach((l) => l({} as MediaQueryListEvent));
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(document.documentElement.style.colorScheme).toBe('light');
  });
});
