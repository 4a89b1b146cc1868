// The group chat of a platform workspace: found in the room list or created bound to the
// workspace, then the workspace's assistants connected and its people invited in the background.
// Also the background run that gives recently visited workspaces their chats.
import { errorLogText, hasErrorCode } from '../../api/command-errors';
import type { BridgeWorkspaceSummaryDto, CreateGroupRoomRequestInput, WorkspaceAliasPolicy } from '../../api/contract.generated';
import type { CommandResult } from '../../api/matrix-api';
import { asArray, asObject, text } from '../tasks/task-common';

export const kResultReuseMs = 300_000;
export const kRecentVisitMs = 604_800_000;
export const kMaxPerRun = 50;
const kLog = '[workspace-group-init]';

export class WorkspaceGroupInitAbortedError extends Error {
  override name = 'WorkspaceGroupInitAbortedError';
  constructor() {
    super('workspace group init aborted: the signed-in session or organization changed');
  }
}
export class WorkspaceGroupInitUnavailableError extends Error {
  override name = 'WorkspaceGroupInitUnavailableError';
  constructor() {
    super('workspace group init skipped: the room list could not be refreshed');
  }
}

export interface PlatformWorkspace {
  id: string;
  name: string;
  sourceType: string | null;
  sourceId: string | null;
  lastVisitedAt: string | null;
}

/** A workspace of the bridge's list, or null when it has no identifier. */
export function platformWorkspaceOf(w: BridgeWorkspaceSummaryDto): PlatformWorkspace | null {
  const id = w.id.trim();
  if (!id) return null;
  const opt = (v: string | null) => (v ?? '').trim() || null;
  return { id, name: w.name.trim() || id, sourceType: opt(w.sourceType), sourceId: opt(w.sourceId), lastVisitedAt: opt(w.lastVisitedAt) };
}

/** The host a homeserver address names ("https://matrix.example.org" gives "matrix.example.org"). */
export function homeserverHost(homeserver: string | null | undefined): string {
  const value = (homeserver ?? '').trim();
  try {
    return new URL(value.includes('://') ? value : `https://${value}`).host;
  } catch {
    return value;
  }
}

/** What the flow asks of the back end; the page passes the real commands, tests their doubles. */
export interface GroupChatDeps {
  listRooms: () => Promise<unknown>;
  createGroupRoom: (request: CreateGroupRoomRequestInput) => Promise<string>;
  ensureAssistants: (provider: string, workspaceId: string) => Promise<unknown>;
  inviteRoomUsers: (roomId: string, userIds: string[]) => Promise<unknown>;
  provisionMembers: (provider: string, workspaceId: string) => Promise<CommandResult<'bridge_workspace_members_provision'>>;
  log: (level: 'debug' | 'info' | 'warn', message: string) => void;
  now: () => number;
}

export interface GroupChatRequest {
  providerId: string;
  sourceType: string;
  workspace: PlatformWorkspace;
  rooms: readonly unknown[];
  currentUserId: string | null;
  homeserver: string;
  inviteHumanMembers: boolean;
  aliasPolicy?: WorkspaceAliasPolicy;
  isSessionCurrent: () => boolean;
  onError?: (error: unknown) => void;
}

export interface GroupChatResult {
  roomId: string;
  created: boolean;
}

/** Whether a room is bound to the workspace through the provider or of the source type. */
export function roomBelongsTo(room: unknown, workspaceId: string, providerId: string, sourceType: string): boolean {
  const o = asObject(room);
  const list = asArray(o?.workspaces);
  const all = list.length > 0 ? list : [o?.workspace];
  return all.some((w) => {
    const ws = asObject(w);
    return text(ws?.id).trim() === workspaceId && (text(ws?.bridgeProvider).trim() === providerId || text(ws?.sourceType).trim() === sourceType);
  });
}

function findRoom(rooms: readonly unknown[], r: GroupChatRequest): string | null {
  for (const room of rooms) {
    if (roomBelongsTo(room, r.workspace.id, r.providerId, r.sourceType)) {
      const id = text(asObject(room)?.roomId).trim();
      if (id) return id;
    }
  }
  return null;
}

const isAbort = (e: unknown) => e instanceof WorkspaceGroupInitAbortedError;

/** Gets or creates workspaces' group chats, sharing results and creations in flight per key. */
export class WorkspaceGroupChats {
  private readonly done = new Map<string, { roomId: string; at: number }>();
  private readonly flying = new Map<string, Promise<GroupChatResult>>();

  constructor(private readonly deps: GroupChatDeps) {}

  static key(r: GroupChatRequest): string {
    return [r.providerId, r.sourceType, r.workspace.id, r.currentUserId ?? '', r.homeserver].join('\n');
  }

  async getOrCreate(r: GroupChatRequest): Promise<GroupChatResult> {
    const key = WorkspaceGroupChats.key(r);
    const cached = this.done.get(key);
    if (cached) {
      if (this.deps.now() - cached.at < kResultReuseMs) return { roomId: cached.roomId, created: false };
      this.done.delete(key);
    }
    const flying = this.flying.get(key);
    if (flying) return flying;
    const run = this.create(r).then((result) => {
      this.done.set(key, { roomId: result.roomId, at: this.deps.now() });
      return result;
    });
    this.flying.set(key, run);
    try {
      return await run;
    } finally {
      this.flying.delete(key);
    }
  }

  private check(r: GroupChatRequest) {
    if (!r.isSessionCurrent()) throw new WorkspaceGroupInitAbortedError();
  }

  private async create(r: GroupChatRequest): Promise<GroupChatResult> {
    this.check(r);
    let fresh: unknown[] | null = null;
    let reason = 'room list is not ready';
    try {
      const answer = asObject(await this.deps.listRooms());
      if (answer?.roomListReady === true) fresh = asArray(answer.rooms);
    } catch (error) {
      reason = errorLogText(error);
    }
    if (fresh === null) {
      const known = findRoom(r.rooms, r);
      if (known) return { roomId: known, created: false };
      this.deps.log('warn', `${kLog} skipping workspace=${r.workspace.id}: ${reason}`);
      throw new WorkspaceGroupInitUnavailableError();
    }
    this.check(r);
    const existing = findRoom(fresh, r);
    if (existing) return { roomId: existing, created: false };
    const roomId = await this.deps.createGroupRoom({
      name: r.workspace.name,
      topic: null,
      invitees: [],
      encrypted: false,
      workspace: {
        id: r.workspace.id,
        name: r.workspace.name,
        description: null,
        sourcePath: null,
        bridgeProvider: r.providerId,
        tunnelId: null,
        sourceType: r.workspace.sourceType ?? r.sourceType,
        sourceId: r.workspace.sourceId ?? r.sourceType,
      },
      workspaceAliasPolicy: r.aliasPolicy ?? 'reuse',
    });
    this.check(r);
    void this.connectAssistants(r, roomId);
    if (r.inviteHumanMembers) void this.inviteMembers(r, roomId);
    return { roomId, created: true };
  }

  private async connectAssistants(r: GroupChatRequest, roomId: string) {
    try {
      const answer = asObject(await this.deps.ensureAssistants(r.providerId, r.workspace.id));
      const users: string[] = [];
      for (const a of asArray(answer?.assistants)) {
        const o = asObject(a);
        const userId = text(o?.userId).trim();
        if (text(o?.status) === 'ready' && userId) users.push(userId);
        else r.onError?.(new Error(`Assistant ${text(o?.id) || '?'} could not be connected: ${text(o?.error) || 'unknown'}`));
      }
      this.check(r);
      if (users.length > 0) await this.deps.inviteRoomUsers(roomId, [...new Set(users)]);
    } catch (error) {
      if (!isAbort(error)) r.onError?.(error);
    }
  }

  private async inviteMembers(r: GroupChatRequest, roomId: string) {
    try {
      this.check(r);
      const answer = await this.deps.provisionMembers(r.providerId, r.workspace.id);
      this.check(r);
      const ids = new Set<string>();
      for (const m of answer.members) {
        const id = m.matrixMxid.trim();
        if (id && id !== r.currentUserId) ids.add(id);
      }
      if (ids.size > 0) await this.deps.inviteRoomUsers(roomId, [...ids]);
      const failures = answer.failures.length;
      if (failures > 0) this.deps.log('warn', `${kLog} workspace=${r.workspace.id} room=${roomId} memberInviteFailures=${failures}`);
    } catch (error) {
      if (!isAbort(error)) this.deps.log('warn', `${kLog} inviting members of workspace=${r.workspace.id} failed: ${errorLogText(error)}`);
    }
  }
}

/** The workspaces a background run gives a chat: visited in the last week, without a room, newest first. */
export function autoInitCandidates(
  workspaces: readonly PlatformWorkspace[],
  hasRoom: (w: PlatformWorkspace) => boolean,
  tried: ReadonlySet<string>,
  now: number,
): PlatformWorkspace[] {
  const visited = workspaces
    .map((w) => ({ w, at: w.lastVisitedAt ? Date.parse(w.lastVisitedAt) : NaN }))
    .filter(({ w, at }) => Number.isFinite(at) && now - at <= kRecentVisitMs && !hasRoom(w))
    .sort((a, b) => b.at - a.at)
    .slice(0, kMaxPerRun)
    .map(({ w }) => w);
  return visited.filter((w) => !tried.has(w.id));
}

export interface RunOutcome {
  created: number;
  failed: number;
  aborted: boolean;
}

/**
 * One background run over the candidates: each one's chat is got or created in turn; an abort
 * stops the batch, a skipped one is tried again next run.
 */
export async function runAutoInitBatch(
  chats: WorkspaceGroupChats,
  candidates: readonly PlatformWorkspace[],
  tried: Set<string>,
  request: (w: PlatformWorkspace) => GroupChatRequest,
  log: GroupChatDeps['log'],
): Promise<RunOutcome> {
  const out: RunOutcome = { created: 0, failed: 0, aborted: false };
  for (const w of candidates) tried.add(w.id);
  log('info', `${kLog} starting count=${candidates.length} workspaces=${candidates.map((w) => w.id).join(',')}`);
  for (const w of candidates) {
    const r = request(w);
    try {
      if (!r.isSessionCurrent()) throw new WorkspaceGroupInitAbortedError();
      const result = await chats.getOrCreate({
        ...r,
        onError: (error) => log('warn', `${kLog} assistant connection failed workspace=${w.id}: ${errorLogText(error)}`),
      });
      if (result.created) {
        out.created++;
        log('info', `${kLog} created workspace=${w.id} room=${result.roomId}`);
      }
    } catch (error) {
      if (isAbort(error)) {
        out.aborted = true;
        break;
      }
      if (error instanceof WorkspaceGroupInitUnavailableError || hasErrorCode(error, 'WorkspaceGroupRoomUnavailable')) {
        tried.delete(w.id);
        log('info', `${kLog} skipped workspace=${w.id}: ${errorLogText(error)}`);
      } else {
        out.failed++;
        log('warn', `${kLog} failed workspace=${w.id}: ${errorLogText(error)}`);
      }
    }
  }
  log('info', `${kLog} finished created=${out.created} failed=${out.failed}${out.aborted ? ' aborted=true' : ''}`);
  return out;
}
