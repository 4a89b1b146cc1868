// File and task references that the explorer, task board and task detail windows offer the main
// window's composer, read field by field (another window sent them), and the composers that can
// take one: the open thread's before the room's main one.
import type { FileReference, TaskReference } from '../../../api/message-commands';

const field = (o: Record<string, unknown>, key: string): string | null => {
  const v = o[key];
  return typeof v === 'string' && v.trim() ? v.trim() : null;
};

const objectOf = (payload: unknown): Record<string, unknown> | null =>
  typeof payload === 'object' && payload !== null && !Array.isArray(payload) ? (payload as Record<string, unknown>) : null;

/** A file or directory the explorer selected, and the room it was opened for, if any. */
export interface FileReferenceOffer {
  reference: FileReference;
  roomId: string | null;
}

/** The explorer's selection, or null without a path, a known kind or a workspace. */
export function readFileReference(payload: unknown): FileReferenceOffer | null {
  const o = objectOf(payload);
  if (!o) return null;
  const path = field(o, 'path');
  const kind = field(o, 'kind');
  const workspaceId = field(o, 'workspaceId');
  if (!path || !workspaceId || (kind !== 'file' && kind !== 'directory')) return null;
  const reference: FileReference = { path, kind, workspaceId };
  const workspaceName = field(o, 'workspaceName');
  if (workspaceName) reference.workspaceName = workspaceName;
  const environment = field(o, 'executionEnvironmentId');
  if (environment) reference.executionEnvironmentId = environment;
  const conversation = field(o, 'conversationId');
  if (conversation) reference.conversationId = conversation;
  return { reference, roomId: field(o, 'roomId') };
}

/** The task a task window shows, or null without a slug. */
export function readTaskReference(payload: unknown): TaskReference | null {
  const o = objectOf(payload);
  const slug = o ? field(o, 'slug') : null;
  if (!o || !slug) return null;
  const reference: TaskReference = { slug, title: field(o, 'title') ?? slug };
  const status = field(o, 'status');
  if (status) reference.status = status;
  const sourceType = field(o, 'sourceType');
  if (sourceType === 'wexel' || sourceType === 'tovra') reference.sourceType = sourceType;
  return reference;
}

/** A chat a task window asks the main window to show: a thread, or the room at an event. */
export interface TaskThreadSelection {
  roomId: string;
  threadId: string | null;
  eventId: string | null;
}

export function readTaskThreadSelection(payload: unknown): TaskThreadSelection | null {
  const o = objectOf(payload);
  const roomId = o ? field(o, 'roomId') : null;
  if (!o || !roomId) return null;
  return { roomId, threadId: field(o, 'threadId'), eventId: field(o, 'eventId') };
}

export type OfferedReference = { kind: 'file'; offer: FileReferenceOffer } | { kind: 'task'; reference: TaskReference };

/** A composer that takes references. */
export interface ReferenceTarget {
  readonly roomId: string;
  /** The thread the composer writes in, or null for the room's main timeline. */
  readonly threadRootId: string | null;
  offer: (reference: OfferedReference) => void;
}

const targets: ReferenceTarget[] = [];

export function registerReferenceTarget(target: ReferenceTarget): () => void {
  targets.push(target);
  return () => {
    const at = targets.indexOf(target);
    if (at >= 0) targets.splice(at, 1);
  };
}

/** Hands a reference to the open thread's composer, else to the room's main one. */
export function offerReference(reference: OfferedReference): boolean {
  const target = targets.find((t) => t.threadRootId !== null) ?? targets[0];
  if (!target) return false;
  target.offer(reference);
  return true;
}

/** Whether a file reference belongs in a room with these workspaces. */
export function fileReferenceFits(offer: FileReferenceOffer, roomId: string, workspaceIds: readonly string[]): boolean {
  if (offer.roomId !== null && offer.roomId !== roomId) return false;
  return workspaceIds.includes(offer.reference.workspaceId ?? '');
}

/** The last segment of a path, for a chip's label. */
export function lastPathSegment(path: string): string {
  const parts = path.split('/').filter(Boolean);
  return parts[parts.length - 1] ?? path;
}
