// The one error model of the minutes window: what failed, whether trying again may help, and
// which single action the banner offers.
import type { CommandErrorCode } from '../../../api/command-errors';
import { isObject, text } from './types';

/**
 * The minutes service's own codes that the window tells apart; the commands pass them through as
 * the service sent them.
 */
export const kMinutesServiceCodes = [
  'MINUTES_SESSION_EXPIRED', 'MEETING_NOT_FOUND', 'MEETING_ALREADY_EXISTS', 'WORKFLOW_NOT_FOUND', 'WORKFLOW_CONFLICT',
  'WORKFLOW_REVISION_CONFLICT', 'SNAPSHOT_NOT_CONFIRMED', 'SNAPSHOT_SEQUENCE_REUSED', 'COMMAND_ID_REUSED',
  'WORKSPACE_MEMBER_REQUIRED', 'PROMPT_HASH_MISMATCH', 'TOKEN_EXCHANGE_IDENTITY_UNAVAILABLE',
  'AUDIO_RECOVERY_WINDOW_EXPIRED', 'OFFLINE_UPLOAD_PART_MISSING', 'OFFLINE_UPLOAD_SIZE_MISMATCH',
  'OFFLINE_DRAFT_NOT_READY', 'OFFLINE_DRAFT_CONFIRM_MISMATCH',
] as const;

/**
 * The codes of failures the window raises itself, and "MINUTES_UNKNOWN" for a failure that carries
 * no code.
 */
export const kMinutesWindowCodes = ['MINUTES_WINDOW_FAILURE', 'MINUTES_AUDIO_UPLOAD_INCOMPLETE', 'MINUTES_UNKNOWN'] as const;

/** Every code the window can tell apart: the back end's, the minutes service's and its own. */
export type MinutesCode =
  | CommandErrorCode
  | (typeof kMinutesServiceCodes)[number]
  | (typeof kMinutesWindowCodes)[number];


/** The code a failure carries: one the window tells apart, or any other the back end sent. */
export type FailureCode = MinutesCode | (string & {});

export type MinutesErrorAction = 'retry' | 'refresh' | 'reconnect' | 'none';

export interface MinutesErrorState {
  code: FailureCode;
  retryable: boolean;
  action: MinutesErrorAction;
  localKey?: string;
  detail?: string;
  retry?: () => void;
}

const kReconnect: ReadonlySet<FailureCode> = new Set<MinutesCode>(['UNAUTHORIZED', 'MINUTES_SESSION_EXPIRED']);
const kRefresh: ReadonlySet<FailureCode> = new Set<MinutesCode>([
  'MEETING_NOT_FOUND', 'WORKFLOW_NOT_FOUND', 'REVISION_CONFLICT', 'WORKFLOW_CONFLICT', 'SNAPSHOT_NOT_CONFIRMED',
  'MEETING_ALREADY_EXISTS', 'MINUTES_NO_ACTIVE_RECORDING',
]);
const kNone: ReadonlySet<FailureCode> = new Set<MinutesCode>([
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
] as const satisfies readonly MinutesCode[];
export type TranslatedCode = (typeof kTranslatedCodes)[number];

export const isTranslatedCode = (code: FailureCode): code is TranslatedCode =>
  (kTranslatedCodes as readonly string[]).includes(code);

/**
 * A failure the window raises itself: a code, whether trying again may help, and optionally the
 * translation key of the text to show.
 */
export class MinutesFailure extends Error {
  readonly code: MinutesCode;
  readonly retryable: boolean;
  readonly localKey: string | undefined;
  constructor(code: MinutesCode, options: { retryable?: boolean; localKey?: string; message?: string } = {}) {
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

/** The code of a failure as it came, "MINUTES_UNKNOWN" when it has none. */
export function errorCode(raw: unknown): FailureCode {
  return text(failureObject(raw).code) || 'MINUTES_UNKNOWN';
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
