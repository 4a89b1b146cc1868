// Platform workspaces (Wexel, Tovra) are opened read-only with the settings the platform gives
// for them: the account, whether downloads are allowed, and the execution environment to read.
import { matrixErrorBodyMessage, matrixErrorStatus, normalizeCommandError } from '../../api/command-errors';
import type { DirectFileSettings } from '../../api/contract.generated';
import { callCommand, type CallCommand } from '../../api/matrix-api';
import { commonFields, isEnvironmentUnavailable, type EnvironmentCandidate, type ExplorerPayload } from './explorer-model';
import { kDefaultTovraSite, kDefaultWexelSite } from '../../main/defaults';

export const isPlatformWorkspace = (p: ExplorerPayload) => p.sourceType === 'wexel' || p.sourceType === 'tovra';

export class EnvironmentUnavailableError extends Error {
  constructor() {
    super('Conversation execution environment is unavailable');
  }
}

const text = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : undefined);

function candidates(v: unknown): EnvironmentCandidate[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((c: unknown) => {
    if (!c || typeof c !== 'object') return [];
    const o = c as Record<string, unknown>;
    const id = text(o.id);
    return id ? [{ id, name: text(o.name) ?? id, online: o.online === true }] : [];
  });
}

/** The payload as the explorer reads it: read-only, with the platform's account and environment. */
export async function resolvePlatformPayload(p: ExplorerPayload, invoke: CallCommand = callCommand): Promise<ExplorerPayload> {
  const { conversationId, source, executionEnvironmentId, ...fields } = commonFields(p);
  const answer = await invoke('bridge_explorer_get_settings', {
    ...fields,
    ...(conversationId && !source ? { conversationId } : {}),
    source: source ?? null,
    executionEnvironmentId: executionEnvironmentId ?? null,
  });
  // A platform workspace's settings are the platform's (the bridge's own answer is for rooms).
  const o: Partial<DirectFileSettings> = answer && typeof answer === 'object' && !Array.isArray(answer) ? (answer as DirectFileSettings) : {};
  const conversationEnvironment = text(o.conversationEnvironmentId);
  if (p.conversationId && !p.source && !conversationEnvironment) throw new EnvironmentUnavailableError();
  const environment =
    p.source === 'EXECUTION'
      ? p.executionEnvironmentId
      : p.source === 'PRIMARY'
        ? undefined
        : p.conversationId
          ? conversationEnvironment
          : text(o.selectedEnvironmentId);
  return {
    ...p,
    readOnly: true,
    accountId: text(o.accountId),
    downloadEnabled: o.downloadAllowed === true,
    environmentCandidates: candidates(o.candidates),
    source: environment ? 'EXECUTION' : 'PRIMARY',
    executionEnvironmentId: environment,
  };
}

export type SettingsFailure =
  | 'settingsError.environmentUnavailable'
  | 'settingsError.sessionExpired'
  | 'settingsError.notRoomMember'
  | 'settingsError.workspaceNotBound'
  | 'settingsError.forbidden'
  | 'settingsError.workspaceNotFound'
  | 'settingsError.serviceUnavailable'
  | 'settingsError.network'
  | 'loadSettingsFailed';

const kEnvironmentTexts = ['Conversation execution environment unavailable', 'Conversation execution environment is unavailable'];

/** Which text a failed settings load shows. */
export function settingsFailure(error: unknown): SettingsFailure {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : normalizeCommandError(error)?.message;
  if (error instanceof EnvironmentUnavailableError || (message !== undefined && kEnvironmentTexts.includes(message))) return 'settingsError.environmentUnavailable';
  const n = normalizeCommandError(error);
  if (n?.code !== 'Matrix') return 'loadSettingsFailed';
  const status = matrixErrorStatus(error);
  const said = matrixErrorBodyMessage(error);
  if (status === undefined) return 'settingsError.network';
  if (status === 401) return 'settingsError.sessionExpired';
  if (status === 400 && isEnvironmentUnavailable(error)) return 'settingsError.environmentUnavailable';
  if (status === 403) {
    if (said === 'Matrix user is not joined to the room') return 'settingsError.notRoomMember';
    if (said?.endsWith('_workspace_not_bound_to_room')) return 'settingsError.workspaceNotBound';
    return 'settingsError.forbidden';
  }
  if (status === 404) return said === 'Conversation execution environment unavailable' ? 'settingsError.environmentUnavailable' : 'settingsError.workspaceNotFound';
  if (status >= 500) return 'settingsError.serviceUnavailable';
  return 'loadSettingsFailed';
}

// The web applications of the platforms (deployment defaults).
export const kWexelWebOrigin = kDefaultWexelSite;
export const kTovraWebOrigin = kDefaultTovraSite;

function httpsUrl(text: string | undefined): URL | null {
  if (!text) return null;
  try {
    const url = new URL(text);
    return url.protocol === 'https:' && url.username === '' && url.password === '' ? url : null;
  } catch {
    return null;
  }
}

/** The workspace's address on its platform's web application, for the system browser. */
export async function workspaceWebUrl(p: ExplorerPayload, invoke: CallCommand = callCommand): Promise<string> {
  const path = `/workspaces/${encodeURIComponent(p.workspaceId)}`;
  let origin = kWexelWebOrigin;
  if (p.sourceType === 'tovra') {
    origin = kTovraWebOrigin;
    if (p.browserUrl !== undefined) {
      const given = httpsUrl(p.browserUrl);
      if (given && given.pathname === path) origin = given.origin;
    } else {
      const answer = await invoke('bridge_workspace_browser_origin', {
        provider: p.bridgeProvider,
      }).catch(() => null);
      // The provider may name no origin: the key is then left out.
      const said = answer?.browserOrigin;
      const known = httpsUrl(said);
      if (known && known.pathname === '/' && known.search === '' && known.hash === '' && !said?.includes('?') && !said?.includes('#'))
        origin = known.origin;
    }
  }
  const url = new URL(path, origin);
  url.searchParams.set('executionEnvironmentId', p.source === 'EXECUTION' && p.executionEnvironmentId ? p.executionEnvironmentId : 'PRIMARY');
  url.searchParams.set('utm_source', 'tovra-app');
  url.searchParams.set('utm_medium', 'app');
  url.searchParams.set('utm_campaign', 'promotion');
  return url.toString();
}
