// Which assistant platform the organisation may use, from the homeserver's published
// configuration and the current organisation.

import type { AdvertisedMeetingConfigInput } from '../api/contract.generated';

export type PlatformName = 'wexel' | 'tovra';

export interface PlatformSection {
  allowedOrganizationIds?: string[] | null;
  blockedOrganizationIds?: string[] | null;
  workspaceBots?: string[] | null;
}

export interface MeetingSection {
  baseUrl?: string | null;
  seamlessLogin?: unknown;
}

/** The meeting server as the effective meeting configuration takes it: none without an address. */
export function advertisedMeeting(meeting: MeetingSection | null | undefined): AdvertisedMeetingConfigInput | null {
  if (typeof meeting?.baseUrl !== 'string' || meeting.baseUrl === '') return null;
  return { baseUrl: meeting.baseUrl, seamlessLogin: meeting.seamlessLogin === true };
}

export interface TamsiConfig {
  wexel?: PlatformSection | null;
  tovra?: PlatformSection | null;
  messenger?: { allowedOrganizationIds?: string[] | null } | null;
  /** The meeting server the homeserver names; the effective meeting configuration follows it. */
  meeting?: MeetingSection | null;
  [section: string]: unknown;
}

export type { OrganizationContext } from '../api/contract.generated';

const list = (v: string[] | null | undefined) => (Array.isArray(v) ? v : undefined);

export function isPlatformAvailable(platform: PlatformName, config: TamsiConfig | undefined, org: string | null): boolean {
  const section = config?.[platform];
  if (!section) return false;
  const blocked = list(section.blockedOrganizationIds);
  if (blocked) return blocked.length === 0 || (org !== null && !blocked.includes(org));
  const allowed = list(section.allowedOrganizationIds) ?? [];
  if (org === null) return false;
  if (platform === 'tovra' && allowed.length === 0) return true;
  return allowed.includes(org);
}

export function needsOrganizationContext(platform: PlatformName, config: TamsiConfig | undefined): boolean {
  const section = config?.[platform];
  if (!section) return false;
  const blocked = list(section.blockedOrganizationIds);
  if (platform === 'tovra') return !blocked || blocked.length > 0;
  return blocked ? blocked.length > 0 : (list(section.allowedOrganizationIds) ?? []).length > 0;
}

export function wantsOrganizationContext(config: TamsiConfig | undefined): boolean {
  return (
    (list(config?.messenger?.allowedOrganizationIds) ?? []).length > 0 ||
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
  const allowed = list(config?.messenger?.allowedOrganizationIds);
  return !allowed || (org !== null && allowed.includes(org));
}
