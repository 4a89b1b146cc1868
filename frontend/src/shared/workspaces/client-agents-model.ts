// The user's Messenger Agents as the agent page shows them, the messenger's own coding bridge
// they belong to, and the shell command that installs a newly created one.
import type { BridgeProviderConfig } from '../../api/contract.generated';
import type { TamsiConfig } from '../../data/platforms';

export interface ClientAgent {
  tunnelId: string;
  hostname: string | null;
  username: string | null;
  online: boolean;
  clientVersion: string | null;
  /** Milliseconds since the epoch; null when the agent never connected. */
  lastActiveAt: number | null;
  workspaceCount: number;
}

export interface ClientAgentListing {
  agents: ClientAgent[];
  remaining: number | null;
  limit: number;
}

export interface ClientAgentCredentials {
  tunnelId: string;
  token: string;
  workspace: string;
}

const kDefaultLimit = 5;
const kMaxText = 512;

const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim().slice(0, kMaxText) : null);
/**
 * An identifier is used whole (a cut one would name another agent), however long: the answer's size
 * is bounded where it is read, and the back end checks a tunnel id before it goes into a request's
 * path (`check_tunnel_id`).
 */
const ident = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : null);

/**
 * A time the service sends as a number: seconds when it is too small to be milliseconds of this
 * century, else milliseconds.
 */
export function epochMs(v: unknown): number | null {
  const n = count(v);
  if (n === null || n === 0) return null;
  return n < 100_000_000_000 ? n * 1000 : n;
}

/** The agents of a listing answer, each with a tunnel; whatever else it holds skipped. */
export function clientAgentsOf(answer: unknown): ClientAgentListing {
  const a = (answer && typeof answer === 'object' ? answer : {}) as { clientAgents?: unknown; clientAgentQuota?: unknown };
  const quota = (a.clientAgentQuota && typeof a.clientAgentQuota === 'object' ? a.clientAgentQuota : {}) as Record<string, unknown>;
  const seen = new Set<string>();
  const agents: ClientAgent[] = [];
  for (const item of Array.isArray(a.clientAgents) ? (a.clientAgents as unknown[]) : []) {
    if (!item || typeof item !== 'object') continue;
    const r = item as Record<string, unknown>;
    const tunnelId = ident(r.tunnelId);
    if (!tunnelId || seen.has(tunnelId)) continue;
    seen.add(tunnelId);
    agents.push({
      tunnelId,
      hostname: text(r.hostname),
      username: text(r.username),
      online: r.online === true,
      clientVersion: text(r.clientVersion),
      lastActiveAt: epochMs(r.lastActiveAt),
      workspaceCount: Array.isArray(r.workspaces) ? r.workspaces.length : 0,
    });
  }
  return { agents, remaining: count(quota.remaining), limit: count(quota.limit) || kDefaultLimit };
}

/** "user@host" when both are known, the host alone, else the tunnel. */
export function agentLabel(agent: Pick<ClientAgent, 'tunnelId' | 'hostname' | 'username'>): string {
  if (agent.username && agent.hostname) return `${agent.username}@${agent.hostname}`;
  return agent.hostname ?? agent.tunnelId;
}

/** The name of the default workspace of a new agent: the user's name, else a tidy local part. */
export function defaultWorkspaceName(displayName: string | null | undefined, userId: string | null | undefined): string {
  const name = displayName?.trim();
  if (name) return `${name} Default`;
  const bare = (userId ?? '').replace(/^@/u, '');
  const local = bare.includes(':') ? bare.slice(0, bare.indexOf(':')) : bare;
  const tidy = local.replace(/[^A-Za-z0-9._-]+/gu, '-').replace(/^-+|-+$/gu, '');
  return `${tidy || 'user'} Default`;
}

/** A value in single quotes for a POSIX shell, a quote inside written as '"'"'. */
export const shellQuote = (value: string): string => `'${value.replace(/'/gu, `'"'"'`)}'`;

const kInstallerPath = '/sh/install-messenger-agent.sh';

/** The command that installs and starts the agent, one logical line continued over several. */
export function installCommand(homeserver: string | null | undefined, credentials: ClientAgentCredentials & { workspaceName: string }): string {
  let server: string | null = null;
  try {
    server = homeserver ? new URL(homeserver).toString() : null;
  } catch {
    server = null;
  }
  const installer = server ? new URL(kInstallerPath, server).toString() : kInstallerPath;
  const options: [string, string][] = [
    ...(server && homeserver ? [['--server', homeserver] as [string, string]] : []),
    ['--tunnel-id', credentials.tunnelId],
    ['--token', credentials.token],
    ['--workspace', credentials.workspace],
    ['--workspace-name', credentials.workspaceName],
  ];
  return [`curl -fsSL ${shellQuote(installer)} | bash -s --`, ...options.map(([flag, value]) => `  ${flag} ${shellQuote(value)}`)].join(' \\\n');
}

/** The messenger's own coding bridge: the first workspace provider that is no platform's. */
export function codingProvider(config: TamsiConfig | undefined): string | null {
  const section = config?.workspaces;
  if (!section) return null;
  const idOf = (s: BridgeProviderConfig | null | undefined) => (s?.id?.trim() ? s.id : null);
  const platformIds = new Set([section.wexelProvider, section.tovraProvider, section.tamsiProvider].map(idOf).filter(Boolean));
  // The general providers in their order, then the single one.
  const candidates = [...(section.bridgeProviders ?? []), section.bridgeProvider];
  for (const c of candidates) {
    const id = idOf(c);
    if (id && !platformIds.has(id)) return id;
  }
  return null;
}

export { relativeTime } from '../relative-time';
