// What the task windows share: the workspace payload and the scope every task call carries, chat
// references and the way back into the main window, reading untrusted task fields, times, the
// Markdown body with its links, and the task actor's avatar.
import { Bot } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import type { TaskMatrixEventDto } from '../../api/contract.generated';
import { emitAppEvent, matrixApi, type WindowWorkspace } from '../../api/matrix-api';
import { ReferenceEvents } from '../reference-events';
import { openExternalUrl } from '../../bootstrap/external';
import { avatarColour, initial } from '../helpers';
import { MarkdownHtml, type MarkdownWorkspaceLinks } from '../../ui/rich-text/markdown-html';
import { relativeTime } from '../relative-time';
import './task-windows.css';

export type Json = Record<string, unknown>;

export const asObject = (v: unknown): Json | null =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : null;
/** A text field of an untrusted record; anything but a string reads as empty. */
export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const optionalText = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
export const asArray = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export interface WorkspacePayload {
  workspaceId: string;
  workspaceName: string;
  bridgeProvider: string;
  roomId: string | null;
  sourceType: string | null;
  sourceId: string | null;
  tunnelId: string | null;
}

/** The workspace part of a task window's payload, or null when it names no workspace. */
export function workspacePayload(raw: unknown): WorkspacePayload | null {
  const o = asObject(raw);
  if (!o) return null;
  const workspaceId = text(o.workspaceId);
  const workspaceName = text(o.workspaceName);
  const bridgeProvider = text(o.bridgeProvider);
  if (!workspaceId || !workspaceName || !bridgeProvider) return null;
  return {
    workspaceId,
    workspaceName,
    bridgeProvider,
    roomId: optionalText(o.roomId),
    sourceType: optionalText(o.sourceType),
    sourceId: optionalText(o.sourceId),
    tunnelId: optionalText(o.tunnelId),
  };
}

export interface RequestScope {
  roomId?: string | null;
  sourceType?: string | null;
  sourceId?: string | null;
  tunnelId?: string | null;
}

/** The room and source of every task call: all four when any is set, else none. */
export function requestScope(p: WorkspacePayload): RequestScope {
  if (p.roomId === null && p.sourceType === null && p.sourceId === null && p.tunnelId === null) return {};
  return { roomId: p.roomId, sourceType: p.sourceType, sourceId: p.sourceId, tunnelId: p.tunnelId };
}

/** The workspace of a payload as the window openers take it (the room goes with the options). */
export function workspaceRequest(p: WorkspacePayload): WindowWorkspace {
  return {
    id: p.workspaceId, name: p.workspaceName, bridgeProvider: p.bridgeProvider,
    sourceType: p.sourceType, sourceId: p.sourceId, tunnelId: p.tunnelId,
  };
}

export type ChatRef =
  | { kind: 'room'; roomId: string; eventId: string | null }
  | { kind: 'thread'; roomId: string; threadId: string };

export const chatKey = (ref: ChatRef) =>
  ref.kind === 'room' ? `room:${ref.roomId}` : `thread:${ref.roomId}\0${ref.threadId}`;

/** The chat a task's Matrix event names: its thread when it has one, else the room at the event. */
export function chatOfEvent(event: TaskMatrixEventDto): ChatRef | null {
  const roomId = event.roomId.trim();
  if (!roomId) return null;
  const thread = (event.threadRootEventId ?? '').trim();
  if (thread) return { kind: 'thread', roomId, threadId: thread };
  return { kind: 'room', roomId, eventId: event.eventId.trim() || null };
}

/** A thread reference written as room identifier, "/", thread root identifier. */
export function chatOfThreadRef(ref: string): ChatRef | null {
  const slash = ref.indexOf('/');
  if (slash < 0) return null;
  const roomId = ref.slice(0, slash).trim();
  const threadId = ref.slice(slash + 1).trim();
  return roomId && threadId ? { kind: 'thread', roomId, threadId } : null;
}

export const kTaskThreadSelected = ReferenceEvents.TaskThreadSelected;
export const kTaskReferenceSelected = ReferenceEvents.TaskReferenceSelected;

/** Shows the chat in the main window: announces it there, then brings that window forward. */
export async function openChat(ref: ChatRef): Promise<void> {
  const payload =
    ref.kind === 'thread'
      ? { roomId: ref.roomId, threadId: ref.threadId }
      : ref.eventId
        ? { roomId: ref.roomId, eventId: ref.eventId }
        : { roomId: ref.roomId };
  try {
    await emitAppEvent(kTaskThreadSelected, payload);
    await matrixApi.focusMainWindow();
  } catch (error) {
    void matrixApi.logFrontend('warn', `opening a task's chat failed: ${String(error)}`).catch(() => {});
  }
}

export interface TaskReference {
  slug: string;
  title: string;
  status: string;
  sourceType?: string;
}

/** Tells the main window's composer which task this window shows, once per change. */
export function useAnnounceTask(reference: TaskReference | null) {
  const key = reference ? JSON.stringify(reference) : null;
  useEffect(() => {
    if (key === null) return;
    emitAppEvent(kTaskReferenceSelected, JSON.parse(key)).catch(() => {});
  }, [key]);
}

/** Milliseconds of a time stamp, or null when it does not parse. */
export function timeOf(stamp: unknown): number | null {
  if (typeof stamp !== 'string' || !stamp.trim()) return null;
  const ms = Date.parse(stamp);
  return Number.isFinite(ms) ? ms : null;
}

export function relativeOf(stamp: unknown, language: string, now = Date.now()): string | null {
  const ms = timeOf(stamp);
  return ms === null ? null : relativeTime(ms, now, language);
}

/** An http(s) address without credentials, or null. */
export function webUrl(raw: unknown): URL | null {
  if (typeof raw !== 'string') return null;
  try {
    const url = new URL(raw.trim());
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password) return null;
    return url;
  } catch {
    return null;
  }
}

/** Opens a web address in the system browser; anything that is not http(s) stays closed. */
export function openWebUrl(raw: unknown): void {
  const url = webUrl(raw);
  if (url) openExternalUrl(url.href).catch(() => {});
}

/**
 * A workspace path a document links to (a relative reference or a file: address), or null for
 * anything else, including paths that climb out with "..".
 */
export function workspacePathOf(href: string): string | null {
  const trimmed = href.trim();
  if (!trimmed || trimmed.startsWith('#')) return null;
  let path: string;
  if (/^file:/i.test(trimmed)) {
    try {
      path = decodeURIComponent(new URL(trimmed).pathname);
    } catch {
      return null;
    }
  } else if (/^[a-z][a-z0-9+.-]*:/i.test(trimmed)) {
    return null;
  } else {
    try {
      path = decodeURIComponent(trimmed.split(/[?#]/)[0]);
    } catch {
      return null;
    }
  }
  path = path.trim();
  // A path that climbs out of the workspace or hides control characters is no workspace path.
  // eslint-disable-next-line no-control-regex
  if (!path || /[\u0000-\u001f\u007f]/.test(path) || path.split(/[\\/]/).includes('..')) return null;
  return path;
}

export interface MarkdownProps {
  source: string;
  /** Called for a link to a workspace path; without it such links do nothing. */
  onWorkspacePath?: (path: string) => void;
  className?: string;
}

/**
 * Markdown from the task service, sanitised; web links open in the system browser, workspace
 * paths go to `onWorkspacePath`, and every other link stays inert.
 */
export function TaskMarkdown({ source, onWorkspacePath, className }: MarkdownProps) {
  const links = useMemo<MarkdownWorkspaceLinks | undefined>(() => onWorkspacePath && {
    resolves: (href) => workspacePathOf(href) !== null,
    open: (href) => {
      const path = workspacePathOf(href);
      if (path !== null) onWorkspacePath(path);
    },
  }, [onWorkspacePath]);
  return <MarkdownHtml source={source} className={`task-markdown ${className ?? ''}`} fileUrls workspaceLinks={links} />;
}

export interface TaskActor {
  id: string;
  name: string;
  /** The actor's picture: an https address of the platform, or null. */
  avatarUrl: string | null;
  avatarColor: string;
}

/** A picture address the page may show: https only (the page's image policy allows no other). */
function pictureUrl(raw: unknown): string | null {
  if (typeof raw !== 'string') return null;
  try {
    const url = new URL(raw.trim());
    return url.protocol === 'https:' && !url.username && !url.password ? url.href : null;
  } catch {
    return null;
  }
}

export function taskActor(raw: unknown): TaskActor | null {
  const o = asObject(raw);
  if (!o) return null;
  const name = text(o.name).trim();
  if (!name) return null;
  return { id: text(o.id), name, avatarUrl: pictureUrl(o.avatarUrl), avatarColor: text(o.avatarColor) };
}

// A colour the platform names for an agent: a hex value only, nothing that could reach past the
// style property.
const kHexColour = /^#[0-9a-f]{3,8}$/i;

/**
 * A task actor's avatar: the actor's picture; without one (or while it cannot be shown) the
 * initial on the actor's avatar colour, or for an agent a bot badge on the colour the platform
 * gives it.
 */
export function TaskActorAvatar({ actor, agent = false, size = 20 }: { actor: TaskActor | null; agent?: boolean; size?: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!actor) return null;
  const style = { width: size, height: size, fontSize: Math.round(size * 0.5) };
  const picture = actor.avatarUrl !== null && actor.avatarUrl !== failed ? actor.avatarUrl : null;
  const image = picture === null ? null : (
    <img className="task-avatar__image" src={picture} alt="" draggable={false} referrerPolicy="no-referrer" onError={() => setFailed(picture)} />
  );
  if (agent) {
    const background = picture === null && kHexColour.test(actor.avatarColor) ? actor.avatarColor : undefined;
    return (
      <span className={`task-avatar${picture === null ? ' task-avatar--agent' : ''}`} style={{ ...style, background }} aria-hidden="true" data-avatar={picture === null ? 'agent' : 'image'}>
        {image ?? <Bot size={Math.round(size * 0.6)} />}
      </span>
    );
  }
  return (
    <span className={`task-avatar ${avatarColour(actor.id || actor.name)}`} style={style} aria-hidden="true" data-avatar={picture === null ? 'initial' : 'image'}>
      {image ?? initial(actor.name)}
    </span>
  );
}
