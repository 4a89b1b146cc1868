// Reading the back end's error values: the core error object {code, arg, message}, a bare text,
// or an exception whose message is either of these as JSON.
import type { TFunction } from 'i18next';
import {
  kBackendErrorCodes,
  kMinutesErrorCodes,
  kRecorderSyncErrorCodes,
  type BackendErrorCode,
  type MinutesErrorCode,
  type RecorderSyncErrorCode,
  type WorkspaceFileErrorCode,
} from './contract.generated';

/**
 * The code of a command's error object: one of the core's kinds or one of the codes the minutes
 * commands' native side and the recording pen sync make. Comparing against any other text fails
 * the typecheck.
 */
export type CommandErrorCode = BackendErrorCode | MinutesErrorCode | RecorderSyncErrorCode;

export interface CommandError {
  /** The code as sent: one of the listed ones, or a service's own code passed through. */
  code: string;
  arg?: string;
  message?: string;
}

/**
 * The core codes with a text of their own (errors:<code>). The others (the schedule codes, the
 * direct room conversion, the saved-account and invitation codes) are shown with the back end's
 * message, unless the calling page tests for the code itself.
 */
const kOwnTextCodes = [
  'NotLoggedIn', 'NoPendingLogin', 'LoginCancelled', 'RoomNotFound', 'InvalidArgument', 'Matrix', 'Storage',
  'DiskFull', 'MessageSearchForbidden', 'MessageSearchInvalidRequest', 'MessageSearchUnauthorized', 'MessageSearchRateLimited',
  'MessageSearchUnavailable', 'MessageSearchCursorInvalid', 'WorkspaceUploadCancelled', 'WorkspaceUploadTooLarge',
  'WorkspaceUploadConflict', 'WorkspaceUploadUnsupported', 'WorkspaceUploadPermissionDenied', 'WorkspaceUploadFailed',
  'WorkspaceFileTransferTimedOut', 'WorkspaceGroupRoomUnavailable', 'AttachmentUndecryptable', 'Other',
] as const satisfies readonly BackendErrorCode[];
export const KNOWN_ERROR_CODES: ReadonlySet<string> = new Set<string>(kOwnTextCodes);

/** The code of a workspace file transfer that ran out of time (pages show a timeout text of their own). */
export const WorkspaceFileTransferTimedOut = 'WorkspaceFileTransferTimedOut' satisfies BackendErrorCode;

/** Whether the error's code has a text of its own. */
export const hasOwnErrorText = (n: CommandError): boolean => KNOWN_ERROR_CODES.has(n.code);

const kListedCodes: ReadonlySet<string> = new Set<string>([
  ...kBackendErrorCodes,
  ...kMinutesErrorCodes,
  ...kRecorderSyncErrorCodes,
]);
export const isListedCode = (code: string): code is CommandErrorCode => kListedCodes.has(code);

function fromObject(value: unknown): CommandError | undefined {
  if (!value || typeof value !== 'object' || value instanceof Error) return undefined;
  const o = value as Record<string, unknown>;
  if (typeof o.code !== 'string') return undefined;
  const result: CommandError = { code: o.code };
  if (typeof o.arg === 'string') result.arg = o.arg;
  if (typeof o.message === 'string') result.message = o.message;
  return result;
}

export function normalizeCommandError(error: unknown): CommandError | undefined {
  const direct = fromObject(error);
  if (direct) return direct;
  if (error instanceof Error && error.message) {
    try {
      return fromObject(JSON.parse(error.message));
    } catch {
      return undefined;
    }
  }
  return undefined;
}

export const hasErrorCode = (error: unknown, code: CommandErrorCode): boolean =>
  normalizeCommandError(error)?.code === code;

const nonBlank = (text: string | undefined) => (text && text.trim() ? text.trim() : undefined);

export function commandErrorText(error: unknown): string | undefined {
  const n = normalizeCommandError(error);
  return (
    nonBlank(n?.message) ??
    nonBlank(n?.arg) ??
    (error instanceof Error ? nonBlank(error.message) : undefined) ??
    (typeof error === 'string' ? nonBlank(error) : undefined)
  );
}

export function localizeCommandError(error: unknown, t: TFunction): string {
  const n = normalizeCommandError(error);
  if (n && hasOwnErrorText(n)) return t(`errors:${n.code}`, { arg: n.arg ?? '' });
  if (n?.message !== undefined) return n.message;
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return t('errors:unknown');
}

function matrixError(error: unknown): CommandError | undefined {
  const n = normalizeCommandError(error);
  return n?.code === 'Matrix' ? n : undefined;
}

export function matrixErrorText(error: unknown): string | undefined {
  const n = matrixError(error);
  return n ? `${n.message ?? ''}\n${n.arg ?? ''}` : undefined;
}

// How the back end's texts name a homeserver's answer: "HTTP status 413 M_TOO_LARGE (...)".
const kAnsweredStatus = /\bHTTP status (\d{3})(?: ([A-Z][A-Z0-9_]*))?\b/;

export function matrixErrorStatus(error: unknown): number | undefined {
  const text = matrixErrorText(error);
  if (text === undefined) return undefined;
  // Texts relayed from the platform and other services: "[409] ...".
  const m = text.match(/\[\s*(\d{3})(?:\s*\/[^\]]*)?\s*\]/);
  if (m) return Number(m[1]);
  // A homeserver's answer is named in the text only: "HTTP status 413 M_TOO_LARGE (...)".
  const answered = text.match(kAnsweredStatus);
  return answered ? Number(answered[1]) : undefined;
}

function statusMatches(error: unknown, status: number, words: string): boolean {
  if (matrixErrorStatus(error) === status) return true;
  const text = matrixErrorText(error);
  if (text === undefined) return false;
  const phrase = new RegExp(`\\b${status}\\s+${words.replace(' ', '\\s+')}\\b`, 'i');
  const labelled = new RegExp(`\\bstatus(?:\\s+code)?\\s*:?\\s*${status}\\b`, 'i');
  return phrase.test(text) || labelled.test(text);
}

export const isNotFoundError = (error: unknown) => statusMatches(error, 404, 'not found');
export const isConflictError = (error: unknown) => statusMatches(error, 409, 'conflict');
export const isForbiddenError = (error: unknown) => statusMatches(error, 403, 'forbidden');

export const matrixErrorMessage = (error: unknown) => nonBlank(matrixError(error)?.message);

export function matrixErrorBody(error: unknown): Record<string, unknown> | undefined {
  const n = matrixError(error);
  if (!n) return undefined;
  for (const text of [n.message, n.arg]) {
    if (!text) continue;
    // A bracketed status, then a JSON object running to the end of the text.
    for (const m of text.matchAll(/\[\s*\d{3}[^\]]*\]\s*/g)) {
      const rest = text.slice((m.index ?? 0) + m[0].length);
      if (!rest.startsWith('{')) continue;
      try {
        const body: unknown = JSON.parse(rest);
        if (body && typeof body === 'object' && !Array.isArray(body)) return body as Record<string, unknown>;
      } catch {
        // not a body; keep looking
      }
    }
  }
  return undefined;
}

const bodyText = (error: unknown, key: string) => {
  const value = matrixErrorBody(error)?.[key];
  return typeof value === 'string' ? nonBlank(value) : undefined;
};
export const matrixErrorBodyCode = (error: unknown) => bodyText(error, 'code');
export const matrixErrorBodyMessage = (error: unknown) => bodyText(error, 'error');

/**
 * The codes a refused request's body can carry that the pages tell apart: the back end's own for
 * workspace files, and those of the platform and the Messenger Agents behind the homeserver,
 * passed through as they sent them.
 */
export type PlatformBodyCode = WorkspaceFileErrorCode | 'CLIENT_AGENT_OFFLINE' | 'INVALID_PATH';

export const hasBodyCode = (error: unknown, code: PlatformBodyCode): boolean => matrixErrorBodyCode(error) === code;

export function clientAgentErrorText(error: unknown, offlineText: string, fallbackText: string): string {
  if (hasBodyCode(error, 'CLIENT_AGENT_OFFLINE')) return offlineText;
  return matrixErrorMessage(error) ?? fallbackText;
}

export function workspaceTransferErrorText(
  error: unknown,
  offlineText: string,
  fallbackText: string,
  timeoutText: string,
): string {
  if (hasErrorCode(error, WorkspaceFileTransferTimedOut)) return timeoutText;
  return clientAgentErrorText(error, offlineText, fallbackText);
}

export function workspaceStateFromError(error: unknown): 'initializing' | 'failed' | undefined {
  const state = matrixErrorBody(error)?.state;
  return state === 'initializing' || state === 'failed' ? state : undefined;
}

/** The longest error text a log line carries. */
const kLogTextLimit = 500;

/**
 * An error as a log line shows it: a command error's message (else its code), an exception's
 * message (else its name), never "[object Object]".
 */
export function errorLogText(error: unknown): string {
  const n = normalizeCommandError(error);
  const text = commandErrorText(error)
    ?? n?.code
    ?? (error instanceof Error ? error.name : undefined)
    ?? plainText(error);
  return text.length > kLogTextLimit ? `${text.slice(0, kLogTextLimit)}…` : text;
}

function plainText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'function' || typeof value === 'symbol') return typeof value;
  if (value === null || typeof value !== 'object') return `${value as number | boolean | bigint | undefined}`;
  try {
    return JSON.stringify(value) ?? 'object';
  } catch {
    // A cycle, or a value that refuses to be written.
    return 'object';
  }
}
