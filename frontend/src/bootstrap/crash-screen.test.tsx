import { act, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { installIpcDouble } from '../testing/ipc-double';
import { CrashScreen, crashTime } from './crash-screen';
import { pageLoad } from './external';

const kAgents = {
  Linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15',
  Windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36',
};
const kReport = {
  source: 'render' as const, message: 'boom', route: '/pages/settings.html', windowLabel: 'settings', appVersion: '1.7.0',
  platform: 'linux', occurredAt: '2027-01-01T10:00:00Z',
};

afterEach(() => vi.restoreAllMocks());

describe('the crash screen that replaces a whole page', () => {
  // On Linux the window manager's title bar is the window's only one.
  it.each([
    ['Linux', false],
    ['Windows', true],
  ] as const)('on %s draws a title bar of its own: %s', (platform, drawn) => {
    vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(kAgents[platform]);
    const { container } = render(<I18nextProvider i18n={i18n}><CrashScreen report={kReport} standalone /></I18nextProvider>);
    expect(container.querySelectorAll('.crash-titlebar')).toHaveLength(drawn ? 1 : 0);
    expect(screen.queryAllByRole('button', { name: 'Close' })).toHaveLength(drawn ? 1 : 0);
  });
});

describe('the crash screen\'s development view', () => {
  it('tells the time as YYYY-MM-DD HH:mm:ss Z in local time', () => {
    render(<I18nextProvider i18n={i18n}><CrashScreen report={kReport} development /></I18nextProvider>);
    const shown = crashTime('2027-01-01T10:00:00Z');
    expect(shown).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} [+-]\d{2}:\d{2}$/);
    const local = new Date('2027-01-01T10:00:00Z');
    expect(shown.slice(11, 13)).toBe(String(local.getHours()).padStart(2, '0'));
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(screen.queryByText('2027-01-01T10:00:00Z')).toBeNull();
  });
});

describe('the crash screen\'s Restart', () => {
  afterEach(() => vi.useRealTimers());

  it('restarts once at a time, may try again after 4 s, and reloads the page when the restart fails', async () => {
    vi.useFakeTimers();
    const ipc = installIpcDouble({ handlers: { app_restart: () => null } });
    const reload = vi.spyOn(pageLoad, 'reload').mockImplementation(() => {});
    try {
      render(<I18nextProvider i18n={i18n}><CrashScreen report={kReport} /></I18nextProvider>);
      const restart = screen.getByRole('button', { name: 'Restart app' });
      await act(async () => fireEvent.click(restart));
      await act(async () => fireEvent.click(restart));
      expect(ipc.callsOf('app_restart')).toHaveLength(1);
      await act(async () => vi.advanceTimersByTime(3999));
      await act(async () => fireEvent.click(restart));
      expect(ipc.callsOf('app_restart')).toHaveLength(1);
      await act(async () => vi.advanceTimersByTime(1));
      ipc.handle('app_restart', () => Promise.reject('no shell'));
      await act(async () => fireEvent.click(restart));
      expect(ipc.callsOf('app_restart')).toHaveLength(2);
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      ipc.uninstall();
    }
  });
});
