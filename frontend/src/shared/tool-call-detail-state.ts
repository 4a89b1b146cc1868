// The payloads of the tool-call detail window and the one rule every received payload goes
// through: the newest session wins, and within the shown session a lower revision never
// replaces a higher one.

/** The detail window's events: a new detail for its session, and the window of a session closed. */
export const ToolCallDetailEvents = {
  Updated: 'tool-call-detail:updated',
  Closed: 'tool-call-detail:closed',
} as const;

export interface ToolCallDetailPayload {
  sessionId: string | null;
  revision: number;
  name: string;
  status: string;
  input: unknown;
  output: unknown;
  error: unknown;
}

export function readDetailPayload(raw: unknown): ToolCallDetailPayload | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  return {
    sessionId: typeof r.sessionId === 'string' && r.sessionId ? r.sessionId : null,
    revision: typeof r.revision === 'number' && Number.isFinite(r.revision) ? r.revision : 0,
    name: typeof r.name === 'string' ? r.name : '',
    status: typeof r.status === 'string' ? r.status : '',
    input: r.input,
    output: r.output,
    error: r.error,
  };
}

export interface DetailState {
  shown: ToolCallDetailPayload | null;
  newestSession: string | null;
}

export const kNoDetail: DetailState = { shown: null, newestSession: null };

export function receive(state: DetailState, raw: unknown): DetailState {
  const next = readDetailPayload(raw);
  if (!next) return state;
  const shown = state.shown;
  const keep = shown !== null && shown.sessionId === next.sessionId && shown.revision > next.revision;
  return { shown: keep ? shown : next, newestSession: next.sessionId };
}

export const isFinal = (status: string) => status === 'completed' || status === 'failed';

export type DetailField = 'input' | 'output' | 'error';

/** The fields a status shows: the output once completed, the error once failed, else the input. */
export function fieldsOf(status: string): DetailField[] {
  if (status === 'completed') return ['input', 'output'];
  if (status === 'failed') return ['input', 'error'];
  return ['input'];
}

const plain = (v: unknown) =>
  typeof v === 'object' && v !== null ? Object.prototype.toString.call(v) : String(v);

/** A value as the window shows it: JSON strings and values pretty-printed, all trimmed. */
export function valueText(value: unknown): string {
  if (value === undefined) return 'undefined';
  if (typeof value === 'string') {
    try {
      return JSON.stringify(JSON.parse(value), null, 2).trim();
    } catch {
      return value.trim();
    }
  }
  try {
    return (JSON.stringify(value, null, 2) ?? plain(value)).trim();
  } catch {
    return plain(value).trim();
  }
}

export function isJsonText(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}
