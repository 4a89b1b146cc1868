// Which assistant platform the organisation may use, from the homeserver's published
// configuration and the current organisation.

import type { TamsiConfig } from '../api/contract.generated';
import { matrixApi } from '../api/matrix-api';
import { kDefaultWexelSite } from '../main/defaults';
import { withTracking } from '../shared/workspaces/assistants-model';
import { tovraSiteFor, workspaceProviderId } from './platform-site';

export type PlatformName = 'wexel' | 'tovra';

/** The application configuration as the back end writes it (`matrix_get_tamsi_config`). */
export type { MeetingSection, PlatformSection, TamsiConfig } from '../api/contract.generated';
export type { OrganizationContext } from '../api/contract.generated';

export function isPlatformAvailable(platform: PlatformName, config: TamsiConfig | undefined, org: string | null): boolean {
  const section = config?.[platform];
  if (!section) return false;
  const blocked = section.blockedOrganizationIds;
  if (blocked) return blocked.length === 0 || (org !== null && !blocked.includes(org));
  const allowed = section.allowedOrganizationIds ?? [];
  if (org === null) return false;
  if (platform === 'tovra' && allowed.length === 0) return true;
  return allowed.includes(org);
}

export function needsOrganizationContext(platform: PlatformName, config: TamsiConfig | undefined): boolean {
  const section = config?.[platform];
  if (!section) return false;
  const blocked = section.blockedOrganizationIds;
  if (platform === 'tovra') return !blocked || blocked.length > 0;
  return blocked ? blocked.length > 0 : (section.allowedOrganizationIds ?? []).length > 0;
}

export function wantsOrganizationContext(config: TamsiConfig | undefined): boolean {
  return (
    (config?.messenger?.allowedOrganizationIds ?? []).length > 0 ||
    needsOrganizationContext('wexel', config) ||
    needsOrganizationContext('tovra', config)
  );
}

/** The rail's platform: Tovra when available, else Wexel when available, else none. */
export function activePlatform(config: TamsiConfig | undefined, org: string | null): PlatformName | null {
  if (isPlatformAvailable('tovra', config, org)) return 'tovra';
  if (isPlatformAvailable('wexel', config, org)) return 'wexel';
  return null;
}

export function isMessengerAllowed(config: TamsiConfig | undefined, org: string | null): boolean {
  const allowed = config?.messenger?.allowedOrganizationIds;
  return !allowed || (org !== null && allowed.includes(org));
}

/** The first configured bridge's provider, or null. */
export function firstBridgeProvider(config: Pick<TamsiConfig, 'bridges'> | undefined): string | null {
  const id = config?.bridges?.[0]?.id;
  return id?.trim() ? id : null;
}

/** What the application knows of one assistant platform. */
export interface AssistantPlatform {
  assistantLocalpartPrefix: string;
  workspaceSource: PlatformName;
  listAssistants: (provider: string) => Promise<unknown>;
  connectAssistant: (provider: string, botId: string) => Promise<unknown>;
  isAvailable: (config: TamsiConfig | undefined, organizationId: string | null) => boolean;
  organizationContextEnabled: (config: TamsiConfig | undefined) => boolean;
  workspaceProvider: (config: TamsiConfig | undefined) => string | null;
  /** The workspace's page on the platform's site (Tovra's under a usable given origin), with tracking. */
  workspaceUrl: (workspaceId: string, origin: string | null | undefined) => string;
}

function platformRecord(platform: PlatformName): AssistantPlatform {
  const providerKey = platform === 'wexel' ? 'wexelProvider' : 'tovraProvider';
  return {
    assistantLocalpartPrefix: `_${platform}_`,
    workspaceSource: platform,
    listAssistants: (provider) => (platform === 'wexel' ? matrixApi.listWexelBots(provider) : matrixApi.listTovraBots(provider)),
    connectAssistant: (provider, botId) =>
      platform === 'wexel' ? matrixApi.connectWexelBot(provider, botId) : matrixApi.connectTovraBot(provider, botId),
    isAvailable: (config, organizationId) => isPlatformAvailable(platform, config, organizationId),
    organizationContextEnabled: (config) => needsOrganizationContext(platform, config),
    workspaceProvider: (config) => workspaceProviderId(config, providerKey),
    workspaceUrl: (workspaceId, origin) => {
      const site = platform === 'wexel' ? kDefaultWexelSite : tovraSiteFor(origin);
      return withTracking(new URL(`/workspaces/${encodeURIComponent(workspaceId)}`, site).toString());
    },
  };
}

/** The assistant platforms by name. */
export const assistantPlatforms: Readonly<Record<PlatformName, AssistantPlatform>> = {
  wexel: platformRecord('wexel'),
  tovra: platformRecord('tovra'),
};
