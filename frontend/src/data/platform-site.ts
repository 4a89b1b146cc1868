// The platforms' web sites: Tovra's under the organisation's own browser origin when its
// workspace provider names a usable one, else the default sites.
import { callCommand } from '../api/matrix-api';
import { kDefaultTovraSite, kDefaultWexelSite } from '../main/defaults';
import { isUsableOrigin, withTracking } from '../shared/workspaces/assistants-model';
import type { PlatformName, TamsiConfig } from './platforms';

/** The configured workspace provider of a platform, or null. */
export function workspaceProviderId(config: TamsiConfig | undefined, key: 'tovraProvider' | 'wexelProvider'): string | null {
  const id = config?.workspaces?.[key]?.id;
  return id?.trim() ? id : null;
}

/** The origin of the platform's web site; a failed or unusable answer of the provider is ignored. */
export async function platformSiteOrigin(platform: PlatformName, config: TamsiConfig | undefined): Promise<string> {
  if (platform === 'wexel') return kDefaultWexelSite;
  const provider = workspaceProviderId(config, 'tovraProvider');
  if (!provider) return kDefaultTovraSite;
  const answer = await callCommand('bridge_workspace_browser_origin', { provider }).catch(() => null);
  return tovraSiteFor(answer?.browserOrigin);
}

/** Tovra's site for an origin a workspace listing named: the default when that one is not usable. */
export function tovraSiteFor(browserOrigin: unknown): string {
  return isUsableOrigin(browserOrigin) ? browserOrigin : kDefaultTovraSite;
}

/** The workspaces page of a platform's site, with the tracking parameters. */
export function workspacesPage(siteOrigin: string): string {
  return withTracking(new URL('/workspaces/', siteOrigin).toString());
}
