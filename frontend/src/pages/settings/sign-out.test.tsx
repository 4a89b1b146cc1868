import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import type { CommandHandler, IpcDouble } from '../../testing/ipc-double';
import type { KeyBackupState } from '../../api/contract.generated';
import { installSettingsDouble, openSection } from './settings-testing';

let ipc: IpcDouble | undefined;
function install(backup: KeyBackupState, extra: Record<string, CommandHandler> = {}) {
  ipc = installSettingsDouble({
    matrix_get_key_backup_state: () => backup,
    matrix_logout: () => null,
    'plugin:window|close': () => null,
    ...extra,
  });
  return ipc;
}
beforeEach(() => void i18n.changeLanguage('en'));
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
  window.localStorage.clear();
});

const kNoBackup = { hasEncryptedRooms: true, backupEnabled: false, serverBackup: false };
const kBackedUp = { hasEncryptedRooms: true, backupEnabled: true, serverBackup: true };
const kPlainRooms = { hasEncryptedRooms: false, backupEnabled: false, serverBackup: false };

async function askToSignOut(open = true) {
  if (open) await openSection('Account');
  const card = (await screen.findByText("Sign out and remove this account's local data.")).closest('.settings__card') as HTMLElement;
  fireEvent.click(within(card).getByRole('button', { name: 'Sign out' }));
  return screen.findByRole('dialog', { name: 'Sign out of this account?' });
}

describe('signing out', () => {
  it.each([
    ['a backup', kBackedUp],
    ['no encrypted rooms', kPlainRooms],
  ])('with %s, signs out at once and closes the window', async (_, backup) => {
    const double = install(backup);
    await openSection('Account');
    const card = (await screen.findByText("Sign out and remove this account's local data.")).closest('.settings__card') as HTMLElement;
    fireEvent.click(within(card).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(double.callsOf('plugin:window|close')).toHaveLength(1));
    expect(double.callsOf('matrix_logout')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks first where the history would be lost: cancelling keeps the session, confirming signs out', async () => {
    const double = install(kNoBackup);
    let dialog = await askToSignOut();
    expect(within(dialog).getByText('You will need to sign in again to use this account on this device.')).toBeInTheDocument();
    expect(await within(dialog).findByText(/encrypted message history will be unreadable/)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(double.callsOf('matrix_logout')).toEqual([]);
    expect(double.callsOf('plugin:window|close')).toEqual([]);

    dialog = await askToSignOut(false);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(double.callsOf('plugin:window|close')).toHaveLength(1));
    expect(double.callsOf('matrix_logout')).toHaveLength(1);
  });

  it('asks first when the backup state cannot be read', async () => {
    const double = install(kBackedUp, { matrix_get_key_backup_state: () => Promise.reject({ code: 'Matrix', message: 'offline' }) });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const dialog = await askToSignOut();
      expect(double.callsOf('matrix_logout')).toEqual([]);
      fireEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
      await waitFor(() => expect(double.callsOf('matrix_logout')).toHaveLength(1));
    } finally {
      warn.mockRestore();
    }
  });

  it('sends a device that does not use the account\'s backup yet to restore it, offering no new one', async () => {
    const double = install({ ...kNoBackup, serverBackup: true });
    const dialog = await askToSignOut();
    expect(await within(dialog).findByText(/Restore the backup with your recovery key/)).toBeInTheDocument();
    expect(within(dialog).queryByText(/will be unreadable/)).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Set up key backup' })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(double.callsOf('matrix_logout')).toHaveLength(1));
    expect(double.callsOf('matrix_create_key_backup')).toEqual([]);
  });

  it('sets the key backup up from the warning and shows the recovery key before signing out', async () => {
    const double = install(kNoBackup, { matrix_create_key_backup: () => ({ recoveryKey: 'EsTc 1234 abcd' }) });
    const dialog = await askToSignOut();
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Set up key backup' }));
    expect(await within(dialog).findByLabelText('Recovery key')).toHaveTextContent('EsTc 1234 abcd');
    expect(within(dialog).queryByText(/will be unreadable/)).toBeNull();
    expect(double.callsOf('matrix_logout')).toEqual([]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(double.callsOf('matrix_logout')).toHaveLength(1));
  });

  it('shows why the backup could not be set up, and still lets the user sign out', async () => {
    const double = install(kNoBackup, {
      matrix_create_key_backup: () => Promise.reject({ code: 'Matrix', arg: '[503] busy', message: 'create key backup: busy' }),
    });
    const dialog = await askToSignOut();
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Set up key backup' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('A Matrix error occurred: [503] busy');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(double.callsOf('matrix_logout')).toHaveLength(1));
  });
});

describe('key backup card', () => {
  const card = async () =>
    (await screen.findByText('Key backup')).closest('[data-card="key-backup"]') as HTMLElement;

  it('reads an existing backup with the recovery key after signing in again', async () => {
    const state = { ...kNoBackup, serverBackup: true };
    const double = install(state, {
      matrix_restore_key_backup: ({ recoveryKey }) =>
        recoveryKey === 'good key'
          ? ((state.backupEnabled = true), { imported: 12 })
          : Promise.reject({ code: 'InvalidArgument', arg: 'the recovery key does not belong to the current backup' }),
    });
    await openSection('Account');
    const box = await card();
    expect(await within(box).findByText(/Enter your recovery key/)).toBeInTheDocument();
    const input = within(box).getByLabelText('Recovery key');
    fireEvent.change(input, { target: { value: 'bad key' } });
    fireEvent.click(within(box).getByRole('button', { name: 'Restore' }));
    expect(await within(box).findByRole('alert')).toHaveTextContent(
      'Invalid request: the recovery key does not belong to the current backup',
    );
    fireEvent.change(input, { target: { value: 'good key' } });
    fireEvent.click(within(box).getByRole('button', { name: 'Restore' }));
    expect(await within(box).findByText(/Your encrypted message keys are backed up/)).toBeInTheDocument();
    expect(within(box).getByText('12 keys restored.')).toBeInTheDocument();
    expect(double.callsOf('matrix_restore_key_backup')).toEqual([{ recoveryKey: 'bad key' }, { recoveryKey: 'good key' }]);
  });

  it('offers the restore where the account has a backup, and a new one only once confirmed', async () => {
    const double = install({ ...kNoBackup, serverBackup: true }, {
      matrix_create_key_backup: () => ({ recoveryKey: 'EsTc 7777' }),
    });
    await openSection('Account');
    const box = await card();
    expect(await within(box).findByLabelText('Recovery key')).toBeInTheDocument();
    expect(within(box).getByRole('button', { name: 'Restore' })).toBeInTheDocument();
    expect(within(box).queryByRole('button', { name: 'Set up key backup' })).toBeNull();

    // Asked first, and cancelled: the account keeps its backup.
    fireEvent.click(within(box).getByRole('button', { name: 'Set up a new backup' }));
    let dialog = await screen.findByRole('dialog', { name: 'Replace the key backup?' });
    expect(dialog).toHaveTextContent(/current key backup stops being used/);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(double.callsOf('matrix_create_key_backup')).toEqual([]);

    fireEvent.click(within(box).getByRole('button', { name: 'Set up a new backup' }));
    dialog = await screen.findByRole('dialog', { name: 'Replace the key backup?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Set up a new backup' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(double.callsOf('matrix_create_key_backup')).toHaveLength(1);
    expect(within(box).getByLabelText('Recovery key')).toHaveTextContent('EsTc 7777');
    expect(within(box).queryByRole('button', { name: 'Restore' })).toBeNull();
  });

  it('keeps the dialog open with the reason when the new backup fails', async () => {
    const double = install({ ...kNoBackup, serverBackup: true }, {
      matrix_create_key_backup: () => Promise.reject({ code: 'Matrix', arg: '[503] busy', message: 'create key backup: busy' }),
    });
    await openSection('Account');
    const box = await card();
    fireEvent.click(await within(box).findByRole('button', { name: 'Set up a new backup' }));
    const dialog = await screen.findByRole('dialog', { name: 'Replace the key backup?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Set up a new backup' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('A Matrix error occurred: [503] busy');
    expect(double.callsOf('matrix_create_key_backup')).toHaveLength(1);
    // The restore stays offered behind the dialog.
    expect(within(box).getByLabelText('Recovery key')).toBeInTheDocument();
  });

  it('sets a backup up where there is none', async () => {
    install(kNoBackup, { matrix_create_key_backup: () => ({ recoveryKey: 'EsTc 9999' }) });
    await openSection('Account');
    const box = await card();
    expect(await within(box).findByText(/can only be read on this device/)).toBeInTheDocument();
    fireEvent.click(within(box).getByRole('button', { name: 'Set up key backup' }));
    expect(await within(box).findByLabelText('Recovery key')).toHaveTextContent('EsTc 9999');
    expect(within(box).getByText(/Your encrypted message keys are backed up/)).toBeInTheDocument();
  });
});
