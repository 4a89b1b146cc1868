// Which assistant platform the organisation may use, from the homeserver's published
// configuration and the current organisation.

import type { TamsiConfig } from '../api/contract.generated';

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
