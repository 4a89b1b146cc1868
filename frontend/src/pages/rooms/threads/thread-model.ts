// Threads as the lists show them: the summary record, its title and unread marks, the stores of
// starred and archived threads with their normalisation, the four list filters and the compact
// age of a list row.
import { relativeTime } from '../../../shared/relative-time';
import type { LatestPreview } from '../../../api/room-types';
import { i18n } from '../../../i18n';

export interface ThreadSummary {
  roomId: string;
  threadRootEventId: string;
  topic?: string | null;
  rootBody?: string | null;
  rootPreview?: LatestPreview | null;
  rootSender?: string | null;
  rootSenderDisplayName?: string | null;
  rootTs?: number | null;
  firstReplySender?: string | null;
  firstReplySenderDisplayName?: string | null;
  firstReplyIsOwn?: boolean;
  firstReplyDingtalkRelayOwnerId?: string | null;
  latestBody?: string | null;
  latestPreview?: LatestPreview | null;
  latestSender?: string | null;
  latestSenderDisplayName?: string | null;
  latestIsOwn?: boolean;
  latestMentionsRoom?: boolean;
  latestSendState?: string | null;
  latestSendStateRetryable?: boolean;
  latestTs?: number | null;
  replyCount?: number;
  unreadCount?: number | null;
  unreadMentionCount?: number;
  unreadMentionKind?: string | null;
  currentUserParticipated?: boolean | null;
  unreadAgentTurnStatus?: string | null;
}

export type { ThreadListAnswer } from '../../../api/contract.generated';

export interface ArchivedRoomThreads {
  roomId: string;
  threadIds: string[];
  archivedDays: number[];
}
export interface ArchivedThreads {
  rooms: ArchivedRoomThreads[];
}

export interface StarredThread {
  roomId: string;
  threadId: string;
  title: string | null;
  starredAt: number;
}
export interface StarredThreads {
  threads: StarredThread[];
}

export type ThreadFilter = 'active' | 'participated' | 'archived' | 'all';
export const kThreadFilters: readonly ThreadFilter[] = ['active', 'participated', 'all', 'archived'];

const kDayMs = 86_400_000;
/** How long an archived thread stays archived, and how far back the active list reaches. */
export const kArchiveDays = 14;
export const kActiveWindowMs = kArchiveDays * kDayMs;
const kMaxArchived = 600;
const kMaxArchivedPerRoom = 200;
/** How many archived threads the archived filter shows at a time. */
export const kArchivedPage = 50;

export const dayNumber = (nowMs: number) => Math.floor(nowMs / kDayMs);

function previewBody(preview: LatestPreview | null | undefined, body: string | null | undefined): string {
  // An event left undecrypted carries the back end's placeholder: shown in the interface's language.
  if (preview?.kind === 'encrypted') return i18n.t('message:unableToDecrypt');
  const text = body?.trim();
  if (text) return text;
  const fromPreview = (preview as { body?: unknown } | null | undefined)?.body;
  return typeof fromPreview === 'string' ? fromPreview.trim() : '';
}

/**
 * The topic, else the root's text; empty when the thread has neither (the caller says "Thread").
 * A removed root reads as `removed` when the caller gives that label, not as its placeholder text.
 */
export function threadTitle(summary: Pick<ThreadSummary, 'topic' | 'rootBody' | 'rootPreview'>, removed?: string): string {
  const topic = summary.topic?.trim();
  if (topic) return topic;
  if (removed && summary.rootPreview?.kind === 'redacted') return removed;
  return previewBody(summary.rootPreview, summary.rootBody);
}

/** The latest reply's text, else the root's. */
export function latestText(summary: ThreadSummary): string {
  return previewBody(summary.latestPreview, summary.latestBody) || previewBody(summary.rootPreview, summary.rootBody);
}

/** Unread replies count for the user in a direct room, or in a thread they took part in. */
export function isUnreadThread(summary: ThreadSummary, isDirect: boolean): boolean {
  return (summary.unreadCount ?? 0) > 0 && (isDirect || summary.currentUserParticipated === true);
}

export function mentionsUser(summary: ThreadSummary): boolean {
  return (summary.unreadMentionCount ?? 0) > 0 || !!summary.unreadMentionKind;
}

/** The time of the latest reply, else of the root. */
export const activityTs = (summary: ThreadSummary) => summary.latestTs ?? summary.rootTs ?? 0;

/** The archive store trimmed, de-duplicated, without expired entries, newest first, bounded. */
export function normaliseArchived(store: ArchivedThreads | null | undefined, today: number): ArchivedThreads {
  const seen = new Set<string>();
  const entries: { roomId: string; threadId: string; day: number }[] = [];
  for (const room of store?.rooms ?? []) {
    const roomId = room.roomId?.trim() ?? '';
    if (!roomId) continue;
    room.threadIds.forEach((raw, i) => {
      const threadId = raw?.trim() ?? '';
      const day = room.archivedDays[i] ?? 0;
      const key = `${roomId}\n${threadId}`;
      if (!threadId || seen.has(key) || day < today - kArchiveDays) return;
      seen.add(key);
      entries.push({ roomId, threadId, day });
    });
  }
  entries.sort((a, b) => b.day - a.day || (a.threadId < b.threadId ? -1 : a.threadId > b.threadId ? 1 : 0));
  const perRoom = new Map<string, number>();
  const rooms = new Map<string, ArchivedRoomThreads>();
  let kept = 0;
  for (const entry of entries) {
    if (kept >= kMaxArchived) break;
    const count = perRoom.get(entry.roomId) ?? 0;
    if (count >= kMaxArchivedPerRoom) continue;
    perRoom.set(entry.roomId, count + 1);
    kept++;
    let room = rooms.get(entry.roomId);
    if (!room) rooms.set(entry.roomId, (room = { roomId: entry.roomId, threadIds: [], archivedDays: [] }));
    room.threadIds.push(entry.threadId);
    room.archivedDays.push(entry.day);
  }
  return { rooms: [...rooms.values()] };
}

/** The store with the thread archived today (`archive`) or no longer archived. */
export function withArchived(
  store: ArchivedThreads | null | undefined, roomId: string, threadId: string, archive: boolean, today: number,
): ArchivedThreads {
  const rooms = (store?.rooms ?? []).map((room) => {
    if (room.roomId !== roomId) return room;
    const keep = room.threadIds.map((id, i) => [id, room.archivedDays[i] ?? 0] as const).filter(([id]) => id !== threadId);
    return { roomId, threadIds: keep.map(([id]) => id), archivedDays: keep.map(([, day]) => day) };
  });
  if (archive) {
    const room = rooms.find((r) => r.roomId === roomId);
    if (room) {
      room.threadIds.push(threadId);
      room.archivedDays.push(today);
    } else {
      rooms.push({ roomId, threadIds: [threadId], archivedDays: [today] });
    }
  }
  return normaliseArchived({ rooms: rooms.filter((r) => r.threadIds.length > 0) }, today);
}

/** The room's archived threads with their day, newest archive first. */
export function archivedOf(store: ArchivedThreads | null | undefined, roomId: string): Map<string, number> {
  const room = store?.rooms.find((r) => r.roomId === roomId);
  return new Map(room ? room.threadIds.map((id, i) => [id, room.archivedDays[i] ?? 0] as const) : []);
}

/**
 * Reads the starred store: trimmed identifiers, no entry without one and no pair twice (the first
 * stands), a blank title as none and a time that is not a number as now.
 */
export function normaliseStarred(data: unknown, nowMs = Date.now()): StarredThreads {
  const raw = (data ?? {}) as { threads?: unknown };
  const seen = new Set<string>();
  const threads: StarredThread[] = [];
  for (const entry of Array.isArray(raw.threads) ? (raw.threads as Record<string, unknown>[]) : []) {
    const roomId = typeof entry?.roomId === 'string' ? entry.roomId.trim() : '';
    const threadId = typeof entry?.threadId === 'string' ? entry.threadId.trim() : '';
    const pair = `${roomId}\n${threadId}`;
    if (!roomId || !threadId || seen.has(pair)) continue;
    seen.add(pair);
    const title = typeof entry.title === 'string' && entry.title.trim() ? entry.title : null;
    const starredAt = typeof entry.starredAt === 'number' && Number.isFinite(entry.starredAt) ? entry.starredAt : nowMs;
    threads.push({ roomId, threadId, title, starredAt });
  }
  return { threads };
}

/** The starred store with the thread added (with its title, now) or removed. */
export function withStarred(
  store: StarredThreads | null | undefined, roomId: string, threadId: string, star: boolean, title: string, nowMs: number,
): StarredThreads {
  const threads = (store?.threads ?? []).filter((s) => !(s.roomId === roomId && s.threadId === threadId));
  if (star) threads.push({ roomId, threadId, title: title || null, starredAt: nowMs });
  return { threads };
}

export const starredOf = (store: StarredThreads | null | undefined, roomId: string) =>
  (store?.threads ?? []).filter((s) => s.roomId === roomId).sort((a, b) => a.starredAt - b.starredAt);

/** Whether a star toggle is allowed: an archived thread is starred only after unarchiving. */
export const canToggleStar = (starred: boolean, archived: boolean) => starred || !archived;
/** Whether an archive toggle is allowed: a starred thread is archived only after unstarring. */
export const canToggleArchive = (starred: boolean, archived: boolean) => archived || !starred;

/** A summary standing in for a starred thread that could not be read: its stored title as text. */
function starredStandIn(star: StarredThread): ThreadSummary {
  return { roomId: star.roomId, threadRootEventId: star.threadId, topic: star.title, rootBody: star.title };
}

/** The "all" list with the room's starred threads merged in, starred first by star time. */
export function mergedThreads(
  all: readonly ThreadSummary[], starred: readonly StarredThread[], extra: ReadonlyMap<string, ThreadSummary>,
): ThreadSummary[] {
  const byId = new Map(all.map((s) => [s.threadRootEventId, s]));
  const starredIds = new Set(starred.map((s) => s.threadId));
  const head = starred.map((s) => byId.get(s.threadId) ?? extra.get(s.threadId) ?? starredStandIn(s));
  return [...head, ...all.filter((s) => !starredIds.has(s.threadRootEventId))];
}

export interface FilterInput {
  filter: ThreadFilter;
  all: readonly ThreadSummary[];
  participated: readonly ThreadSummary[];
  starred: readonly StarredThread[];
  archived: ReadonlyMap<string, number>;
  /** Summaries read for threads in neither list (starred or archived ones). */
  extra: ReadonlyMap<string, ThreadSummary>;
  /** Threads whose latest activity is older than this leave the active list. */
  cutoffMs: number;
  /** How many archived threads the archived filter shows. */
  archivedShown: number;
}

/** The rows of a thread list under one filter. */
export function filterThreads(input: FilterInput): ThreadSummary[] {
  const merged = mergedThreads(input.all, input.starred, input.extra);
  switch (input.filter) {
    case 'all':
      return merged;
    case 'active':
      return merged.filter((s) => !input.archived.has(s.threadRootEventId) && activityTs(s) >= input.cutoffMs);
    case 'participated':
      return mergedThreads(input.participated, [], new Map()).sort(starredFirst(input.starred));
    case 'archived': {
      const known = new Map([...input.all, ...input.participated].map((s) => [s.threadRootEventId, s]));
      return [...input.archived.entries()]
        .sort((a, b) => b[1] - a[1])
        .map(([id]) => known.get(id) ?? input.extra.get(id))
        .filter((s): s is ThreadSummary => s !== undefined)
        .slice(0, input.archivedShown);
    }
  }
}

function starredFirst(starred: readonly StarredThread[]) {
  const rank = new Map(starred.map((s, i) => [s.threadId, i]));
  const of = (s: ThreadSummary) => rank.get(s.threadRootEventId) ?? Number.MAX_SAFE_INTEGER;
  return (a: ThreadSummary, b: ThreadSummary) => of(a) - of(b);
}

/** The identifiers of starred and archived threads that neither list holds, to read as summaries. */
export function missingSummaries(
  all: readonly ThreadSummary[], participated: readonly ThreadSummary[], starred: readonly StarredThread[],
  archived: ReadonlyMap<string, number>,
): string[] {
  const known = new Set([...all, ...participated].map((s) => s.threadRootEventId));
  const wanted = [...starred.map((s) => s.threadId), ...archived.keys()];
  return [...new Set(wanted)].filter((id) => !known.has(id)).sort();
}

/** The age of a list row: "5m", "3h", "2d 4h", "9d". */
export function compactAge(ts: number, nowMs: number): string {
  const minutes = Math.floor(Math.max(0, nowMs - ts) / 60_000);
  if (minutes < 60) return `${Math.max(1, minutes)}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  const days = Math.floor(hours / 24);
  if (hours < 72) return hours % 24 === 0 ? `${days}d` : `${days}d ${hours % 24}h`;
  return `${days}d`;
}

/** Below this age the summary under a root says "Just now". */
export const kJustNowMs = 45_000;

/** The relative time under a thread's root ("5 minutes ago"), or null for "Just now". */
export function summaryAge(ts: number, now: number, language: string): string | null {
  const ms = Math.max(0, now - ts);
  if (ms < kJustNowMs) return null;
  return relativeTime(now - ms, now, language);
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The dashed connector from below the root's avatar towards the summary's, in the coordinates of
 * `frame` (the summary's box): straight down to above the summary's avatar when both sit on one
 * side, else a short corner leaving the root's column towards the summary. Null when there is no
 * room to draw it.
 */
export function connectorPath(root: Box, summary: Box, frame: Box, sameSide: boolean): string | null {
  const x = root.left + root.width / 2 - frame.left;
  const top = root.top + root.height + 4 - frame.top;
  if (sameSide) {
    const bottom = summary.top - 4 - frame.top;
    return bottom > top ? `M ${x} ${top} L ${x} ${bottom}` : null;
  }
  const y = summary.top + summary.height / 2 - frame.top;
  if (y <= top) return null;
  const towards = summary.left + summary.width / 2 - frame.left > x ? 12 : -12;
  return `M ${x} ${top} L ${x} ${y} L ${x + towards} ${y}`;
}
