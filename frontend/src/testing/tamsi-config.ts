// Configurations as the back end writes them (`matrix_get_tamsi_config`), for tests: every
// section absent unless a test names it, the named ones with their unnamed keys filled in.
import type { BridgeProviderConfig, PlatformSection, TamsiConfig, WorkspacesSection } from '../api/contract.generated';

export const kNoSections: TamsiConfig = {
  tamsiContactsRoomId: null,
  meeting: null,
  minutes: null,
  analytics: null,
  messenger: null,
  wexel: null,
  tovra: null,
  tamsi: null,
  dingtalk: null,
  oidcStaticClients: {},
  bridges: [],
  workspaces: null,
  commands: {},
};

export const tamsiConfig = (sections: Partial<TamsiConfig> = {}): TamsiConfig => ({ ...kNoSections, ...sections });

export const bridgeProvider = (id: string, name = id): BridgeProviderConfig => ({ id, name });

export const workspacesSection = (section: Partial<WorkspacesSection>): WorkspacesSection => ({
  bridgeProvider: null,
  bridgeProviders: [],
  wexelProvider: null,
  tovraProvider: null,
  tamsiProvider: null,
  allowDeveloperImageProfile: true,
  allowPublicWorkspace: true,
  ...section,
});

export const platformSection = (section: Partial<PlatformSection>): PlatformSection => ({
  allowedOrganizationIds: [],
  blockedOrganizationIds: null,
  workspaceBots: [],
  ...section,
});
