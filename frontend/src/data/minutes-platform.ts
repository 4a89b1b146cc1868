// Which minutes platform the current organisation uses, and whether it has a minutes service.
import type { PlatformName, TamsiConfig } from './platforms';

const allowed = (config: TamsiConfig, section: 'minutes' | PlatformName): readonly string[] | null =>
  config[section]?.allowedOrganizationIds ?? null;

export function minutesPlatform(config: TamsiConfig | undefined, organizationId: string | null): PlatformName | null {
  if (!config || !organizationId) return null;
  const minutes = allowed(config, 'minutes');
  if (minutes && !minutes.includes(organizationId)) return null;
  if (allowed(config, 'wexel')?.includes(organizationId)) return 'wexel';
  if (allowed(config, 'tovra')?.includes(organizationId)) return 'tovra';
  if (minutes?.includes(organizationId)) return 'wexel';
  return null;
}

/** The minutes service of a platform: its section's `minutes.baseUrl`, for Wexel also the top-level one. */
export function minutesServiceUrl(config: TamsiConfig | undefined, platform: PlatformName): string | null {
  if (!config) return null;
  const own = config[platform]?.minutes?.baseUrl;
  if (own) return own;
  if (platform === 'wexel') return config.minutes?.baseUrl || null;
  return null;
}
