// The API layer's one call of the IPC bridge. Only the modules of src/api/ use it: the pages call
// the typed `callCommand`, the API object and the wrappers beside it, so that a misspelt command
// or argument key fails the type check.
import { invokeCommand as invokeShellCommand } from '../lib/ipc';
import { reportIfUnknownCommand } from './unknown-commands';

/** Runs one back-end command; a command the back end lacks is also reported to the window. */
export function invokeCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return invokeShellCommand<T>(command, args).catch((error: unknown) => {
    reportIfUnknownCommand(error);
    throw error;
  });
}
