// The Wexel task list window's rules apart from React: its payload, the page answer read
// defensively, paging, pills and the address of the platform's own task list.
import { kDefaultTovraSite, kDefaultWexelSite } from '../../main/defaults';
import {
  asArray,
  asObject,
  optionalText,
  taskActor,
  text,
  webUrl,
  workspacePayload,
  type TaskActor,
  type WorkspacePayload,
} from './task-common';

export const kPhases = ['BACKLOG', 'IN_PROGRESS', 'REVIEW', 'COMPLETED'] as const;
export type Phase = (typeof kPhases)[number];
export type PhaseFilter = 'ALL' | Phase;
export const kListPageSize = 20;
export const kSearchDelayMs = 280;

/** The web applications of the two task platforms. */
export const kWexelWebOrigin = kDefaultWexelSite;
export const kTovraWebOrigin = kDefaultTovraSite;

export function normalizePhase(raw: unknown): Phase | null {
  if (typeof raw !== 'string') return null;
  const phase = raw.trim().toUpperCase();
  return (kPhases as readonly string[]).includes(phase) ? (phase as Phase) : null;
}

export interface TaskListPayload extends WorkspacePayload {
  initialPhase: Phase | null;
  workspaceUrl: string | null;
}

export function taskListPayload(raw: unknown): TaskListPayload | null {
  const base = workspacePayload(raw);
  if (!base) return null;
  const o = raw as Record<string, unknown>;
  return { ...base, initialPhase: normalizePhase(o.initialPhase), workspaceUrl: optionalText(o.workspaceUrl) };
}

/** What the task list and the task detail read alike of a platform task. */
export interface WexelTaskFields {
  id: string;
  taskId: string;
  title: string;
  status: string;
  statusKind: string;
  priority: string;
  assignedUser: TaskActor | null;
  assignedBot: TaskActor | null;
}

export function wexelTaskFields(o: Record<string, unknown>): WexelTaskFields {
  const taskId = text(o.taskId).trim();
  return {
    id: text(o.id),
    taskId,
    title: text(o.title),
    status: text(o.status),
    statusKind: text(o.statusKind),
    priority: text(o.priority).trim(),
    assignedUser: taskActor(o.assignedUser),
    assignedBot: taskActor(o.assignedBot),
  };
}

export interface WexelTaskItem extends WexelTaskFields {
  updatedAt: string;
}

export interface WexelTaskPage {
  list: WexelTaskItem[];
  total: number;
  page: number;
  pageSize: number;
}

const count = (v: unknown, fallback: number) =>
  typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : fallback;

/**
 * One page of tasks, every item as the platform sent it; entries that are not objects are skipped,
 * and no more than a page's worth is kept of an answer that sends more.
 */
export function wexelTaskPage(raw: unknown): WexelTaskPage {
  const o = asObject(raw);
  const list: WexelTaskItem[] = [];
  for (const entry of asArray(o?.list)) {
    if (list.length === kListPageSize) break;
    const item = asObject(entry);
    if (!item) continue;
    list.push({ ...wexelTaskFields(item), updatedAt: text(item.updatedAt) });
  }
  return { list, total: count(o?.total, list.length), page: Math.max(1, count(o?.page, 1)), pageSize: count(o?.pageSize, 0) || kListPageSize };
}

/** Row keys: an item's `id`, made distinct for an identifier the page repeats (or leaves empty). */
export function rowKeys(list: readonly WexelTaskItem[]): string[] {
  const used = new Set<string>();
  return list.map(({ id }) => {
    let key = id;
    for (let n = 1; used.has(key); n++) key = `${id}\u0000${n}`;
    used.add(key);
    return key;
  });
}

export const pageCount = (total: number, pageSize = kListPageSize) => Math.max(1, Math.ceil(total / pageSize));

/** The page buttons: every page up to 7, else the first, the last and the current with neighbours. */
export function pageButtons(page: number, pages: number): (number | 'gap')[] {
  if (pages <= 7) return Array.from({ length: pages }, (_, i) => i + 1);
  const shown = [...new Set([1, page - 1, page, page + 1, pages])].filter((p) => p >= 1 && p <= pages).sort((a, b) => a - b);
  const result: (number | 'gap')[] = [];
  shown.forEach((p, i) => {
    if (i > 0 && p - shown[i - 1] > 1) result.push('gap');
    result.push(p);
  });
  return result;
}

export function pageRange(page: number, total: number): { start: number; end: number } {
  if (total === 0) return { start: 0, end: 0 };
  return { start: (page - 1) * kListPageSize + 1, end: Math.min(page * kListPageSize, total) };
}

export type Tone = 'success' | 'primary' | 'warning' | 'destructive' | 'muted';

export const statusTone = (kind: string): Tone =>
  kind === 'completed' ? 'success' : kind === 'in_progress' ? 'primary' : kind === 'review' ? 'warning' : 'muted';

/** The priority levels the platform writes, in Chinese or as English words of any case. */
export type PriorityLevel = 'urgent' | 'high' | 'medium' | 'low';
const kPriorityLevels: Record<string, PriorityLevel> = {
  紧急: 'urgent', 高: 'high', 中: 'medium', 低: 'low', urgent: 'urgent', high: 'high', medium: 'medium', low: 'low',
};
export const priorityLevel = (priority: string): PriorityLevel | null => {
  const key = priority.trim().toLowerCase();
  return Object.hasOwn(kPriorityLevels, key) ? kPriorityLevels[key] : null;
};

/** The list's priority colour, by the platform's Chinese words. */
export const listPriorityTone = (priority: string): Tone =>
  priority === '高' || priority === '紧急' ? 'destructive' : priority === '中' ? 'warning' : 'muted';

const kUuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const isTaskPath = (path: string) => {
  const m = /^\/tasks\/([^/]+)$/.exec(path);
  return m !== null && kUuid.test(m[1]);
};

/** The address of the platform's own task list of the workspace, or of a task page it names. */
export function platformTaskListUrl(p: TaskListPayload): string {
  const tovra = p.sourceType === 'tovra' || p.bridgeProvider.startsWith('tovra');
  const origin = tovra ? kTovraWebOrigin : kWexelWebOrigin;
  const workspacePath = `/workspaces/${encodeURIComponent(p.workspaceId)}`;
  const isWorkspacePath = (path: string) => path === workspacePath;
  let url = new URL(`${origin}${workspacePath}?type=task&category=__all__`);
  const given = webUrl(p.workspaceUrl);
  if (given && (isWorkspacePath(given.pathname) || isTaskPath(given.pathname))) {
    const accepted = tovra ? given.protocol === 'https:' : given.origin === new URL(kWexelWebOrigin).origin;
    if (accepted) url = given;
  }
  url.searchParams.set('utm_source', 'tovra-app');
  url.searchParams.set('utm_medium', 'app');
  url.searchParams.set('utm_campaign', 'promotion');
  if (isWorkspacePath(url.pathname)) {
    if (!url.searchParams.has('type')) url.searchParams.set('type', 'task');
    if (!url.searchParams.has('category')) url.searchParams.set('category', '__all__');
  }
  return url.href;
}
