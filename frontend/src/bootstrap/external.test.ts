import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { copyTextToClipboard } from './external';

describe('copying text to the clipboard', () => {
  let ipc: IpcDouble | undefined;
  const writeText = vi.fn(() => Promise.resolve());
  const execCommand = vi.fn(() => true);
  const setBrowserClipboard = (value: unknown) => Object.defineProperty(navigator, 'clipboard', { configurable: true, value });
  afterEach(() => {
    ipc?.uninstall();
    ipc = undefined;
    setBrowserClipboard(undefined);
    writeText.mockClear();
    execCommand.mockReset().mockReturnValue(true);
  });
  const useCopyCommand = () => Object.defineProperty(document, 'execCommand', { configurable: true, value: execCommand });

  it('in the desktop goes through the shell, and its failure is the caller\'s', async () => {
    ipc = installIpcDouble({ handlers: { 'plugin:clipboard-manager|write_text': () => null } });
    setBrowserClipboard({ writeText });
    useCopyCommand();
    await copyTextToClipboard('hello');
    expect(ipc.callsOf('plugin:clipboard-manager|write_text')).toEqual([{ text: 'hello' }]);
    expect(writeText).not.toHaveBeenCalled();
    ipc.handle('plugin:clipboard-manager|write_text', () => Promise.reject('denied'));
    await expect(copyTextToClipboard('again')).rejects.toBe('denied');
    expect(execCommand).not.toHaveBeenCalled();
  });

  it('in a browser takes the clipboard API, else the copy command on a hidden field', async () => {
    setBrowserClipboard({ writeText });
    useCopyCommand();
    await copyTextToClipboard('one');
    expect(writeText).toHaveBeenCalledWith('one');
    expect(execCommand).not.toHaveBeenCalled();
    setBrowserClipboard(undefined);
    let copied: string | undefined;
    execCommand.mockImplementation(() => {
      const area = document.querySelector('textarea')!;
      copied = area.value.slice(area.selectionStart, area.selectionEnd);
      return area.readOnly;
    });
    await copyTextToClipboard('two');
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(copied).toBe('two');
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('fails with "Copy command failed" when the copy command does nothing, leaving no field behind', async () => {
    useCopyCommand();
    execCommand.mockReturnValue(false);
    await expect(copyTextToClipboard('three')).rejects.toThrow('Copy command failed');
    expect(document.querySelector('textarea')).toBeNull();
  });
});
