import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { devModeFailureKey } from './advanced-section';
import { loadedSwitch, openSection } from './settings-testing';

const kSession = { hasSession: true, homeserver: 'https://hs', userId: '@ana:hs', displayName: 'Ana', avatarUrl: null };

let ipc: IpcDouble | undefined;
function install(extra: Record<string, CommandHandler> = {}) {
  ipc = installIpcDouble({
    windowLabel: 'settings',
    handlers: {
      matrix_get_login_state: () => kSession,
      update_get_state: () => ({ enabled: true }),
      settings_get_thread_list_mode: () => 'panel',
      settings_get_enter_for_newline: () => false,
      settings_get_workspace_group_auto_init: () => false,
      settings_set_workspace_group_auto_init: () => null,
      matrix_get_auto_accept_contact_invites: () => false,
      matrix_set_auto_accept_contact_invites: () => null,
      settings_get_message_notification_state: () => ({ enabled: true, agentEnabled: false, systemPermissionGranted: true }),
      settings_set_agent_message_notifications_enabled: () => null,
      settings_get_dev_mode: () => false,
      settings_get_show_agent_thread_stage_conclusions: () => true,
      settings_get_custom_homeserver: () => ({ enabled: false, homeserver: '' }),
      settings_set_custom_homeserver: () => null,
      settings_get_custom_meeting_server: () => ({ enabled: false, server: '' }),
      settings_get_custom_minutes_server: () => ({ enabled: false, server: '' }),
      ...extra,
    },
  });
}
beforeEach(() => void i18n.changeLanguage('en'));
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

describe('general section', () => {
  it('saves the account and workspace switches and follows their changes', async () => {
    install();
    await openSection('General');
    const accept = await loadedSwitch('Automatically accept contact invitations');
    expect(accept).not.toBeChecked();
    // The setting covers every room a contact invites to, and says so.
    expect(
      screen.getByText('Join direct chats and group rooms that your contacts invite you to, without asking first.'),
    ).toBeInTheDocument();
    fireEvent.click(accept);
    await waitFor(() => expect(accept).toBeChecked());
    expect(ipc!.callsOf('matrix_set_auto_accept_contact_invites')).toEqual([{ enabled: true }]);
    const groups = await loadedSwitch('Automatically create workspace group chats');
    expect(groups).not.toBeChecked();
    fireEvent.click(groups);
    await waitFor(() => expect(ipc!.callsOf('settings_set_workspace_group_auto_init')).toEqual([{ enabled: true }]));
    act(() => ipc!.fire('settings:workspace-group-auto-init-changed', { enabled: false }));
    expect(groups).not.toBeChecked();
  });
});

describe('notifications section', () => {
  it('offers Agent notifications only while message notifications are on and permitted', async () => {
    install();
    await openSection('Notifications');
    const agent = await loadedSwitch('Agent message notifications');
    fireEvent.click(agent);
    await waitFor(() => expect(agent).toBeChecked());
    expect(ipc!.callsOf('settings_set_agent_message_notifications_enabled')).toEqual([{ enabled: true }]);
    act(() => ipc!.fire('settings:message-notifications-enabled-changed', { enabled: false }));
    expect(agent).toBeDisabled();
    expect(agent).not.toBeChecked();
  });
});

describe('advanced section', () => {
  it.each([
    [{ code: 'Other', message: 'minutes: MINUTES_BACKEND_SWITCH_BUSY' }, 'customMinutesServerBusy'],
    [{ code: 'Other', message: 'MINUTES_BACKEND_BINDING_UNAVAILABLE: no session' }, 'customMinutesServerBindingFailed'],
    [{ code: 'Other', message: 'disk full' }, 'developerModeSaveFailed'],
    ['bare text', 'developerModeSaveFailed'],
  ])('names a failed developer-mode switch (%j)', (error, key) => {
    expect(devModeFailureKey(error)).toBe(key);
  });

  it('outside developer mode adds no hint of its own', async () => {
    install();
    await openSection('Advanced');
    await loadedSwitch('Developer mode');
    expect(screen.queryByText('Developer settings appear here in developer mode.')).toBeNull();
  });

  it('keeps developer mode off after a refused switch, with the reason', async () => {
    install({ settings_set_dev_mode: () => Promise.reject({ code: 'Other', message: 'MINUTES_BACKEND_SWITCH_BUSY' }) });
    await openSection('Advanced');
    fireEvent.click(await loadedSwitch('Developer mode'));
    expect(await screen.findByText('Stop recording or wait for the current audio operation to finish before changing the backend.')).toBeInTheDocument();
    expect(screen.getByRole('switch', { name: 'Developer mode' })).not.toBeChecked();
    expect(screen.queryByRole('switch', { name: 'Enable custom homeserver' })).toBeNull();
  });

  it('in developer mode sets a custom homeserver: the flag at once, then the trimmed address', async () => {
    install({ settings_get_dev_mode: () => true });
    await openSection('Advanced');
    fireEvent.click(await loadedSwitch('Enable custom homeserver'));
    const field = await screen.findByRole('textbox', { name: 'Homeserver' });
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
    await waitFor(() => expect(ipc!.callsOf('settings_set_custom_homeserver')).toEqual([{ enabled: true, homeserver: '' }]));
    fireEvent.change(field, { target: { value: '  hs.corp.example ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('button', { name: 'Saved' })).toBeDisabled();
    expect(ipc!.callsOf('settings_set_custom_homeserver')).toEqual([
      { enabled: true, homeserver: '' },
      { enabled: true, homeserver: 'hs.corp.example' },
    ]);
    expect(field).toHaveValue('hs.corp.example');
  });

  it.each([
    ['settings:custom-homeserver-changed', 'settings_get_custom_homeserver', 'homeserver', 'Enable custom homeserver', 'Homeserver'],
    ['settings:custom-meeting-server-changed', 'settings_get_custom_meeting_server', 'server', 'Enable custom Meeting Server', 'Meeting Server'],
  ])('on %s reads the setting again rather than trusting the event', async (event, getter, key, switchName, fieldName) => {
    let stored = { enabled: false, [key]: '' };
    install({ settings_get_dev_mode: () => true, [getter]: () => stored });
    await openSection('Advanced');
    await loadedSwitch(switchName);
    const readsBefore = ipc!.callsOf(getter).length;
    // Another shape is not this setting's change.
    for (const other of [{ enabled: 'yes' }, { enabled: true }, { enabled: true, [key]: 5 }, { enabled: true, [key === 'server' ? 'homeserver' : 'server']: 'x' }, null]) {
      await act(async () => ipc!.fire(event, other));
    }
    expect(ipc!.callsOf(getter)).toHaveLength(readsBefore);
    stored = { enabled: true, [key]: 'stored.example' };
    await act(async () => ipc!.fire(event, { enabled: true, [key]: 'from-event.example' }));
    expect(await screen.findByRole('textbox', { name: fieldName })).toHaveValue('stored.example');
    expect(screen.getByRole('switch', { name: switchName })).toBeChecked();
  });

  it('puts the custom homeserver switch back when the setting cannot be saved', async () => {
    install({ settings_get_dev_mode: () => true, settings_set_custom_homeserver: () => Promise.reject('no') });
    await openSection('Advanced');
    const toggle = await loadedSwitch('Enable custom homeserver');
    fireEvent.click(toggle);
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to save custom homeserver.');
    expect(toggle).not.toBeChecked();
  });
});
