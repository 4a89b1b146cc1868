// The Wexel task detail window's rules apart from React: its payload, the detail, comments and
// conversations read defensively, and how the window shows times and pills.
import { asArray, asObject, optionalText, taskActor, text, timeOf, workspacePayload, type TaskActor, type WorkspacePayload } from '../../shared/tasks/task-common';
import { wexelTaskFields, type Tone, type WexelTaskFields } from '../../shared/tasks/wexel-task-list-model';

export const kCommentPageSize = 20;
export const kLocationSlice = 100;
/** The most conversations a task shows; an answer with more is cut there. */
export const kMaxConversations = 1000;

export interface TaskDetailPayload extends WorkspacePayload {
  initialTaskRef: string | null;
}

export function taskDetailPayload(raw: unknown): TaskDetailPayload | null {
  const base = workspacePayload(raw);
  if (!base) return null;
  const ref = text((raw as Record<string, unknown>).initialTaskRef).trim();
  return { ...base, initialTaskRef: ref || null };
}

export const sameTask = (a: TaskDetailPayload, b: TaskDetailPayload) =>
  a.workspaceId === b.workspaceId &&
  a.bridgeProvider === b.bridgeProvider &&
  a.sourceType === b.sourceType &&
  a.sourceId === b.sourceId &&
  a.initialTaskRef === b.initialTaskRef;

export interface WexelTaskDetail extends WexelTaskFields {
  creator: TaskActor | null;
  createdAt: string;
  startedAt: string;
  dueDate: string;
  completedAt: string;
  description: string;
  externalUrl: string | null;
}

export function wexelTaskDetail(raw: unknown): WexelTaskDetail {
  const o = asObject(raw) ?? {};
  return {
    ...wexelTaskFields(o),
    creator: taskActor(o.creator),
    createdAt: text(o.createdAt),
    startedAt: text(o.startedAt),
    dueDate: text(o.dueDate),
    completedAt: text(o.completedAt),
    description: text(o.description),
    externalUrl: optionalText(o.externalUrl),
  };
}

export interface TaskComment {
  id: string;
  author: TaskActor | null;
  agent: boolean;
  content: string;
  createdAt: string;
}

export interface CommentPage {
  list: TaskComment[];
  total: number | null;
  page: number;
}

export function commentPage(raw: unknown, askedPage: number): CommentPage {
  const o = asObject(raw);
  const list: TaskComment[] = [];
  for (const entry of asArray(o?.list)) {
    // A page holds at most the comments asked for, whatever the answer sends.
    if (list.length === kCommentPageSize) break;
    const c = asObject(entry);
    const id = text(c?.id);
    if (!c || !id) continue;
    list.push({ id, author: taskActor(c.author), agent: c.authorType === 'AGENT', content: text(c.content), createdAt: text(c.createdAt) });
  }
  const total = typeof o?.total === 'number' && Number.isSafeInteger(o.total) && o.total >= 0 ? o.total : null;
  const page = typeof o?.page === 'number' && Number.isSafeInteger(o.page) && o.page >= 1 ? o.page : askedPage;
  return { list, total, page };
}

/** The shown comments with a further page: known ones replaced where they stand, new ones after. */
export function mergeComments(shown: readonly TaskComment[], page: readonly TaskComment[]): TaskComment[] {
  const at = new Map(shown.map((c, i) => [c.id, i]));
  const result = [...shown];
  for (const c of page) {
    const i = at.get(c.id);
    if (i === undefined) {
      at.set(c.id, result.length);
      result.push(c);
    } else {
      result[i] = c;
    }
  }
  return result;
}

export interface Conversation {
  id: string;
  title: string;
  summary: string;
  updatedAt: string;
}

export interface ConversationLocation {
  conversationId: string;
  roomId: string;
  eventId: string;
  threadRootEventId: string | null;
}

const listOf = (raw: unknown): unknown[] => (Array.isArray(raw) ? (raw as unknown[]) : asArray(asObject(raw)?.list ?? asObject(raw)?.links));

export function conversations(raw: unknown): Conversation[] {
  const seen = new Set<string>();
  return listOf(raw).flatMap((entry) => {
    const o = asObject(entry);
    const id = text(o?.id);
    if (!o || !id || seen.has(id) || seen.size === kMaxConversations) return [];
    seen.add(id);
    return [{ id, title: text(o.title).trim(), summary: text(o.summary).trim(), updatedAt: text(o.updatedAt) }];
  });
}

export function locations(raw: unknown): ConversationLocation[] {
  return listOf(raw).flatMap((entry) => {
    const o = asObject(entry);
    const conversationId = text(o?.conversationId);
    const roomId = text(o?.roomId).trim();
    if (!o || !conversationId || !roomId) return [];
    return [{ conversationId, roomId, eventId: text(o.eventId).trim(), threadRootEventId: text(o.threadRootEventId).trim() || null }];
  });
}

/** Identifiers in slices the location service takes at once. */
export function slices<T>(items: readonly T[], size = kLocationSlice): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** The detail's priority colour, by the platform's Chinese words. */
export const detailPriorityTone = (priority: string): Tone => (priority === '高' ? 'destructive' : priority === '中' ? 'warning' : 'muted');

const pad = (n: number) => String(n).padStart(2, '0');

/** A time stamp in local time as "YYYY-MM-DD HH:mm" (or only the date), or null when invalid. */
export function localStamp(stamp: string, withTime: boolean): string | null {
  const ms = timeOf(stamp);
  if (ms === null) return null;
  const d = new Date(ms);
  const date = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return withTime ? `${date} ${pad(d.getHours())}:${pad(d.getMinutes())}` : date;
}
