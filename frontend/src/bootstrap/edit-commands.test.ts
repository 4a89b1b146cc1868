import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { installEditCommandRelay, registerEditCommandHandler, runEditCommand, type EditCommand } from './edit-commands';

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

  it('offers a command to the handlers in order until one takes it, else the field or the document runs it', () => {
    const execCommand = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { configurable: true, value: execCommand });
    const seen: string[] = [];
    cleanups.push(registerEditCommandHandler((c) => (seen.push(`first ${c}`), false)));
    cleanups.push(registerEditCommandHandler((c) => (seen.push(`second ${c}`), c === 'redo')));
    cleanups.push(registerEditCommandHandler((c) => (seen.push(`third ${c}`), false)));
    runEditCommand('redo');
    expect(seen).toEqual(['first redo', 'second redo']);
    expect(execCommand).not.toHaveBeenCalled();

    const field = document.createElement('input');
    field.value = 'whole text';
    document.body.appendChild(field);
    cleanups.push(() => field.remove());
    field.focus();
    field.setSelectionRange(2, 3);
    runEditCommand('selectAll');
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 10]);
    expect(execCommand).not.toHaveBeenCalled();
    runEditCommand('undo');
    expect(execCommand).toHaveBeenLastCalledWith('undo');
    field.blur();
    runEditCommand('selectAll');
    expect(execCommand).toHaveBeenLastCalledWith('selectAll');
  });
});
