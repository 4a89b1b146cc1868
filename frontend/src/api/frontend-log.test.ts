import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { logDebug, logError, logWarning } from './frontend-log';

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

describe('background failures in the back-end log', () => {
  it('writes the text as given, or followed by the error as a log line shows it', async () => {
    ipc = installIpcDouble({ handlers: { app_log_frontend: () => null } });
    logWarning('Failed to read window pin state');
    logError('Failed to finish the screen capture', { code: 'ScreenCaptureFailed', message: 'the session is gone' });
    logDebug('Failed to read the cursor position', new Error('no pointer'));
    logWarning('Failed to load theme', 'settings store is locked');
    await vi.waitFor(() => expect(ipc!.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'Failed to read window pin state' },
      { level: 'error', message: 'Failed to finish the screen capture: the session is gone' },
      { level: 'debug', message: 'Failed to read the cursor position: no pointer' },
      { level: 'warn', message: 'Failed to load theme: settings store is locked' },
    ]));
  });

  // A rejection left unhandled would fail the run: vitest reports it as an error of its own.
  it('drops a line the back end refuses, and one written outside the shell', async () => {
    ipc = installIpcDouble({ handlers: { app_log_frontend: () => Promise.reject(new Error('log closed')) } });
    expect(() => logWarning('Failed to sync tool call details')).not.toThrow();
    await vi.waitFor(() => expect(ipc!.callsOf('app_log_frontend')).toHaveLength(1));
    ipc.uninstall();
    ipc = undefined;
    expect(() => logError('The screenshot could not be decoded')).not.toThrow();
  });
});
