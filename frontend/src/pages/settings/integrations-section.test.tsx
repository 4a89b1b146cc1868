import { notifyManager } from '@tanstack/react-query';
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import type { CommandHandler, IpcDouble } from '../../testing/ipc-double';
import { isDingtalkAllowed, isOpenableAuthorizationUrl } from './settings-model';
import { installSettingsDouble, mountSettings } from './settings-testing';

const kProvider = { provider: 'dingtalk-bridge' };
const kStatus = {
  binding: { status: 'active', displayName: 'Ana Li', lastError: null },
  sync: { conversations: 12, messages: 3400, lastSyncedAt: null },
  policy: { initialActiveConversations: 5, historyHours: 72, encrypted: true, futureGroups: 'realtime' },
};
const kAuthorization = {
  sessionId: 's1',
  userCode: 'WXYZ-1234',
  verificationUri: 'https://login.dingtalk.example/device',
  verificationUriComplete: 'https://login.dingtalk.example/device?code=WXYZ-1234',
  expiresIn: 30,
  interval: 0,
};

let ipc: IpcDouble | undefined;
function install(extra: Record<string, CommandHandler> = {}, allowed: string[] = ['o1']) {
  ipc = installSettingsDouble({
    matrix_list_organizations: () => ({ organizations: [{ id: 'o1', name: 'Acme' }], current: { id: 'o1', name: 'Acme', role: 'member' } }),
    matrix_get_tamsi_config: () => ({ dingtalk: { allowedOrganizationIds: allowed } }),
    matrix_get_organization_context: () => ({ organization: { id: 'o1', name: 'Acme' }, role: 'member' }),
    dingtalk_status: () => ({ binding: null, sync: { conversations: 0, messages: 0, lastSyncedAt: null }, policy: null }),
    'plugin:opener|open_url': () => null,
    ...extra,
  });
}

// The binding's timers run on a virtual clock: time only moves when a test moves it.
const advance = async (ms = 0) => {
  for (let i = 0; i < 12; i++) await act(() => vi.advanceTimersByTimeAsync(i === 0 ? ms : 0));
};

async function openIntegrations() {
  mountSettings();
  await advance();
  fireEvent.click(screen.getByRole('button', { name: 'Integrations' }));
  await advance();
}

beforeEach(() => {
  void i18n.changeLanguage('en');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  // The query cache tells its readers on a task of its own; on the virtual clock that would wait.
  notifyManager.setScheduler(queueMicrotask);
});
afterEach(() => {
  notifyManager.setScheduler((cb) => setTimeout(cb, 0));
  vi.useRealTimers();
  vi.restoreAllMocks();
  ipc?.uninstall();
  ipc = undefined;
});

describe('integrations section', () => {
  it('is offered only to an organisation the configuration allows DingTalk for', async () => {
    install({}, ['o2']);
    mountSettings();
    await advance();
    expect(screen.getByRole('button', { name: 'Advanced' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Integrations' })).toBeNull();
    expect(ipc!.callsOf('dingtalk_status')).toEqual([]);
  });

  it.each([
    [{ binding: null }, 'Not bound', 'Bind DingTalk'],
    [{ binding: { status: 'active', displayName: 'Ana Li' } }, 'Bound · Ana Li', 'Unbind'],
    [{ binding: { status: 'expired', displayName: null } }, 'Authorization expired', 'Rebind DingTalk'],
    [{ binding: { status: 'disabled' } }, 'Binding disabled', 'Rebind DingTalk'],
    [{ binding: { status: 'paused' } }, 'Binding status unknown', 'Rebind DingTalk'],
  ])('reads the binding %j as "%s" with "%s"', async (status, line, button) => {
    install({ dingtalk_status: () => status });
    await openIntegrations();
    expect(screen.getByTestId('dingtalk-status')).toHaveTextContent(line);
    expect(screen.getByRole('button', { name: button })).toBeEnabled();
  });

  it('shows what the bridge synchronised and refetches the status every 30 seconds', async () => {
    install({ dingtalk_status: () => ({ ...kStatus, binding: { ...kStatus.binding, lastError: 'token refresh failed' } }) });
    await openIntegrations();
    const card = screen.getByTestId('dingtalk-card');
    for (const text of ['Mapped groups12', 'Synced messages3400', 'Last sync-', 'Initially mapped active groups5', 'Message history72 hours', 'Room encryptionEnabled', 'New and future groupsMapped automatically when a new message arrives']) {
      expect(card).toHaveTextContent(text);
    }
    expect(screen.getByText('token refresh failed')).toBeInTheDocument();
    expect(ipc!.callsOf('dingtalk_status')).toEqual([kProvider]);
    await advance(30_000);
    expect(ipc!.callsOf('dingtalk_status')).toEqual([kProvider, kProvider]);
  });

  it('says the bridge is unavailable when the status cannot be read', async () => {
    install({ dingtalk_status: () => Promise.reject('') });
    await openIntegrations();
    expect(screen.getByTestId('dingtalk-status')).toHaveTextContent('DingTalk bridge is unavailable.');
  });

  it('binds: opens the authorisation page, polls every second for an interval of 0, and ends when the binding is active', async () => {
    const answers = [() => ({ status: 'pending' }), () => Promise.reject({ code: 'Other', message: 'bridge busy' }), () => ({ status: 'active' })];
    install({ dingtalk_binding_start: () => kAuthorization, dingtalk_binding_poll: () => answers.shift()?.() });
    await openIntegrations();
    fireEvent.click(screen.getByRole('button', { name: 'Bind DingTalk' }));
    await advance();
    expect(ipc!.callsOf('dingtalk_binding_start')).toEqual([kProvider]);
    expect(ipc!.callsOf('plugin:opener|open_url')).toEqual([{ url: kAuthorization.verificationUriComplete }]);
    expect(screen.getByRole('status')).toHaveTextContent('Waiting for authorization…Code: WXYZ-1234');
    expect(ipc!.callsOf('dingtalk_binding_poll')).toEqual([]);
    await advance(1000);
    expect(ipc!.callsOf('dingtalk_binding_poll')).toEqual([{ ...kProvider, sessionId: 's1' }]);
    await advance(1000);
    expect(screen.getByRole('alert')).toHaveTextContent('bridge busy');
    // Pending, the button opens the page again.
    fireEvent.click(screen.getByRole('button', { name: 'Open authorization page' }));
    expect(ipc!.callsOf('plugin:opener|open_url')).toHaveLength(2);
    const before = ipc!.callsOf('dingtalk_status').length;
    await advance(1000);
    expect(ipc!.callsOf('dingtalk_binding_poll')).toHaveLength(3);
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(ipc!.callsOf('dingtalk_status').length).toBe(before + 1);
    // Nothing polls any more.
    await advance(5000);
    expect(ipc!.callsOf('dingtalk_binding_poll')).toHaveLength(3);
  });

  it.each([
    ['ends at its deadline before the next poll', { expiresIn: 3, interval: 5 }, 3000, 0],
    ['ends at once when it has already expired', { expiresIn: 0, interval: 1 }, 0, 0],
  ])('an authorisation %s', async (_, timing, wait, polls) => {
    install({ dingtalk_binding_start: () => ({ ...kAuthorization, ...timing }), dingtalk_binding_poll: () => ({ status: 'pending' }) });
    await openIntegrations();
    fireEvent.click(screen.getByRole('button', { name: 'Bind DingTalk' }));
    await advance(wait);
    expect(screen.getByRole('alert')).toHaveTextContent('DingTalk authorization expired. Start binding again.');
    expect(screen.queryByRole('status')).toBeNull();
    await advance(10_000);
    expect(ipc!.callsOf('dingtalk_binding_poll')).toHaveLength(polls);
  });

  it('stops polling when the user leaves the section', async () => {
    install({ dingtalk_binding_start: () => kAuthorization, dingtalk_binding_poll: () => ({ status: 'pending' }) });
    await openIntegrations();
    fireEvent.click(screen.getByRole('button', { name: 'Bind DingTalk' }));
    await advance(1000);
    expect(ipc!.callsOf('dingtalk_binding_poll')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'General' }));
    await advance(10_000);
    expect(ipc!.callsOf('dingtalk_binding_poll')).toHaveLength(1);
  });

  it.each([
    ['a script address', 'javascript:alert(1)'],
    ['the page’s own origin', `${window.location.origin}/pages/settings.html`],
    ['a relative address', '/device'],
  ])('never hands %s to the browser', async (_, address) => {
    install({ dingtalk_binding_start: () => ({ ...kAuthorization, verificationUriComplete: null, verificationUri: address }) });
    await openIntegrations();
    fireEvent.click(screen.getByRole('button', { name: 'Bind DingTalk' }));
    await advance();
    expect(ipc!.callsOf('plugin:opener|open_url')).toEqual([]);
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to open the DingTalk authorization page.');
  });

  it('names a failed start', async () => {
    install({ dingtalk_binding_start: () => Promise.reject({ code: 'Other', message: '' }) });
    await openIntegrations();
    fireEvent.click(screen.getByRole('button', { name: 'Bind DingTalk' }));
    await advance();
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to start DingTalk binding.');
  });

  it('unbinds only after the user confirms', async () => {
    let bound = true;
    install({
      dingtalk_status: () => (bound ? kStatus : { ...kStatus, binding: null }),
      dingtalk_binding_delete: () => {
        bound = false;
        return null;
      },
    });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    await openIntegrations();
    fireEvent.click(screen.getByRole('button', { name: 'Unbind' }));
    expect(confirm).toHaveBeenCalledWith('Stop DingTalk sync and remove this binding? Existing Matrix rooms and messages will remain.');
    await advance();
    expect(ipc!.callsOf('dingtalk_binding_delete')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Unbind' }));
    await advance();
    expect(ipc!.callsOf('dingtalk_binding_delete')).toEqual([kProvider]);
    expect(screen.getByTestId('dingtalk-status')).toHaveTextContent('Not bound');
  });
});

describe('integration rules', () => {
  it.each([
    ['https://login.dingtalk.example/device', true],
    ['http://login.dingtalk.example/device', true],
    ['mailto:help@dingtalk.example', true],
    ['javascript:alert(1)', false],
    ['data:text/html,<p>', false],
    ['file:///etc/passwd', false],
    ['tovra://localhost/pages/settings.html', false],
    ['not a url', false],
  ])('opens %s: %s', (address, ok) => {
    expect(isOpenableAuthorizationUrl(address, 'https://app.local')).toBe(ok);
  });

  it('does not open the page’s own origin', () => {
    expect(isOpenableAuthorizationUrl('https://app.local/x', 'https://app.local')).toBe(false);
  });

  it.each([
    [['o1'], 'o1', true],
    [['o1'], 'o2', false],
    [[], 'o1', false],
    [null, 'o1', false],
    [['o1'], null, false],
  ])('allows DingTalk for %j and %s: %s', (ids, org, ok) => {
    expect(isDingtalkAllowed(ids, org)).toBe(ok);
  });
});
