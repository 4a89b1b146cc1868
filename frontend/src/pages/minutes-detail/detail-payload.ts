// The payload the back end gives the minutes detail window: the meeting and the web session the
// page uses with the minutes service's web API. Anything else is not a payload.
export interface MinutesWebSession {
  accessToken: string;
  expiresIn: number;
  meetingId: string;
  subject: string;
  organizationId: string;
  workspaceId: string;
  email?: string;
  name?: string;
}

export interface MinutesDetailPayload {
  meetingId: string;
  session: MinutesWebSession;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' && v.length > 0 ? v : null);

export function minutesDetailPayload(raw: unknown): MinutesDetailPayload | null {
  if (!isObject(raw) || !isObject(raw.session)) return null;
  const s = raw.session;
  const meetingId = text(raw.meetingId);
  const accessToken = text(s.accessToken);
  const subject = text(s.subject);
  if (meetingId === null || accessToken === null || subject === null) return null;
  if (typeof s.expiresIn !== 'number' || !Number.isFinite(s.expiresIn) || s.expiresIn < 0) return null;
  if (typeof s.meetingId !== 'string' || typeof s.organizationId !== 'string') return null;
  if (typeof s.workspaceId !== 'string') return null;
  const session: MinutesWebSession = {
    accessToken,
    expiresIn: s.expiresIn,
    meetingId: s.meetingId,
    subject,
    organizationId: s.organizationId,
    workspaceId: s.workspaceId,
  };
  if (text(s.email) !== null) session.email = s.email as string;
  if (text(s.name) !== null) session.name = s.name as string;
  return { meetingId, session };
}

/** Who the page is signed in as: the name, else the e-mail address, else the subject. */
export function signedInAs(session: MinutesWebSession): string {
  return session.name ?? session.email ?? session.subject;
}
