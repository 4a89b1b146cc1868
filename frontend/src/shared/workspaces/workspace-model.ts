// The rules the room's workspace sections rest on: which bound workspace is which, what a member
// may do with it, and the bridge's answers as the sections show them (trimmed, bounded, checked).
import type {
  BridgeProviderConfig,
  BridgeWorkspaceListDto,
  BridgeWorkspaceSummaryDto,
  ExecutionEnvironmentSettingsDto,
  RoomWorkspace,
  TaskConversationLinksDto,
  TaskStatsDto,
} from '../../api/contract.generated';
import type { TamsiConfig } from '../../data/platforms';
import { normaliseSearch, type PlatformAccess } from '../people/people-model';
import { pinyinOf } from '../people/pinyin';
import { optionalText, type ChatRef } from '../tasks/task-common';
import { recentChat, taskRecord } from '../tasks/task-board-model';

/** At most this many of anything a list from the bridge or the room holds is shown. */
export const kListCap = 200;
/**
 * At most this many workspaces of one bridge listing are read (the binding dialog pages them by
 * 24); a listing cut here is not known to be complete.
 */
export const kListingCap = 5000;
/** The task items whose conversation links are asked for. */
export const kRecentCap = 20;
export const kDialogPageSize = 24;
export const kSearchDelayMs = 300;
export const kMenuSearchThreshold = 5;

export interface BoundWorkspace {
  id: string;
  name: string;
  bridgeProvider: string | null;
  sourceType: string | null;
  sourceId: string | null;
  tunnelId: string | null;
  visibility: string | null;
  uploadMaxBytes: number | null;
}

/** A workspace as the room names it or as a bridge's list gives it. */
export type WorkspaceRecord = RoomWorkspace | BridgeWorkspaceSummaryDto;

const trimmed = (v: string | null | undefined) => optionalText((v ?? '').trim());

/** One workspace record, or null when it has no identifier or name to show. */
export function workspaceOf(w: WorkspaceRecord): BoundWorkspace | null {
  const id = w.id.trim();
  const name = w.name.trim();
  if (!id || !name) return null;
  const max = 'uploadMaxBytes' in w ? w.uploadMaxBytes : null;
  return {
    id,
    name,
    bridgeProvider: 'bridgeProvider' in w ? trimmed(w.bridgeProvider) : null,
    sourceType: trimmed(w.sourceType),
    sourceId: trimmed(w.sourceId),
    tunnelId: trimmed(w.tunnelId),
    visibility: 'visibility' in w ? optionalText(w.visibility) : null,
    uploadMaxBytes: max !== null && Number.isFinite(max) && max > 0 ? max : null,
  };
}

const workspacesOf = (list: readonly WorkspaceRecord[], cap = kListCap): BoundWorkspace[] =>
  list.slice(0, cap).map(workspaceOf).filter((w): w is BoundWorkspace => w !== null);

/** The workspace fields of a room record. */
export interface RoomWorkspaces {
  workspace?: RoomWorkspace | null;
  workspaces?: readonly RoomWorkspace[];
}

/** The room's workspaces: its list, else its single workspace. */
export function roomWorkspaces(room: RoomWorkspaces | null | undefined): BoundWorkspace[] {
  if (!room) return [];
  const list = workspacesOf(room.workspaces ?? []);
  if (list.length > 0) return list;
  const single = room.workspace ? workspaceOf(room.workspace) : null;
  return single ? [single] : [];
}

export const effectiveSourceType = (w: BoundWorkspace): string => w.sourceType ?? (w.tunnelId ? 'tunnel' : 'hosted');

export function effectiveSourceId(w: BoundWorkspace, bridge: string): string {
  return w.sourceId ?? w.tunnelId ?? bridge.replace(/-bridge$/, '');
}

/** Whether two workspaces are the same binding on a bridge. */
export function sameBinding(a: BoundWorkspace, b: BoundWorkspace, bridge: string): boolean {
  return (
    a.id === b.id &&
    a.bridgeProvider === bridge &&
    effectiveSourceType(a) === effectiveSourceType(b) &&
    effectiveSourceId(a, bridge) === effectiveSourceId(b, bridge)
  );
}

/**
 * The room's workspaces with what their bridge's listing says of the same binding (name, tunnel,
 * source and upload limit); a workspace its bridge does not list stays as the room names it.
 */
export function enrichedWorkspaces(bound: readonly BoundWorkspace[], listings: ReadonlyMap<string, readonly BoundWorkspace[]>): BoundWorkspace[] {
  return bound.map((w) => {
    const bridge = w.bridgeProvider;
    const entry = bridge ? listings.get(bridge)?.find((e) => sameBinding(w, e, bridge)) : undefined;
    if (!entry) return w;
    return {
      ...w,
      name: entry.name,
      tunnelId: entry.tunnelId ?? w.tunnelId,
      sourceType: entry.sourceType ?? w.sourceType,
      sourceId: entry.sourceId ?? w.sourceId,
      uploadMaxBytes: entry.uploadMaxBytes ?? w.uploadMaxBytes,
    };
  });
}

const isPlatformType = (t: string | null) => t === 'wexel' || t === 'tovra';
/** A Wexel or Tovra workspace. */
export const isPlatformWorkspace = (w: BoundWorkspace) => isPlatformType(w.sourceType);
export const isOwnBridgeWorkspace = (w: BoundWorkspace) =>
  w.bridgeProvider !== null && (w.sourceType === null || w.sourceType === 'hosted' || w.sourceType === 'tunnel');
export const isExplorable = (w: BoundWorkspace) => w.bridgeProvider !== null && (isOwnBridgeWorkspace(w) || isPlatformWorkspace(w));
export const isTamsiWorkspace = (w: BoundWorkspace) => w.sourceType === 'tamsi';
export const isOtherSource = (w: BoundWorkspace) => w.sourceType !== null && !isOwnBridgeWorkspace(w) && !isPlatformWorkspace(w) && !isTamsiWorkspace(w);

const kLegacyTypes = new Set(['hosted', 'tunnel', 'messenger', 'coding', 'legacy']);
/** The key of the badge naming a workspace's source, or null for the platforms' own. */
export function sourceBadgeKey(sourceType: string | null): 'tamsi' | 'legacy' | 'unknownSource' | null {
  if (isPlatformType(sourceType)) return null;
  if (sourceType === 'tamsi') return 'tamsi';
  if (sourceType === null || kLegacyTypes.has(sourceType)) return 'legacy';
  return 'unknownSource';
}

/** What a room binding request carries to bind (or, with remove, unbind) a workspace. */
/** The binding the room's binding command is given: the workspace with its effective source. */
export function bindingWorkspace(w: BoundWorkspace, bridge: string) {
  return {
    id: w.id,
    name: w.name,
    bridgeProvider: bridge,
    tunnelId: w.tunnelId,
    sourceType: effectiveSourceType(w),
    sourceId: effectiveSourceId(w, bridge),
  };
}

export type ProviderKind = 'coding' | 'wexel' | 'tovra' | 'tamsi';
export interface Provider {
  id: string;
  kind: ProviderKind;
  deprecated: boolean;
}

const idOf = (s: BridgeProviderConfig | null | undefined): string | null => s?.id?.trim() || null;

/** The bridges a room may be bound through, with those no longer offered but still bound. */
export function bindingProviders(config: TamsiConfig | undefined, access: PlatformAccess, bound: readonly BoundWorkspace[]): Provider[] {
  const section = config?.workspaces;
  const out: Provider[] = [];
  const seen = new Set<string>();
  const boundIds = new Set(bound.map((w) => w.bridgeProvider).filter((p): p is string => p !== null));
  const add = (id: string | null, kind: ProviderKind, available: boolean) => {
    if (!id || seen.has(id)) return;
    if (!available && !boundIds.has(id)) return;
    seen.add(id);
    out.push({ id, kind, deprecated: !available });
  };
  if (!section) return out;
  const platforms: [ProviderKind, string | null][] = [
    ['wexel', idOf(section.wexelProvider)],
    ['tovra', idOf(section.tovraProvider)],
    ['tamsi', idOf(section.tamsiProvider)],
  ];
  const platformIds = new Set(platforms.map(([, id]) => id).filter(Boolean));
  const coding = [...(section.bridgeProviders ?? []), section.bridgeProvider]
    .map(idOf)
    .filter((id): id is string => id !== null && !platformIds.has(id));
  for (const id of coding) add(id, 'coding', access.messenger);
  for (const [kind, id] of platforms) add(id, kind, access[kind as 'wexel' | 'tovra' | 'tamsi']);
  return out;
}

export const kindOfType = (t: string): ProviderKind => (t === 'wexel' || t === 'tovra' || t === 'tamsi' ? t : 'coding');

/** The provider the binding dialog starts on. */
export function initialProvider(providers: readonly Provider[], bound: readonly BoundWorkspace[], requestedType: string | null): Provider | null {
  if (requestedType) {
    const wanted = providers.find((p) => p.kind === kindOfType(requestedType));
    if (wanted) return wanted;
  }
  return providers.find((p) => bound.some((w) => w.bridgeProvider === p.id)) ?? providers[0] ?? null;
}

export interface EnvironmentCandidate {
  id: string;
  name: string;
  online: boolean;
}
export interface EnvironmentSettings {
  canSelect: boolean;
  selectedEnvironmentId: string | null;
  candidates: EnvironmentCandidate[];
}

export function environmentSettings(answer: ExecutionEnvironmentSettingsDto): EnvironmentSettings {
  const seen = new Set<string>();
  const candidates: EnvironmentCandidate[] = [];
  for (const c of answer.candidates.slice(0, kListCap)) {
    const id = c.id.trim();
    if (!id || seen.has(id)) continue;
    seen.add(id);
    candidates.push({ id, name: c.name.trim() || id, online: c.online });
  }
  return { canSelect: answer.canSelect, selectedEnvironmentId: trimmed(answer.selectedEnvironmentId), candidates };
}

/** Whether the environment section shows at all. */
export const showsEnvironments = (s: EnvironmentSettings) =>
  s.canSelect && (s.selectedEnvironmentId !== null || s.candidates.some((c) => c.online));

/** Whether an environment's name, full pinyin or pinyin initials contain the query. */
export function environmentMatches(name: string, query: string): boolean {
  const q = normaliseSearch(query);
  if (q === '') return true;
  const pinyin = pinyinOf(name);
  return [name, pinyin?.full ?? '', pinyin?.initials ?? ''].some((key) => normaliseSearch(key).includes(q));
}

/** The selected environment when it is an online candidate; undefined when the default is selected. */
export function selectedEnvironment(s: EnvironmentSettings): EnvironmentCandidate | null | undefined {
  if (s.selectedEnvironmentId === null) return undefined;
  return s.candidates.find((c) => c.id === s.selectedEnvironmentId && c.online) ?? null;
}

export interface RecentTask {
  slug: string;
  title: string;
  status: string;
  taskItemId: string | null;
  latestChat: ChatRef | null;
}
export interface TaskStats {
  total: number;
  byStatus: Record<string, number>;
  recent: RecentTask[];
  workspaceUrl: string | null;
}

const count = (v: number) => (Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

export function taskStats(answer: TaskStatsDto): TaskStats {
  const byStatus: Record<string, number> = {};
  for (const [status, n] of Object.entries(answer.byStatus)) byStatus[status] = count(n);
  const recent: RecentTask[] = [];
  for (const r of answer.recentActiveTasks.slice(0, kListCap)) {
    const task = taskRecord(r);
    if (!task) continue;
    recent.push({
      slug: task.slug,
      title: task.title || task.slug,
      status: task.status,
      taskItemId: optionalText((r.taskItemId ?? '').trim()),
      latestChat: recentChat(task),
    });
  }
  const url = (answer.workspaceUrl ?? '').trim();
  return { total: count(answer.total), byStatus, recent, workspaceUrl: /^https?:\/\//i.test(url) ? url : null };
}

/** The statuses the grid always shows, in order. */
export const knownGridStatuses = (w: BoundWorkspace): string[] =>
  isPlatformWorkspace(w) ? ['backlog', 'review', 'in_progress', 'completed'] : ['backlog', 'planned', 'in_progress', 'completed'];


const kPhases: Record<string, string> = { backlog: 'BACKLOG', in_progress: 'IN_PROGRESS', review: 'REVIEW', completed: 'COMPLETED' };
export const phaseOf = (status: string | null): string | null => (status ? (kPhases[status] ?? null) : null);

/** The first usable conversation link of each task item, from the batch answer. */
export function conversationLinks(answer: readonly TaskConversationLinksDto[]): Map<string, { title: string; chat: ChatRef }> {
  const out = new Map<string, { title: string; chat: ChatRef }>();
  for (const entry of answer.slice(0, kListCap)) {
    const itemId = entry.taskItemId.trim();
    if (!itemId || out.has(itemId)) continue;
    for (const conv of entry.conversations.slice(0, kListCap)) {
      const loc = conv.location;
      const roomId = loc.roomId.trim();
      if (!roomId) continue;
      const thread = (loc.threadRootEventId ?? '').trim();
      const chat: ChatRef = thread ? { kind: 'thread', roomId, threadId: thread } : { kind: 'room', roomId, eventId: loc.eventId.trim() || null };
      out.set(itemId, { title: (conv.title ?? '').trim(), chat });
      break;
    }
  }
  return out;
}

export interface WorkspaceListing {
  workspaces: BoundWorkspace[];
  /** Whether every workspace of the answer was read. */
  complete: boolean;
  total: number | null;
  browserOrigin: string | null;
}

export function workspaceListing(answer: BridgeWorkspaceListDto): WorkspaceListing {
  const total = answer.total;
  return {
    workspaces: workspacesOf(answer.workspaces, kListingCap),
    complete: answer.workspaces.length <= kListingCap,
    total: total !== undefined && Number.isFinite(total) && total >= 0 ? Math.floor(total) : null,
    browserOrigin: trimmed(answer.browserOrigin),
  };
}

/** A page number pulled into 1..pages. */
export const clampPage = (page: number, pages: number) => Math.min(Math.max(1, page), Math.max(1, pages));
