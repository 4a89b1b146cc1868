// The messenger's own workspaces as the workspaces page reads them: hosted ones and those that
// Messenger Agents expose, grouped by where they live, plus the deleted hosted ones.
import { matrixErrorBodyCode, normalizeCommandError, commandErrorText } from '../../api/command-errors';
import { answeredErrcode } from '../homeserver-answer';
import type { TamsiConfig } from '../../data/platforms';
import { agentLabel } from './client-agents-model';

export const kMaxNameLength = 128;
export const kMaxRepositoryLength = 2048;
export const kMaxRepositories = 10;
const kMaxText = 512;

export interface ManagedWorkspace {
  id: string;
  name: string;
  tunnel: boolean;
  sourceType: string | null;
  sourceId: string | null;
  tunnelId: string | null;
  visibility: 'public' | 'private';
}

export interface DeletedWorkspace {
  id: string;
  name: string;
  sourceType: string | null;
  sourceId: string | null;
  /** Milliseconds since the epoch, when the answer gave a time that parses. */
  deletedAt: number | null;
}

export interface ManagedListing {
  workspaces: ManagedWorkspace[];
  deleted: DeletedWorkspace[];
  hostedRemaining: number | null;
}

export interface AgentWithPaths {
  tunnelId: string;
  label: string;
  online: boolean;
  /** Local path of each workspace the agent exposes, by workspace id. */
  paths: Map<string, string>;
}

const record = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim().slice(0, kMaxText) : null);
const items = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter((i) => i && typeof i === 'object').map(record) : []);

/** A time given as an ISO text or as seconds or milliseconds since the epoch. */
export function timeOf(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v) && v > 0) return v < 100_000_000_000 ? v * 1000 : v;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Date.parse(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** The listing answer with every entry that lacks an id or repeats one skipped. */
export function managedListingOf(answer: unknown): ManagedListing {
  const a = record(answer);
  const seen = new Set<string>();
  const workspaces: ManagedWorkspace[] = [];
  for (const r of items(a.workspaces)) {
    const id = text(r.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    const sourceType = text(r.sourceType);
    workspaces.push({
      id,
      name: text(r.name) ?? id,
      tunnel: sourceType === 'tunnel',
      sourceType,
      sourceId: text(r.sourceId),
      tunnelId: text(r.tunnelId),
      visibility: r.visibility === 'public' ? 'public' : 'private',
    });
  }
  const deletedSeen = new Set<string>();
  const deleted: DeletedWorkspace[] = [];
  for (const r of items(a.deletedWorkspaces)) {
    const id = text(r.id);
    if (!id || deletedSeen.has(id)) continue;
    deletedSeen.add(id);
    deleted.push({ id, name: text(r.name) ?? id, sourceType: text(r.sourceType), sourceId: text(r.sourceId), deletedAt: timeOf(r.deletedAt) });
  }
  const remaining = record(a.hostedQuota).remaining;
  return {
    workspaces,
    deleted,
    hostedRemaining: typeof remaining === 'number' && Number.isFinite(remaining) ? Math.max(0, Math.floor(remaining)) : null,
  };
}

/** The agents of a client agent listing with the local paths of their workspaces. */
export function agentsWithPaths(answer: unknown): AgentWithPaths[] {
  const seen = new Set<string>();
  const agents: AgentWithPaths[] = [];
  for (const r of items(record(answer).clientAgents)) {
    const tunnelId = text(r.tunnelId);
    if (!tunnelId || seen.has(tunnelId)) continue;
    seen.add(tunnelId);
    const paths = new Map<string, string>();
    for (const w of items(r.workspaces)) {
      const id = text(w.id);
      const path = text(w.path);
      if (id && path && !paths.has(id)) paths.set(id, path);
    }
    agents.push({ tunnelId, label: agentLabel({ tunnelId, hostname: text(r.hostname), username: text(r.username) }), online: r.online === true, paths });
  }
  return agents;
}

/** The tunnel a Messenger Agent workspace lives behind. */
export const tunnelOf = (w: Pick<ManagedWorkspace, 'sourceId' | 'tunnelId'>): string | null => w.sourceId ?? w.tunnelId;

export interface WorkspaceGroup {
  key: string;
  /** null for the hosted group. */
  agent: AgentWithPaths | null;
  /** The agent's label, else the source id, else null for "Messenger Agent" alone. */
  title: string | null;
  workspaces: ManagedWorkspace[];
}

/** Hosted first, then one group per agent, then one per further tunnel source. */
export function groupWorkspaces(workspaces: ManagedWorkspace[], agents: AgentWithPaths[]): WorkspaceGroup[] {
  const hosted: WorkspaceGroup = { key: 'hosted', agent: null, title: null, workspaces: [] };
  const groups = new Map<string, WorkspaceGroup>();
  for (const agent of agents) groups.set(`agent:${agent.tunnelId}`, { key: `agent:${agent.tunnelId}`, agent, title: agent.label, workspaces: [] });
  for (const w of workspaces) {
    if (!w.tunnel) {
      hosted.workspaces.push(w);
      continue;
    }
    const tunnel = tunnelOf(w);
    const key = tunnel === null ? 'tunnel:' : `agent:${tunnel}`;
    let group = groups.get(key);
    if (!group) {
      group = { key, agent: null, title: tunnel, workspaces: [] };
      groups.set(key, group);
    }
    group.workspaces.push(w);
  }
  return [hosted, ...groups.values()];
}

export function workspacesSection(config: TamsiConfig | undefined): { allowDeveloperImageProfile: boolean; allowPublicWorkspace: boolean } {
  const s = config?.workspaces;
  return { allowDeveloperImageProfile: s?.allowDeveloperImageProfile !== false, allowPublicWorkspace: s?.allowPublicWorkspace !== false };
}

/** A fresh identifier for one creation request. */
export function newRequestId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `workspace-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}

const kOrgNotAllowed = /hosted_organization_not_allowed|hosted workspace provisioning is not allowed for this organization/i;

/** The text of a failed hosted workspace request: the organisation refusal first, then the error's own text. */
export function hostedErrorText(error: unknown, orgNotAllowedText: string, fallback: string): string {
  const own = commandErrorText(error);
  const all = [own, normalizeCommandError(error)?.arg, typeof error === 'string' ? error : null].filter(Boolean).join('\n');
  if (kOrgNotAllowed.test(all)) return orgNotAllowedText;
  return own ?? fallback;
}

export const kPathErrorCodes = [
  'WORKSPACE_PATH_REQUIRED', 'WORKSPACE_PATH_NOT_ABSOLUTE', 'WORKSPACE_PATH_PERMISSION_DENIED', 'WORKSPACE_PATH_INVALID_CHARACTERS',
  'WORKSPACE_PATH_TOO_LONG', 'WORKSPACE_PATH_SYMLINK_LOOP', 'WORKSPACE_PATH_INVALID', 'WORKSPACE_PATH_NOT_DIRECTORY', 'WORKSPACE_PATH_CREATE_FAILED',
] as const;
type PathErrorKey = 'required' | 'notAbsolute' | 'permissionDenied' | 'invalidCharacters' | 'tooLong' | 'symlinkLoop' | 'invalidPath'
  | 'notDirectory' | 'createFailed';
const kPathErrorKeys: Record<(typeof kPathErrorCodes)[number], PathErrorKey> = {
  WORKSPACE_PATH_REQUIRED: 'required', WORKSPACE_PATH_NOT_ABSOLUTE: 'notAbsolute', WORKSPACE_PATH_PERMISSION_DENIED: 'permissionDenied',
  WORKSPACE_PATH_INVALID_CHARACTERS: 'invalidCharacters', WORKSPACE_PATH_TOO_LONG: 'tooLong', WORKSPACE_PATH_SYMLINK_LOOP: 'symlinkLoop',
  WORKSPACE_PATH_INVALID: 'invalidPath', WORKSPACE_PATH_NOT_DIRECTORY: 'notDirectory', WORKSPACE_PATH_CREATE_FAILED: 'createFailed',
};

/** The translation key of a path refusal of a Messenger Agent, by the answer's error code. */
export function pathErrorKey(error: unknown): `clientAgents.workspaces.create.errors.${PathErrorKey}` | null {
  const code = answeredErrcode(error) ?? matrixErrorBodyCode(error);
  if (!code || !Object.hasOwn(kPathErrorKeys, code)) return null;
  return `clientAgents.workspaces.create.errors.${kPathErrorKeys[code as keyof typeof kPathErrorKeys]}`;
}
