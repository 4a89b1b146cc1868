// Background work that fails is written to the back-end log and never shown to the user. These
// helpers write one line there; a line that cannot be written is dropped, so that logging a
// failure never becomes a failure of its own.
import { errorLogText } from './command-errors';
import { matrixApi } from './matrix-api';

export type FrontendLogLevel = 'debug' | 'info' | 'warn' | 'error';

/**
 * Writes `message` to the back-end log at `level`; with an `error` the line reads
 * "<message>: <error>".
 */
export function logFrontendLine(level: FrontendLogLevel, message: string, error?: unknown): void {
  const line = error === undefined ? message : `${message}: ${errorLogText(error)}`;
  try {
    void matrixApi.logFrontend(level, line).catch(() => undefined);
  } catch {
    // No bridge to the back end (a page opened outside the shell): nowhere to write.
  }
}

export const logDebug = (message: string, error?: unknown): void => logFrontendLine('debug', message, error);
export const logWarning = (message: string, error?: unknown): void => logFrontendLine('warn', message, error);
export const logError = (message: string, error?: unknown): void => logFrontendLine('error', message, error);
