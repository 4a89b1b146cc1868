import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import * as api from './matrix-api';
import { callCommand, matrixApi, type CallCommand } from './matrix-api';
import { openFileDialog } from './shell-calls';

let ipc: IpcDouble;
beforeEach(() => {
  ipc = installIpcDouble();
});
afterEach(() => ipc.uninstall());

describe('typed command calls', () => {
  it('refuses a misspelt command or argument key in every call the pages reach', () => {
    // Never run: only the type check reads these lines.
    const refused = (call: CallCommand) => [
      // @ts-expect-error a misspelt command
      callCommand('settings_get_dev_mod'),
      // @ts-expect-error a key the command does not take
      callCommand('open_local_file', { file: '/tmp/a.txt' }),
      // @ts-expect-error a misspelt command through a helper that takes the call as a parameter
      call('bridge_explorer_describe_local_file', { paths: [] }),
      // @ts-expect-error a key the command does not take, through the same helper
      call('bridge_explorer_cancel_upload', { id: 'u1' }),
      // @ts-expect-error a filter the Minutes list does not take
      matrixApi.listMinutesMeetings({ spaceId: 's1' }),
      // @ts-expect-error a key the workspace list does not take
      matrixApi.listBridgeWorkspaces('wexel-bridge', { size: 20 }),
      // @ts-expect-error a permission filter the back end does not know
      matrixApi.listBridgeWorkspaceCategories('wexel-bridge', { permissionFilter: 'owner' }),
      // @ts-expect-error a key the invitee selection does not take
      matrixApi.completeActiveMeetingInviteeSelection({ operation: 'op1', invitees: [] }),
      // @ts-expect-error an option the file picker does not take
      openFileDialog({ multi: true }),
    ];
    expect(typeof refused).toBe('function');
  });

  it('keeps the untyped invoke function from the pages', () => {
    expect('invokeCommand' in api).toBe(false);
  });

  it('sends the file picker its options as given and answers the picked paths', async () => {
    ipc.handle('plugin:dialog|open', () => ['/home/u/a.mp3', '/home/u/b.wav']);
    const filters = [{ name: 'Audio', extensions: ['mp3', 'wav'] }];
    expect(await openFileDialog({ multiple: true, directory: false, filters })).toEqual(['/home/u/a.mp3', '/home/u/b.wav']);
    expect(ipc.callsOf('plugin:dialog|open')).toEqual([{ multiple: true, directory: false, filters }]);
  });

  it('passes on the refusal of a shell without the file picker', async () => {
    await expect(openFileDialog({ multiple: false })).rejects.toBe('Command plugin:dialog|open not found');
  });
});
