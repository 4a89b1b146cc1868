import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import {
  formatSize,
  initialSection,
  sectionFromEvent,
  shownSection,
  testVersionLabel,
  updateButtonText,
  updateStatusText,
  visibleSections,
} from './settings-model';
import { mountSettings } from './settings-testing';

const kSignedIn = {
  hasSession: true,
  homeserver: 'https://hs.example',
  userId: '@ana:hs.example',
  displayName: 'Ana',
  avatarUrl: null,
  emailAddress: 'ana@example.org',
};
const kSignedOut = { hasSession: false, homeserver: null, userId: null, displayName: null, avatarUrl: null };

let ipc: IpcDouble | undefined;
function install(session: unknown, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  ipc = installIpcDouble({
    windowLabel: 'settings',
    handlers: {
      matrix_get_login_state: () => session,
      update_get_state: () => ({ enabled: true, autoUpdate: true }),
      app_get_info: () => ({ name: 'Tovra', version: '1.4.2', testChannel: false }),
      app_log_frontend: () => null,
      settings_get_thread_list_mode: () => 'panel',
      settings_get_enter_for_newline: () => false,
      settings_set_theme: () => null,
      settings_set_thread_list_mode: () => null,
      update_check: () => null,
      settings_get_message_notification_state: () => ({ enabled: true, agentEnabled: true, systemPermissionGranted: false }),
      ...extra,
    },
  });
}
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

const mount = (search = '') => mountSettings(search);

describe('settings sections', () => {
  const signedIn = { loading: false, hasSession: true, dingtalkAllowed: false };
  const signedOut = { loading: false, hasSession: false, dingtalkAllowed: false };
  it('start on About only for ?section=about', () => {
    expect(initialSection('?section=about')).toBe('about');
    expect(initialSection('?section=About')).toBe('account');
    expect(initialSection('')).toBe('account');
  });
  it('take only account and about from the open-section event', () => {
    expect(sectionFromEvent({ section: 'about' }, 'general')).toBe('about');
    expect(sectionFromEvent({ section: 'general' }, 'about')).toBe('about');
    expect(sectionFromEvent(null, 'notifications')).toBe('notifications');
  });
  it('show what the session allows', () => {
    expect(visibleSections(signedIn)).toEqual(['account', 'general', 'notifications', 'advanced', 'about']);
    expect(visibleSections(signedOut)).toEqual(['general', 'notifications', 'advanced', 'about']);
    expect(visibleSections({ ...signedIn, dingtalkAllowed: true })).toContain('integrations');
    expect(shownSection('account', signedOut)).toBe('about');
    expect(shownSection('general', signedOut)).toBe('general');
    expect(shownSection('integrations', signedIn)).toBe('account');
    expect(shownSection('account', { ...signedOut, loading: true })).toBe('account');
  });
  it('format download sizes and update texts', () => {
    expect(formatSize(1536)).toBe('1.5 KB');
    expect(formatSize(10240)).toBe('10 KB');
    expect(formatSize(512)).toBe('512 B');
    expect(formatSize(-1)).toBe('0 B');
    expect(formatSize(NaN)).toBe('0 B');
    const t = (key: string, o?: Record<string, unknown>) => `${key}${o ? JSON.stringify(o) : ''}`;
    expect(updateStatusText({ checking: true, updateAvailable: true }, t)).toBe('checkingForUpdates');
    expect(updateStatusText({ updateAvailable: true, version: '2.0' }, t)).toBe('updateAvailableVersion{"version":"2.0"}');
    expect(updateStatusText({ checked: true }, t)).toBe('noUpdatesAvailable');
    expect(updateStatusText({ checked: true, error: 'feed: 503 Service Unavailable' }, t)).toBe('updateCheckFailed');
    expect(updateButtonText({ error: 'x' }, '', t)).toBe('retry');
    expect(updateButtonText({ updateDownloaded: true }, '', t)).toBe('update');
  });
});

describe('settings window', () => {
  beforeEach(() => void i18n.changeLanguage('en'));

  it('opened on About while signed out stays there when asked for the account', async () => {
    install(kSignedOut);
    mount('?section=about');
    expect(await screen.findByText('Version 1.4.2')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'About' })).toBeInTheDocument();
    // The account's section stands while the session loads, and goes once it is known to be none.
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Account' })).toBeNull());
    act(() => ipc!.fire('settings:open-section', { section: 'account' }));
    expect(screen.getByRole('heading', { name: 'About' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'Account' })).toBeNull();
  });

  it('shows the account and follows open-section to About, ignoring other sections', async () => {
    install(kSignedIn);
    mount();
    expect(await screen.findByText('ana@example.org')).toBeInTheDocument();
    expect(screen.getByText('Ana')).toBeInTheDocument();
    act(() => ipc!.fire('settings:open-section', { section: 'general' }));
    expect(screen.getByRole('heading', { name: 'Account' })).toBeInTheDocument();
    act(() => ipc!.fire('settings:open-section', { section: 'about' }));
    expect(await screen.findByRole('heading', { name: 'About' })).toBeInTheDocument();
  });

  it('saves general settings and follows their changes from other windows', async () => {
    install(kSignedIn);
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'General' }));
    fireEvent.change(await screen.findByRole('combobox', { name: 'Theme' }), { target: { value: 'dark' } });
    await waitFor(() => expect(ipc!.callsOf('settings_set_theme')).toEqual([{ theme: 'dark' }]));
    await waitFor(() => expect(document.documentElement).toHaveClass('dark'));
    // The thread list mode has loaded, and its change event is heard, before other windows change it.
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Thread list' })).toHaveValue('panel'));
    await waitFor(() => expect(ipc!.listenerCount('settings:thread-list-mode-changed')).toBeGreaterThan(0));
    await waitFor(() => expect(ipc!.callsOf('settings_get_thread_list_mode')).toHaveLength(1));
    await act(async () => ipc!.fire('settings:thread-list-mode-changed', { mode: 'quickEntry' }));
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Thread list' })).toHaveValue('quickEntry'));
    await act(async () => ipc!.fire('settings:thread-list-mode-changed', { mode: 'sideways' }));
    expect(screen.getByRole('combobox', { name: 'Thread list' })).toHaveValue('quickEntry');
    // The mode is read once for the page: the section shown again keeps what it knows.
    fireEvent.click(screen.getByRole('button', { name: 'Notifications' }));
    fireEvent.click(screen.getByRole('button', { name: 'General' }));
    expect(await screen.findByRole('combobox', { name: 'Thread list' })).toHaveValue('quickEntry');
    expect(ipc!.callsOf('settings_get_thread_list_mode')).toHaveLength(1);
  });

  it('logs a general setting that cannot be saved as a warning and shows nothing', async () => {
    install(kSignedIn, {
      settings_set_thread_list_mode: () => Promise.reject({ code: 'Settings', message: 'settings file is read-only' }),
      settings_get_workspace_group_auto_init: () => true,
    });
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'General' }));
    const mode = await screen.findByRole('combobox', { name: 'Thread list' });
    await waitFor(() => expect(mode).toHaveValue('panel'));
    fireEvent.change(mode, { target: { value: 'quickEntry' } });
    await waitFor(() => expect(ipc!.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'save thread list mode failed: settings file is read-only' },
    ]));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('offers the system settings while notifications are not permitted', async () => {
    install(kSignedIn);
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Notifications' }));
    expect(await screen.findByText('System notifications are disabled')).toBeInTheDocument();
    const toggle = screen.getByRole('switch', { name: 'Message notifications' });
    expect(toggle).not.toBeChecked();
    expect(screen.getByRole('button', { name: 'Open Settings' })).toBeInTheDocument();
  });

  it.each([
    ['en', 'Notifications', 'Message notifications', 'System notifications are disabled', 'Open Settings'],
    ['zh-CN', '通知', '消息通知', '系统通知已关闭', '打开设置'],
  ])('in %s shows only the disabled line and its link, and a failed opening of the settings shows nothing', async (
    language, section, switchName, disabled, open,
  ) => {
    install(kSignedIn, {
      settings_open_system_notification_settings: () =>
        Promise.reject({ code: 'Other', message: 'open notification settings: no notification settings are known on this desktop' }),
    });
    await act(() => i18n.changeLanguage(language));
    try {
      mount();
      fireEvent.click(await screen.findByRole('button', { name: section }));
      const toggle = await screen.findByRole('switch', { name: switchName });
      await waitFor(() => expect(toggle).toBeDisabled());
      const row = toggle.closest('.settings__row') as HTMLElement;
      const link = within(row).getByRole('button', { name: open });
      expect(row.querySelector('.settings__row-hint')?.textContent).toBe(`${disabled} ${open}`);
      fireEvent.click(link);
      await waitFor(() => expect(ipc!.callsOf('settings_open_system_notification_settings')).toHaveLength(1));
      await waitFor(() => expect(ipc!.callsOf('app_log_frontend')).toEqual([{
        level: 'warn',
        message: 'open system settings failed: open notification settings: no notification settings are known on this desktop',
      }]));
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });

  it('checks for updates on request and shows release notes without their markup', async () => {
    install(kSignedIn, {
      update_get_state: () => ({ enabled: true, checked: true, body: '**Faster** <img src=x onerror=alert(1)>' }),
    });
    const view = mount('?section=about');
    expect(await screen.findByText('No updates available.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Check' }));
    await waitFor(() => expect(ipc!.callsOf('update_check')).toEqual([{ manual: true }]));
    expect(view.container.querySelector('.settings__notes strong')).toHaveTextContent('Faster');
    expect(view.container.querySelector('.settings__notes img')).toBeNull();
    act(() => ipc!.fire('app:update-state-changed', { enabled: true, downloading: true, version: '2.0', progress: { downloaded: 1536, total: 10240 } }));
    expect(screen.getByText('Downloading version 2.0…')).toBeInTheDocument();
    expect(screen.getByText('1.5 KB of 10 KB')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Downloading' })).toBeDisabled();
  });

  it('says the update check failed and why, never "no updates"', async () => {
    install(kSignedIn, {
      update_get_state: () => ({ enabled: true, checked: true, error: 'the update server answered 503' }),
      update_check: () => {
        throw 'the update check is already running';
      },
    });
    mount('?section=about');
    expect(await screen.findByText('Update check failed.')).toBeInTheDocument();
    expect(screen.queryByText('No updates available.')).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent('the update server answered 503');
    // The window's own failure goes before the state's.
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() =>
      expect(screen.getByRole('alert')).toHaveTextContent('the update check is already running'),
    );
  });

  it('installs a chosen test version, and says when the test versions cannot be listed', async () => {
    install(kSignedIn, {
      app_get_info: () => ({ name: 'Tovra', version: '1.4.2', testChannel: true }),
      update_get_state: () => ({ enabled: true, updateAvailable: true, version: '1.5.0' }),
      update_list_test_versions: () => [{ version: '1.6.0-rc.1', notes: '\n  Faster start\nmore' }],
      update_apply: () => null,
    });
    mountSettings('?section=about');
    expect(await screen.findByRole('option', { name: '1.6.0-rc.1 Faster start' })).toBeInTheDocument();
    expect(screen.getByText("Updating the app won't affect Agent tasks in progress.")).toBeInTheDocument();
    const select = screen.getByRole('combobox', { name: 'Test version' });
    fireEvent.change(select, { target: { value: '1.6.0-rc.1' } });
    expect(screen.queryByText("Updating the app won't affect Agent tasks in progress.")).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Update' }));
    await waitFor(() => expect(ipc!.callsOf('update_apply')).toEqual([{ version: '1.6.0-rc.1' }]));
  });

  it('falls back to the latest version when the test versions cannot be listed', async () => {
    install(kSignedIn, {
      app_get_info: () => ({ name: 'Tovra', version: '1.4.2', testChannel: true }),
      update_list_test_versions: () => Promise.reject('offline'),
    });
    mountSettings('?section=about');
    expect(await screen.findByText('Test versions are unavailable. The latest version will be installed.')).toBeInTheDocument();
    expect(screen.queryByRole('combobox', { name: 'Test version' })).toBeNull();
  });
});

describe('test version labels', () => {
  it.each([
    [{ version: '2.0', notes: null }, '2.0'],
    [{ version: '2.0', notes: '   \n\n' }, '2.0'],
    [{ version: '2.0', notes: ' \n First line \nsecond' }, '2.0  First line'],
    [{ version: 'v', notes: 'x'.repeat(61) }, `v  ${'x'.repeat(61)}`],
    [{ version: 'v', notes: 'x'.repeat(62) }, `v  ${'x'.repeat(60)}…`],
  ])('%j reads %s', (version, label) => {
    expect(testVersionLabel(version)).toBe(label);
  });
});


describe('settings window while the login state loads', () => {
  it('shows a spinner with the visible text "Loading…" in the account section', async () => {
    install(new Promise(() => {}));
    await i18n.changeLanguage('en');
    mount();
    const spinner = await screen.findByRole('status', { name: 'Loading…' });
    expect(spinner.parentElement?.textContent).toBe('Loading…');
  });
});
