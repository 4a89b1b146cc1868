import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { installEditCommandRelay, registerEditCommandHandler, type EditCommand } from './edit-commands';

describe('the edit menu relay', () => {
  let ipc: IpcDouble | undefined;
  const cleanups: (() => void)[] = [];
  afterEach(() => {
    cleanups.splice(0).forEach((c) => c());
    ipc?.uninstall();
  });

  it('runs a command addressed to this window only', async () => {
    ipc = installIpcDouble({ windowLabel: 'settings' });
    const seen: EditCommand[] = [];
    cleanups.push(registerEditCommandHandler((command) => (seen.push(command), true)));
    cleanups.push(await installEditCommandRelay());
    ipc.fire('edit:undo', null, 'main');
    ipc.fire('edit:redo', null);
    ipc.fire('edit:select-all', null, 'settings');
    ipc.fire('edit:undo', null, 'settings');
    expect(seen).toEqual(['selectAll', 'undo']);
  });
});
