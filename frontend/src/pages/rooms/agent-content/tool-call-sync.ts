// The main window's side of the tool-call detail window: opening it for one tool call, and,
// while that call still runs, sending each real change to the open window, numbered and in
// order, until the call has finished or the window was closed.
import { logWarning } from '../../../api/frontend-log';
import { listenBackendEvent, type UnlistenFn } from '../../../api/matrix-api';
import { ToolCallDetailEvents } from '../../../shared/tool-call-detail-state';
import { agentCommands, type ToolCallDetail } from './agent-commands';

export type DetailFields = Omit<ToolCallDetail, 'sessionId' | 'revision'>;

interface Session {
  key: string;
  id: string;
  revision: number;
  fingerprint: string;
  chain: Promise<unknown>;
  unlisten: UnlistenFn | null;
}

let current: Session | null = null;

export const isFinalStatus = (status: string) => status === 'completed' || status === 'failed';

function fingerprint(p: DetailFields): string {
  try {
    return JSON.stringify(p);
  } catch {
    return [p.status, p.input, p.output, p.error].map(String).join(':');
  }
}

function newSessionId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `tool-call-detail-${Date.now()}-${Math.random()}`;
}


/** Ends the session named, or the current one; a session that is no longer current stays ended. */
export function endToolCallDetailSession(id?: string) {
  if (!current || (id !== undefined && current.id !== id)) return;
  current.unlisten?.();
  current = null;
}

/** Opens the detail window for the tool call known by `key`. */
export async function openToolCallDetail(key: string, fields: DetailFields): Promise<void> {
  endToolCallDetailSession();
  const id = newSessionId();
  if (!isFinalStatus(fields.status)) {
    const session: Session = { key, id, revision: 0, fingerprint: fingerprint(fields), chain: Promise.resolve(), unlisten: null };
    current = session;
    listenBackendEvent(ToolCallDetailEvents.Closed, (closed) => {
      if (closed === id) endToolCallDetailSession(id);
    }).then(
      (unlisten) => (current === session ? (session.unlisten = unlisten) : unlisten()),
      () => logWarning('Failed to observe the tool call detail window'),
    );
  }
  const open = agentCommands.openToolCallDetail({ ...fields, sessionId: id, revision: 0 });
  if (current?.id === id) current.chain = open.catch(() => {});
  try {
    await open;
  } catch (error) {
    endToolCallDetailSession(id);
    throw error;
  }
}

/** Sends the call's current state to the open window when it changed since the last send. */
export function syncToolCallDetail(key: string, fields: DetailFields): void {
  const session = current;
  if (!session || session.key !== key) return;
  const print = fingerprint(fields);
  if (print === session.fingerprint) return;
  session.fingerprint = print;
  session.revision += 1;
  const payload: ToolCallDetail = { ...fields, sessionId: session.id, revision: session.revision };
  session.chain = session.chain.then(async () => {
    if (current !== session) return;
    try {
      const taken = await agentCommands.updateToolCallDetail(payload);
      if (!taken || isFinalStatus(payload.status)) endToolCallDetailSession(session.id);
    } catch {
      logWarning('Failed to sync tool call details');
      endToolCallDetailSession(session.id);
    }
  });
}
