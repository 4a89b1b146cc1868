// The one error model of the minutes window: what failed, whether trying again may help, and
// which single action the banner offers.
import { isObject, text } from './types';

export type MinutesErrorAction = 'retry' | 'refresh' | 'reconnect' | 'none';

export interface MinutesErrorState {
  code: string;
  retryable: boolean;
  action: MinutesErrorAction;
  localKey?: string;
  detail?: string;
  retry?: () => void;
}

const kReconnect = new Set(['UNAUTHORIZED', 'MINUTES_SESSION_EXPIRED']);
const kRefresh = new Set([
  'MEETING_NOT_FOUND', 'WORKFLOW_NOT_FOUND', 'REVISION_CONFLICT', 'WORKFLOW_CONFLICT', 'SNAPSHOT_NOT_CONFIRMED',
  'MEETING_ALREADY_EXISTS', 'MINUTES_NO_ACTIVE_RECORDING',
]);
const kNone = new Set([
  'FORBIDDEN', 'WORKSPACE_MEMBER_REQUIRED', 'PROMPT_HASH_MISMATCH', 'SNAPSHOT_SEQUENCE_REUSED', 'COMMAND_ID_REUSED',
  'TOKEN_EXCHANGE_IDENTITY_UNAVAILABLE', 'AUDIO_RECOVERY_WINDOW_EXPIRED', 'MINUTES_INVALID_ARGUMENT',
  'MINUTES_INVALID_STATE', 'MINUTES_RECORDING_ACTIVE', 'MINUTES_CAPTURE_FAILED', 'MINUTES_NATIVE_STORAGE',
  'MINUTES_NATIVE_FAILURE',
]);

/** The codes that have their own text under `minutesWindow.error`. */
export const kTranslatedCodes = [
  'MINUTES_AUDIO_UPLOAD_INCOMPLETE', 'MINUTES_NETWORK', 'MINUTES_NATIVE_FAILURE', 'MINUTES_NATIVE_STORAGE',
  'MINUTES_INVALID_ARGUMENT', 'MINUTES_INVALID_STATE', 'MINUTES_CAPTURE_FAILED', 'MINUTES_MICROPHONE_SWITCH_FAILED',
  'MINUTES_RECORDING_ACTIVE', 'MINUTES_NO_ACTIVE_RECORDING', 'UNAUTHORIZED', 'FORBIDDEN', 'WORKSPACE_MEMBER_REQUIRED',
  'MEETING_NOT_FOUND', 'MEETING_ALREADY_EXISTS', 'REVISION_CONFLICT', 'WORKFLOW_CONFLICT', 'SNAPSHOT_NOT_CONFIRMED',
  'INTERNAL_ERROR',
] as const;
export type TranslatedCode = (typeof kTranslatedCodes)[number];

export const isTranslatedCode = (code: string): code is TranslatedCode =>
  (kTranslatedCodes as readonly string[]).includes(code);

/**
 * A failure the window raises itself: a code, whether trying again may help, and optionally the
 * translation key of the text to show.
 */
export class MinutesFailure extends Error {
  readonly code: string;
  readonly retryable: boolean;
  readonly localKey: string | undefined;
  constructor(code: string, options: { retryable?: boolean; localKey?: string; message?: string } = {}) {
    super(options.message ?? code);
    this.name = 'MinutesFailure';
    this.code = code;
    this.retryable = options.retryable ?? false;
    this.localKey = options.localKey;
  }
}

/** A window failure shown with the text of `localKey`. */
export const windowFailure = (localKey: string) => new MinutesFailure('MINUTES_WINDOW_FAILURE', { localKey });

/** The failure as an object: the command error itself, or the JSON an Error's message holds. */
function failureObject(raw: unknown): Record<string, unknown> {
  if (raw instanceof MinutesFailure) return { code: raw.code, retryable: raw.retryable, localKey: raw.localKey };
  if (isObject(raw) && !(raw instanceof Error)) return raw;
  const message = raw instanceof Error ? raw.message : typeof raw === 'string' ? raw : null;
  if (message !== null) {
    try {
      const parsed: unknown = JSON.parse(message);
      if (isObject(parsed)) return parsed;
    } catch {
      // Not JSON: the message is the detail.
    }
    return { message };
  }
  return {};
}

/** The code of a failure, "MINUTES_UNKNOWN" when it has none. */
export function errorCode(raw: unknown): string {
  const code = text(failureObject(raw).code);
  return code && code.length > 0 ? code : 'MINUTES_UNKNOWN';
}

export function classifyMinutesError(raw: unknown, localKey?: string, retry?: () => void): MinutesErrorState {
  const o = failureObject(raw);
  const code = errorCode(raw);
  const retryable = o.retryable === true;
  const message = text(o.message)?.trim();
  localKey = text(o.localKey) ?? localKey;
  const action: MinutesErrorAction = kReconnect.has(code)
    ? 'reconnect'
    : kRefresh.has(code)
      ? 'refresh'
      : kNone.has(code)
        ? 'none'
        : retryable || (code === 'MINUTES_WINDOW_FAILURE' && retry !== undefined)
          ? 'retry'
          : 'none';
  const state: MinutesErrorState = { code, retryable, action };
  if (localKey) state.localKey = localKey;
  if (message) state.detail = message;
  if (retry) state.retry = retry;
  return state;
}

/** An error the window makes itself: not retryable, "retry" only with something to run again. */
export function windowError(localKey: string, retry?: () => void): MinutesErrorState {
  const state: MinutesErrorState = { code: 'MINUTES_WINDOW_FAILURE', retryable: false, action: retry ? 'retry' : 'none', localKey };
  if (retry) state.retry = retry;
  return state;
}
