// The answering server's error code as the back end's error texts name it after the status:
// "archive thread: HTTP status 413 M_TOO_LARGE (Too many archived threads)".
import { normalizeCommandError } from '../api/command-errors';

const kAnswered = /\bHTTP status \d{3} ([A-Z][A-Z0-9_]*)\b/;

/** The errcode a command error's text names after the homeserver's status, if any. */
export function answeredErrcode(error: unknown): string | undefined {
  const n = normalizeCommandError(error);
  if (!n) return undefined;
  return `${n.message ?? ''}\n${n.arg ?? ''}`.match(kAnswered)?.[1];
}
