// The model and effort an agent works with for the signed-in user and for one room: which agent a
// user is, the settings as the back end gives them, and the writes a dialog's changes need.
import type { AgentRuntimeType } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import type { TamsiConfig } from '../../data/platforms';
import { bridgeProviderOf } from './connect-assistants';
import { userIdLocalPart } from './people-model';
import { isRecord, listOf, nonBlank, textOf } from '../agent-values';

export type Platform = 'wexel' | 'tovra';

export interface AgentIdentity {
  provider: string;
  botId: string;
  /** The platform whose workspace bot this is, if any. */
  workspacePlatform: Platform | null;
  /** An assistant of a platform (local part `_wexel_…` or `_tovra_…`). */
  platformAssistant: boolean;
}

const workspaceBotsOf = (config: TamsiConfig | undefined, platform: Platform): readonly string[] =>
  config?.[platform]?.workspaceBots ?? [];

/** The agent a user id is, or null for a person. */
export function agentIdentity(userId: string, config: TamsiConfig | undefined): AgentIdentity | null {
  const provider = bridgeProviderOf(userId, config);
  const local = userIdLocalPart(userId);
  if (!provider || local === null) return null;
  const prefixed = /^_(wexel|tovra)_/u.exec(local)?.[1] as Platform | undefined;
  const workspacePlatform = workspaceBotsOf(config, 'wexel').includes(local) ? 'wexel'
    : workspaceBotsOf(config, 'tovra').includes(local) ? 'tovra' : prefixed ?? null;
  const workspaceBot = workspaceBotsOf(config, 'wexel').includes(local) || workspaceBotsOf(config, 'tovra').includes(local);
  return { provider, botId: userId, workspacePlatform, platformAssistant: prefixed !== undefined && !workspaceBot };
}

export const kEffortLevels = ['low', 'medium', 'high', 'xhigh', 'max'] as const;
export type Effort = (typeof kEffortLevels)[number];
const asEffort = (v: unknown): Effort | null => (kEffortLevels as readonly unknown[]).includes(v) ? (v as Effort) : null;

export interface EffortSettings {
  user: Effort | null;
  room: Effort | null;
  effective: Effort;
  source: 'room' | 'user' | 'agentDefault';
}

export function readEffortSettings(v: unknown): EffortSettings {
  const r = isRecord(v) ? v : {};
  const user = isRecord(r.user) ? asEffort(r.user.effort) : null;
  const room = isRecord(r.room) ? asEffort(r.room.effort) : null;
  // The room's value, else the user's, else the agent's default.
  return { user, room, effective: room ?? user ?? 'medium', source: room ? 'room' : user ? 'user' : 'agentDefault' };
}

export interface ModelOption {
  id: string;
  runtimeType: string | null;
}

export interface ModelSettings {
  agentType: string;
  userScope: boolean;
  fixedRuntimeType: string | null;
  user: { model: string | null; runtimeType: string | null };
  room: { model: string | null; runtimeType: string | null } | null;
  effective: { model: string | null; source: string };
}

const scopeOf = (v: unknown) => (isRecord(v) ? { model: nonBlank(v.model), runtimeType: nonBlank(v.runtimeType) } : null);

export function readModelSettings(v: unknown): ModelSettings {
  const r = isRecord(v) ? v : {};
  const effective = isRecord(r.effective) ? r.effective : {};
  return {
    agentType: nonBlank(r.agentType) ?? 'codex',
    userScope: !(isRecord(r.scopeSupport) && r.scopeSupport.user === false),
    fixedRuntimeType: nonBlank(r.fixedRuntimeType),
    user: scopeOf(r.user) ?? { model: null, runtimeType: null },
    room: scopeOf(r.room),
    effective: { model: nonBlank(effective.model), source: textOf(effective.source) ?? '' },
  };
}

export function readModelOptions(v: unknown): ModelOption[] {
  if (!isRecord(v)) return [];
  const options = listOf(v.modelOptions, (o) => (isRecord(o) && nonBlank(o.id) ? { id: o.id as string, runtimeType: nonBlank(o.runtimeType) } : null));
  if (options.length > 0) return options;
  return listOf(v.models, (m) => (nonBlank(m) ? { id: m as string, runtimeType: null } : null));
}

const kMillionContext = '[1m]';
/** The model without the one-million-token context mark. */
export const withoutMillionContext = (model: string) => (model.endsWith(kMillionContext) ? model.slice(0, -kMillionContext.length) : model);
export const withMillionContext = (model: string) => `${withoutMillionContext(model)}${kMillionContext}`;
/** A Claude runtime: the runtime type says so, or, without one, the agent's type. */
export const isClaudeRuntime = (runtimeType: string | null, agentType: string) =>
  runtimeType ? runtimeType === 'claude-code' : agentType === 'claude';

/** The back end's runtime type of a text read from its answers; any other text is none. */
const runtimeTypeOf = (text: string | null): AgentRuntimeType | null =>
  text === 'claude-code' || text === 'codex' ? text : null;

export const agentSettingsCommands = {
  // Outside a room (an empty room identifier) the room is sent as null.
  effort: (a: AgentIdentity, roomId: string) =>
    matrixApi.getAgentEffortSettings(a.provider, a.botId, roomId || null).then(readEffortSettings),
  setEffort: (a: AgentIdentity, scope: 'user' | 'room', roomId: string, effort: Effort | null) =>
    matrixApi.setAgentEffortSetting({ provider: a.provider, botId: a.botId, scope, roomId: roomId || null, effort }).then(readEffortSettings),
  // A platform agent's models outside a room are those of a reference workspace.
  models: (a: AgentIdentity, roomId: string, workspaceId: string | null = null) =>
    matrixApi.getAgentModels(a.provider, a.botId, roomId || null, workspaceId).then(readModelOptions),
  modelSettings: (a: AgentIdentity, roomId: string, workspaceId: string | null = null) =>
    matrixApi.getAgentModelSettings(a.provider, a.botId, roomId || null, workspaceId).then(readModelSettings),
  setModel: (a: AgentIdentity, scope: 'user' | 'room', roomId: string, model: string | null, runtimeType: string | null, workspaceId: string | null = null) =>
    matrixApi.setAgentModelSetting({
      provider: a.provider,
      botId: a.botId,
      scope,
      roomId: roomId || null,
      workspaceId,
      model,
      runtimeType: runtimeTypeOf(runtimeType),
    })
      .then(readModelSettings),
};

/** A scope's choice in a dialog: null follows the next scope. */
export interface ScopeChange<T> {
  scope: 'user' | 'room';
  value: T | null;
}

/** The scopes whose choice differs from what is stored, the user's first. */
export function changedScopes<T>(stored: { user: T | null; room: T | null }, chosen: { user: T | null; room: T | null }, userScope = true) {
  const out: ScopeChange<T>[] = [];
  if (userScope && chosen.user !== stored.user) out.push({ scope: 'user', value: chosen.user });
  if (chosen.room !== stored.room) out.push({ scope: 'room', value: chosen.room });
  return out;
}
