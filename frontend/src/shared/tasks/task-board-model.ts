// The task board's rules apart from React: its payload, the task records of the bridge's
// answers, the filters, paging, chat references and documents.
import type { TaskDetailDto, TaskListResponseDto, TaskMatrixEventDto, TaskSummaryDto } from '../../api/contract.generated';
import {
  chatKey,
  chatOfEvent,
  chatOfThreadRef,
  optionalText,
  workspacePayload,
  type ChatRef,
  type WorkspacePayload,
} from './task-common';

export const kStatuses = ['backlog', 'planned', 'in_progress', 'completed'] as const;
export type TaskStatus = (typeof kStatuses)[number];
export const kActiveStatuses: readonly TaskStatus[] = ['backlog', 'planned', 'in_progress'];
export const kBoardColumns = kActiveStatuses;
export type TaskFilter = 'active' | 'all' | TaskStatus;
export const kFilters: readonly TaskFilter[] = ['active', 'all', ...kStatuses];
export const kPageSize = 20;

export const isStatus = (v: unknown): v is TaskStatus => (kStatuses as readonly unknown[]).includes(v);

export interface TaskBoardPayload extends WorkspacePayload {
  initialTaskSlug: string | null;
  initialStatus: string | null;
  initialView: 'list' | 'board';
}

export function taskBoardPayload(raw: unknown): TaskBoardPayload | null {
  const base = workspacePayload(raw);
  if (!base) return null;
  const o = raw as Record<string, unknown>;
  return {
    ...base,
    initialTaskSlug: optionalText(o.initialTaskSlug),
    initialStatus: optionalText(o.initialStatus),
    initialView: o.initialView === 'board' ? 'board' : 'list',
  };
}

/** The filter to start with: the asked status when the board knows it, else the active tasks. */
export const initialFilter = (p: TaskBoardPayload): TaskFilter => (isStatus(p.initialStatus) ? p.initialStatus : 'active');

/** A payload that filters by status opens the list, whatever view it asks for. */
export const initialView = (p: TaskBoardPayload): 'list' | 'board' => (p.initialStatus !== null ? 'list' : p.initialView);

export interface TaskEvent {
  roomId: string;
  eventId: string;
  threadRootEventId: string | null;
}

export interface TaskRecord {
  slug: string;
  title: string;
  status: string;
  assignee: string;
  author: string;
  createdAt: string;
  updatedAt: string;
  matrixEvents: readonly TaskMatrixEventDto[];
  threads: readonly string[];
}

/** A task of an answer, or null when it has no slug to key it by. */
export function taskRecord(task: TaskSummaryDto): TaskRecord | null {
  if (!task.slug) return null;
  return {
    slug: task.slug,
    title: task.title,
    status: task.status,
    assignee: task.assignee ?? '',
    author: task.author,
    createdAt: task.createdAt,
    updatedAt: task.updatedAt,
    matrixEvents: task.matrixEvents,
    threads: task.threads,
  };
}

/** Newest first by the update stamp's text. */
export const byUpdatedDesc = (a: TaskRecord, b: TaskRecord) =>
  a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0;

export interface TaskPage {
  tasks: TaskRecord[];
  nextCursor: string | null;
}

/** One page of the list answer: its tasks (one per slug, newest first) and the next cursor. */
export function taskPage(answer: TaskListResponseDto): TaskPage {
  const bySlug = new Map<string, TaskRecord>();
  for (const item of answer.tasks) {
    const task = taskRecord(item);
    if (task) bySlug.set(task.slug, task);
  }
  const cursor = optionalText(answer.nextCursor);
  return { tasks: [...bySlug.values()].sort(byUpdatedDesc), nextCursor: answer.hasMore ? cursor : null };
}

/** The page after the shown tasks merged in: a task of the page replaces the shown one. */
export function mergePage(shown: readonly TaskRecord[], page: readonly TaskRecord[]): TaskRecord[] {
  const bySlug = new Map(shown.map((t) => [t.slug, t]));
  for (const task of page) bySlug.set(task.slug, task);
  return [...bySlug.values()].sort(byUpdatedDesc);
}

export interface ListFilters {
  query?: string;
  status?: string[];
  limit: number;
  cursor?: string;
}

export function listFilters(filter: TaskFilter, search: string, cursor: string | null): ListFilters {
  const filters: ListFilters = { limit: kPageSize };
  const query = search.trim();
  if (query) filters.query = query;
  if (filter === 'active') filters.status = [...kActiveStatuses];
  else if (filter !== 'all') filters.status = [filter];
  if (cursor !== null) filters.cursor = cursor;
  return filters;
}

/** The chat the list shows for a task: its last Matrix event, else its last readable thread. */
export function recentChat(task: TaskRecord): ChatRef | null {
  if (task.matrixEvents.length > 0) {
    const ref = chatOfEvent(task.matrixEvents[task.matrixEvents.length - 1]);
    if (ref) return ref;
  }
  for (let i = task.threads.length - 1; i >= 0; i--) {
    const ref = chatOfThreadRef(task.threads[i]);
    if (ref) return ref;
  }
  return null;
}

/**
 * Every chat a task links to, in order, one per key; a later room reference replaces an earlier
 * one of the same room where it stood.
 */
export function linkedChats(task: TaskRecord): ChatRef[] {
  const refs: ChatRef[] = [];
  const at = new Map<string, number>();
  const add = (ref: ChatRef | null) => {
    if (!ref) return;
    const key = chatKey(ref);
    const index = at.get(key);
    if (index === undefined) {
      at.set(key, refs.length);
      refs.push(ref);
    } else if (ref.kind === 'room') {
      refs[index] = ref;
    }
  };
  task.matrixEvents.forEach((e) => add(chatOfEvent(e)));
  task.threads.forEach((t) => add(chatOfThreadRef(t)));
  return refs;
}

export interface ChatLabel {
  roomTitle: string | null;
  threadTitle: string | null;
  status: 'loading' | 'resolved' | 'failed';
}

export function shortRoomId(roomId: string): string {
  const chars = [...roomId];
  return chars.length <= 18 ? roomId : `${chars.slice(0, 9).join('')}...${chars.slice(-6).join('')}`;
}

export function chatLabelText(ref: ChatRef, label: ChatLabel | undefined, threadWord: string): string {
  const room = label?.roomTitle || shortRoomId(ref.roomId);
  if (ref.kind === 'room') return room;
  return `${room} / ${label?.threadTitle || threadWord}`;
}

/** A Matrix user identifier shortened to its part before the first ":"; "-" for none. */
export function assigneeText(assignee: string): string {
  if (!assignee.trim()) return '-';
  return /^@[^:]+:[^:]+/.test(assignee) ? assignee.slice(0, assignee.indexOf(':')) : assignee;
}

export const kDocNames = ['requirement', 'notes', 'plan', 'result'] as const;
export type DocName = (typeof kDocNames)[number];
export type TaskDoc = { name: DocName; text: string } | { name: DocName; error: string };

/** The documents of a detail answer in their fixed order: readable texts and unreadable ones. */
export function taskDocs(docs: TaskDetailDto['docs']): TaskDoc[] {
  const result: TaskDoc[] = [];
  for (const name of kDocNames) {
    const hasOwn = (key: string) => Object.prototype.hasOwnProperty.call(docs, key) && docs[key] != null;
    const key = hasOwn(name) ? name : hasOwn(`${name}.md`) ? `${name}.md` : null;
    if (key === null) continue;
    const value = docs[key];
    if (typeof value === 'string') {
      if (value.trim()) result.push({ name, text: value });
    } else if (value !== null) {
      result.push({ name, error: value.error });
    }
  }
  return result;
}

/** The document chosen first: the one that matches the task's status, else the first. */
export function defaultDoc(status: string, docs: readonly TaskDoc[]): DocName | null {
  const wanted: DocName | null =
    status === 'backlog' ? 'requirement' : status === 'planned' || status === 'in_progress' ? 'plan' : status === 'completed' ? 'result' : null;
  if (wanted && docs.some((d) => d.name === wanted)) return wanted;
  return docs[0]?.name ?? null;
}

export interface TaskDetail {
  task: TaskRecord | null;
  docs: TaskDoc[];
}

export function taskDetail(answer: TaskDetailDto): TaskDetail {
  return { task: taskRecord(answer.task), docs: taskDocs(answer.docs) };
}

export interface BoardColumn {
  status: string;
  tasks: TaskRecord[];
}

/** The board's three columns, the active statuses, each with the tasks of its status. */
export function boardColumns(tasks: readonly TaskRecord[]): BoardColumn[] {
  return kBoardColumns.map((status) => ({ status, tasks: tasks.filter((task) => task.status === status) }));
}
