import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { relativeTime } from '../../shared/relative-time';
import { isMobileDeviceName } from './settings-model';
import { mountSettings } from './settings-testing';

const kSession = {
  hasSession: true,
  homeserver: 'https://matrix.tovra.chat',
  userId: '@ana:matrix.tovra.chat',
  displayName: 'Ana',
  avatarUrl: null,
};
const kAccounts = [
  { id: 'a1', userId: '@ana:matrix.tovra.chat', homeserver: 'https://matrix.tovra.chat', displayName: 'Ana', avatarUrl: null, isActive: true },
  { id: 'a2', userId: '@ana.work:corp.example', homeserver: 'https://corp.example', displayName: 'Ana at work', avatarUrl: null, isActive: false },
  { id: 'a3', userId: '@old:matrix.tovra.chat', homeserver: 'matrix.tovra.chat', displayName: null, avatarUrl: null, isActive: false },
];
const kDevices = [
  { deviceId: 'DESK', displayName: 'Tovra on Linux', lastSeenTs: null, isCurrent: true },
  { deviceId: 'PHONE1', displayName: 'Tovra iPhone', lastSeenTs: Date.now() - 3 * 3600_000, isCurrent: false },
];
const kOrganizations = {
  organizations: [
    { id: 'o1', name: 'Acme' },
    { id: 'o2', name: 'Globex' },
  ],
  current: { id: 'o1', name: 'Acme', role: 'member' },
};

let ipc: IpcDouble | undefined;
function install(extra: Record<string, CommandHandler> = {}) {
  ipc = installIpcDouble({
    windowLabel: 'settings',
    handlers: {
      matrix_get_login_state: () => kSession,
      update_get_state: () => ({ enabled: true }),
      matrix_list_accounts: () => kAccounts,
      matrix_get_login_devices: () => kDevices,
      matrix_list_organizations: () => kOrganizations,
      settings_get_custom_homeserver: () => ({ enabled: false, homeserver: '' }),
      ...extra,
    },
  });
}
beforeEach(() => void i18n.changeLanguage('en'));
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

const rowOf = (id: string) => document.querySelector(`[data-account="${id}"]`) as HTMLElement;
// The saved accounts, once listed.
const listed = () => waitFor(() => expect(rowOf('a1')).not.toBeNull());
// The login devices, once listed.
const devicesListed = () => waitFor(() => expect(document.querySelector('[data-device="DESK"]')).not.toBeNull());
// The account's profile, once the session is known.
const profileShown = () => screen.findByRole('button', { name: 'Display name' });

describe('saved accounts', () => {
  it('list each account by name or label, with the current one marked and a switch for the others', async () => {
    install({ matrix_switch_account: () => ({ ...kSession, userId: '@ana.work:corp.example', displayName: 'Ana at work' }) });
    mountSettings();
    await listed();
    expect(within(rowOf('a1')).getByText(/Current/)).toBeInTheDocument();
    // Another homeserver shows in the label; the default one does not.
    expect(within(rowOf('a2')).getByText('ana.work (corp.example)')).toBeInTheDocument();
    fireEvent.click(within(rowOf('a3')).getByRole('button', { name: 'Switch' }));
    await waitFor(() => expect(ipc!.callsOf('matrix_switch_account')).toEqual([{ accountId: 'a3' }]));
  });

  it('offer local-only removal when the session cannot be revoked, and keep it after a second failure', async () => {
    let calls = 0;
    install({
      matrix_remove_account: () => {
        calls++;
        throw { code: 'AccountSessionRevocationFailed', message: 'revoke failed' };
      },
    });
    mountSettings();
    await listed();
    fireEvent.click(screen.getByRole('button', { name: 'Manage' }));
    fireEvent.click(within(rowOf('a2')).getByRole('button', { name: 'Remove' }));
    const dialog = screen.getByRole('dialog', { name: 'Remove account?' });
    expect(dialog).toHaveTextContent('Ana at work will be signed out and its local data will be deleted.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('The account was not removed. Please try again.');
    expect(dialog).toHaveTextContent('This account could not be signed out. You can still remove Ana at work');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove local data' }));
    await waitFor(() => expect(calls).toBe(2));
    // The second failure is in once the dialog runs nothing any more.
    await waitFor(() => expect(within(dialog).getByRole('button', { name: 'Remove local data' })).toBeEnabled());
    expect(ipc!.callsOf('matrix_remove_account')).toEqual([
      { accountId: 'a2', localOnly: false },
      { accountId: 'a2', localOnly: true },
    ]);
    expect(calls).toBe(2);
    expect(within(dialog).getByRole('button', { name: 'Remove local data' })).toBeInTheDocument();
    expect(within(dialog).getByRole('alert')).toHaveTextContent('The account was not removed. Please try again.');
  });

  it('add an account on the custom homeserver and say when it was saved already', async () => {
    install({
      settings_get_custom_homeserver: () => ({ enabled: true, homeserver: 'hs.corp.example' }),
      matrix_start_oidc_login: () => ({ ...kSession, switchedAccountId: 'a2' }),
    });
    mountSettings();
    await listed();
    // Adding waits for the homeserver setting (the dialog asks for the homeserver only with it).
    await waitFor(() => expect(screen.getByRole('button', { name: 'Add account' })).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Add account' }));
    const dialog = await screen.findByRole('dialog', { name: 'Add account' });
    const field = within(dialog).getByRole('textbox', { name: 'Homeserver' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(within(dialog).getByRole('button', { name: 'Continue' })).toBeDisabled();
    fireEvent.change(field, { target: { value: '  https://hs.corp.example  ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('Ana at work is already saved. Switched to it.')).toBeInTheDocument();
    expect(ipc!.callsOf('matrix_start_oidc_login')).toEqual([{ homeserver: 'https://hs.corp.example', newAccount: true }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('says an account unknown to the saved list was saved already without naming it from the sign-in', async () => {
    install({ matrix_start_oidc_login: () => ({ ...kSession, displayName: 'Answered name', switchedAccountId: 'gone' }) });
    mountSettings();
    await listed();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Add account' })).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Add account' }));
    expect(await screen.findByText('This account is already saved. Switched to it.')).toBeInTheDocument();
    expect(screen.queryByText('Answered name is already saved. Switched to it.')).toBeNull();
  });

  it('start the sign-in on the default homeserver at once, and name a failed switch', async () => {
    install({ matrix_start_oidc_login: () => Promise.reject({ code: 'AccountSwitchFailed', message: 'raw text' }) });
    mountSettings();
    await listed();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Add account' })).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Add account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to switch accounts.');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ipc!.callsOf('matrix_start_oidc_login')).toEqual([{ homeserver: 'https://matrix.tovra.chat', newAccount: true }]);
  });
});

describe('login devices', () => {
  it('show each device with its icon, activity and identifier', async () => {
    install();
    const view = mountSettings();
    await devicesListed();
    const desk = view.container.querySelector('[data-device="DESK"]') as HTMLElement;
    const phone = view.container.querySelector('[data-device="PHONE1"]') as HTMLElement;
    expect(desk).toHaveTextContent('Current device');
    expect(desk).toHaveTextContent('Last activity: Unknown');
    expect(desk).toHaveTextContent('Device ID: DESK');
    expect(desk.querySelector('[data-icon]')).toHaveAttribute('data-icon', 'monitor');
    expect(phone.querySelector('[data-icon]')).toHaveAttribute('data-icon', 'phone');
    expect(phone).toHaveTextContent('Last activity: 3 hours ago');
    expect(within(phone).queryByRole('button', { name: /Sign out/ })).toBeNull();
  });

  it('sign out another device after confirmation and drop it from the list', async () => {
    let answer: (v: unknown) => void = () => {};
    install({ matrix_logout_device: () => new Promise((resolve) => (answer = resolve)) });
    const view = mountSettings();
    await devicesListed();
    fireEvent.click(screen.getByRole('button', { name: 'Manage login devices' }));
    expect(screen.queryByRole('button', { name: 'Sign out Tovra on Linux' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out Tovra iPhone' }));
    const dialog = screen.getByRole('dialog', { name: 'Sign out this device?' });
    expect(dialog).toHaveTextContent('Tovra iPhone will no longer have access to this account.');
    ipc!.handle('matrix_get_login_devices', () => kDevices.slice(0, 1));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(ipc!.callsOf('matrix_logout_device')).toEqual([{ deviceId: 'PHONE1' }]));
    // While the call runs the dialog stays.
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await act(async () => answer(null));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(view.container.querySelector('[data-device="PHONE1"]')).toBeNull());
  });

  it('keep the dialog with its error when the sign-out fails, and offer a retry when the list fails', async () => {
    install({ matrix_logout_device: () => Promise.reject({ code: 'Other', message: 'denied' }) });
    mountSettings();
    await devicesListed();
    fireEvent.click(screen.getByRole('button', { name: 'Manage login devices' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out Tovra iPhone' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Sign out' }));
    expect(await within(screen.getByRole('dialog')).findByRole('alert')).toHaveTextContent('Failed to sign out this device.');
  });

  it('say so when the list cannot be read, and read it again on Retry', async () => {
    install({ matrix_get_login_devices: () => Promise.reject({ code: 'Other', message: 'offline' }) });
    mountSettings();
    expect(await screen.findByText(/Failed to load login devices\./)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Manage login devices' })).toBeDisabled();
    ipc!.handle('matrix_get_login_devices', () => []);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('No login devices found.')).toBeInTheDocument();
  });

  it.each([
    ['Tovra iPhone', true],
    ['my ANDROID tablet', true],
    ['iPad', true],
    ['Smartphone', false],
    ['Microphone array', false],
    ['Tovra on Linux', false],
    [null, false],
  ])('take %s for a phone: %s', (name, mobile) => {
    expect(isMobileDeviceName(name)).toBe(mobile);
  });

  it('tell times relative to now', () => {
    const now = Date.UTC(2026, 0, 10);
    expect(relativeTime(now - 30_000, now, 'en')).toBe('a few seconds ago');
    expect(relativeTime(now - 5 * 60_000, now, 'en')).toBe('5 minutes ago');
    expect(relativeTime(now - 86_400_000, now, 'en')).toBe('a day ago');
    expect(relativeTime(now - 400 * 86_400_000, now, 'en')).toBe('a year ago');
  });
});

describe('organisation', () => {
  it('switch the organisation and update the organisation context', async () => {
    install({
      matrix_switch_organization: () => ({ ...kOrganizations, current: { id: 'o2', name: 'Globex', role: 'admin' } }),
    });
    const view = mountSettings();
    const select = await screen.findByRole('combobox', { name: 'Switch organization' });
    await waitFor(() => expect(select).toHaveValue('o1'));
    fireEvent.change(select, { target: { value: 'o2' } });
    await waitFor(() => expect(ipc!.callsOf('matrix_switch_organization')).toEqual([{ organizationId: 'o2' }]));
    await waitFor(() => expect(select).toHaveValue('o2'));
    expect(view.client.getQueryData(['organization-context'])).toEqual({ organization: { id: 'o2', name: 'Globex' }, role: 'admin' });
  });

  it('show a failed load in the select with a Retry, and a failed switch below it', async () => {
    install({ matrix_list_organizations: () => Promise.reject({ code: 'Other', message: 'x' }) });
    mountSettings();
    const select = await screen.findByRole('combobox', { name: 'Switch organization' });
    await waitFor(() => expect(within(select).getByRole('option')).toHaveTextContent('Failed to load organizations.'));
    expect(select).toBeDisabled();
    ipc!.handle('matrix_list_organizations', () => kOrganizations);
    ipc!.handle('matrix_switch_organization', () => Promise.reject({ code: 'Other', message: 'no' }));
    const card = select.closest('.settings__card') as HTMLElement;
    fireEvent.click(within(card).getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(select).toBeEnabled());
    fireEvent.change(select, { target: { value: 'o2' } });
    expect(await screen.findByText('Failed to switch organization.')).toBeInTheDocument();
  });
});

describe('profile', () => {
  it.each([
    ['a display name and an e-mail address', { displayName: 'Ana', emailAddress: 'ana@tovra.chat' }, 'Ana', ['ana@tovra.chat']],
    ['a display name alone', { displayName: 'Ana', emailAddress: null }, 'Ana', []],
    ['no display name', { displayName: null, emailAddress: null }, '@ana:matrix.tovra.chat', []],
  ])('shows the name and beneath it only the e-mail address, with %s', async (_, fields, name, beneath) => {
    install({ matrix_get_login_state: () => ({ ...kSession, ...fields }) });
    mountSettings();
    const card = (await profileShown()).closest('.settings__card') as HTMLElement;
    await waitFor(() => expect(within(card).getByText(name)).toBeInTheDocument());
    expect([...card.querySelectorAll('.settings__row-hint')].map((e) => e.textContent)).toEqual(beneath);
  });

  it('saves the trimmed display name, or none for an empty one, and shows the answer', async () => {
    install({ matrix_set_display_name: (args) => ({ ...kSession, displayName: args.displayName ?? null }) });
    mountSettings();
    fireEvent.click(await profileShown());
    const field = screen.getByRole('textbox', { name: 'Display name' });
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: '  Ana Lima  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Display name' })).toBeNull());
    await waitFor(() => expect(screen.getAllByText('Ana Lima').length).toBeGreaterThan(0));
    fireEvent.click(screen.getByRole('button', { name: 'Display name' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Display name' }), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(ipc!.callsOf('matrix_set_display_name')).toEqual([{ displayName: 'Ana Lima' }, { displayName: null }]));
  });

  it('keeps the form and shows the failure, and Cancel brings the stored name back', async () => {
    install({ matrix_set_display_name: () => Promise.reject({ code: 'Other', message: '' }) });
    mountSettings();
    fireEvent.click(await profileShown());
    fireEvent.change(screen.getByRole('textbox', { name: 'Display name' }), { target: { value: 'X' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to save profile.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Display name' }));
    expect(screen.getByRole('textbox', { name: 'Display name' })).toHaveValue('Ana');
  });

  it('uploads an image as the avatar and refuses other files', async () => {
    install({ matrix_set_avatar: () => ({ ...kSession, avatarUrl: 'mxc://hs/new' }) });
    mountSettings();
    await profileShown();
    const input = screen.getByTestId('avatar-file');
    fireEvent.change(input, { target: { files: [new File(['%PDF'], 'cv.pdf', { type: 'application/pdf' })] } });
    expect(await screen.findByRole('alert')).toHaveTextContent('Choose an image file.');
    fireEvent.change(input, { target: { files: [new File([new Uint8Array([137, 80, 78, 71])], 'me.png', { type: 'image/png' })] } });
    // The image is the one file sent: the refused one before it sent nothing.
    await waitFor(() => expect(ipc!.callsOf('matrix_set_avatar')).toEqual([{ avatar: { bytes: [137, 80, 78, 71], mimeType: 'image/png', filename: 'me.png' } }]));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});

describe('pictures', () => {
  const kStored = '/home/u/.local/share/tovra/media-store/avatars/ana';

  it('shows the stored pictures of the profile and the saved accounts, and initials for the rest', async () => {
    install({
      matrix_get_login_state: () => ({ ...kSession, avatarUrl: kStored }),
      matrix_list_accounts: () => [{ ...kAccounts[0], avatarUrl: kStored }, { ...kAccounts[1], avatarUrl: 'mxc://corp.example/unresolved' }],
      media_read_file_bytes: () => [1, 2, 3],
    });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:ana');
    mountSettings();
    const change = await screen.findByRole('button', { name: 'Change avatar' });
    await waitFor(() => expect(change.querySelector('img[src="blob:ana"]')).not.toBeNull());
    await listed();
    const current = document.querySelector('[data-account="a1"]')!;
    await waitFor(() => expect(current.querySelector('img[src="blob:ana"]')).not.toBeNull());
    const other = document.querySelector('[data-account="a2"]')!;
    expect(other.querySelector('img')).toBeNull();
    expect(other.querySelector('[data-avatar]')).toHaveTextContent('A');
    // One read serves both places; a content URI is never read.
    expect(ipc!.callsOf('media_read_file_bytes')).toEqual([{ path: kStored, maxBytes: 4 * 1024 * 1024 }]);
    vi.restoreAllMocks();
  });

  it('shows the initial until a picture is stored, and the new picture after an upload', async () => {
    const uploaded = '/home/u/.local/share/tovra/media-store/avatars/new';
    install({ matrix_set_avatar: () => ({ ...kSession, avatarUrl: uploaded }), media_read_file_bytes: () => [4, 5] });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:new');
    mountSettings();
    const change = await screen.findByRole('button', { name: 'Change avatar' });
    await listed();
    expect(change.querySelector('img')).toBeNull();
    expect(change.querySelector('[data-avatar]')).toHaveTextContent('A');
    fireEvent.change(screen.getByTestId('avatar-file'), { target: { files: [new File([new Uint8Array([1])], 'me.png', { type: 'image/png' })] } });
    await waitFor(() => expect(change.querySelector('img[src="blob:new"]')).not.toBeNull());
    expect(ipc!.callsOf('media_read_file_bytes')).toEqual([{ path: uploaded, maxBytes: 4 * 1024 * 1024 }]);
    vi.restoreAllMocks();
  });
});
