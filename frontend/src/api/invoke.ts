// The API layer's one call of the IPC bridge. Only the modules of src/api/ use it: the pages call
// the typed `callCommand`, the API object and the wrappers beside it, so that a misspelt command
// or argument key fails the type check.
import { invokeCommand as invokeShellCommand } from '../lib/ipc';

/** Runs one back-end command. */
export function invokeCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return invokeShellCommand<T>(command, args);
}
