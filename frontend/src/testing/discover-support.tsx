// What the discover and agent pages' tests share: a signed-in user of a homeserver that names
// both platforms and a bridge, and the page rendered under the session guard.
import type { QueryClient } from '@tanstack/react-query';
import type { ReactElement } from 'react';
import { Outlet } from 'react-router';
import { vi } from 'vitest';
import { AuthGuard } from '../main/auth-guard';
import { installIpcDouble, type CommandHandler, type IpcDouble } from './ipc-double';
import { renderRoutes } from './render-routes';
import { bridgeProvider, platformSection, tamsiConfig, workspacesSection } from './tamsi-config';

export const kSession = { hasSession: true, homeserver: 'https://hs.example', userId: '@ana:hs.example', displayName: 'Ana', avatarUrl: null };

export const kConfig = tamsiConfig({
  tovra: platformSection({}),
  bridges: [{ id: 'tovra-bridge', name: 'Tovra', botPrefixes: ['_tovra_'] }],
  workspaces: workspacesSection({
    bridgeProvider: bridgeProvider('coding-bridge', 'Coding'),
    tovraProvider: bridgeProvider('tovra-bridge', 'Tovra'),
  }),
});

export function installDiscoverDouble(handlers: Record<string, CommandHandler> = {}): IpcDouble {
  return installIpcDouble({
    handlers: {
      matrix_restore_session: () => kSession,
      matrix_get_login_state: () => kSession,
      matrix_get_tamsi_config: () => kConfig,
      matrix_get_organization_context: () => ({ organization: { id: 'org1', name: 'Org' }, role: 'member' }),
      settings_get_legacy_messenger_discovery: () => true,
      app_log_frontend: () => null,
      ...handlers,
    },
  });
}

/** Renders the page at `path` (its route `route`), other paths as their own text. */
export function renderDiscover(route: string, element: ReactElement, path = route, client?: QueryClient) {
  // A list of this height, as jsdom lays nothing out.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
  const elsewhere = (p: string) => ({ path: p, element: <p>elsewhere {p}</p> });
  return renderRoutes(
    [
      {
        element: <AuthGuard><Outlet /></AuthGuard>,
        children: [{ path: route, element }, elsewhere('/rooms/:roomId'), elsewhere('/discover/experts'), elsewhere('*')],
      },
    ],
    path,
    client,
  );
}
