// The payload the back end gives the minutes detail window: the meeting and, when the back end
// could establish one, the read-only session for it. The session's token stays in memory only.
export interface MinutesDetailSession {
  subject: string;
  expiresIn: number;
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
  const subject = text(raw.subject);
  if (subject === null) return null;
  if (typeof raw.expiresIn !== 'number' || !Number.isFinite(raw.expiresIn) || raw.expiresIn < 0) return null;
  const session: MinutesDetailSession = { subject, expiresIn: raw.expiresIn, meetingId: text(raw.meetingId) ?? '' };
  const name = text(raw.name);
  if (name !== null) session.name = name;
  return session;
}

/** A payload needs a meeting; a session that is missing or malformed counts as none. */
export function minutesDetailPayload(raw: unknown): MinutesDetailPayload | null {
  if (!isObject(raw)) return null;
  const meetingId = text(raw.meetingId);
  return meetingId === null ? null : { meetingId, session: sessionOf(raw.session) };
}

/** Who the read-only session acts as: its name, else its subject. */
export const sessionIdentity = (session: MinutesDetailSession) => session.name ?? session.subject;

/** The session's remaining validity in whole minutes. */
export const expiresInMinutes = (session: MinutesDetailSession) => Math.round(session.expiresIn / 60);
