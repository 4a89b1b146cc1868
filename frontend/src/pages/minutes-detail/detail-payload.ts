// The payload the back end gives the minutes detail window: the meeting and, when the back end
// could establish one, the read-only session for it. The session's token stays in memory only.
export interface MinutesDetailSession {
  subject: string;
  /** Seconds; null when the back end gave no number. */
  expiresIn: number | null;
  meetingId: string;
  name?: string;
}

export interface MinutesDetailPayload {
  meetingId: string;
  session: MinutesDetailSession | null;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' && v.length > 0 ? v : null);

function sessionOf(raw: unknown): MinutesDetailSession | null {
  if (!isObject(raw)) return null;
  const expiresIn = typeof raw.expiresIn === 'number' && Number.isFinite(raw.expiresIn) ? raw.expiresIn : null;
  const session: MinutesDetailSession = { subject: text(raw.subject) ?? '', expiresIn, meetingId: text(raw.meetingId) ?? '' };
  const name = text(raw.name);
  if (name !== null) session.name = name;
  return session;
}

/** Any object is a payload; only a missing session counts as none. A field of another type reads as empty. */
export function minutesDetailPayload(raw: unknown): MinutesDetailPayload | null {
  if (!isObject(raw)) return null;
  return { meetingId: text(raw.meetingId) ?? '', session: sessionOf(raw.session) };
}

/** Who the read-only session acts as: its name, else its subject. */
export const sessionIdentity = (session: MinutesDetailSession) => session.name ?? session.subject;

/** The session's remaining validity in whole minutes; null without a lifetime. */
export const expiresInMinutes = (session: MinutesDetailSession) =>
  session.expiresIn === null ? null : Math.round(session.expiresIn / 60);
