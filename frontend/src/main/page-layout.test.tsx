import { screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { renderRoutes } from '../testing/render-routes';
import { InLeftNavigationContext, usePageSidebar } from './left-navigation';
import { PageLayout } from './page-layout';

const session = { hasSession: true, homeserver: 'https://hs', userId: '@ana:hs', displayName: 'Ana', emailAddress: null, avatarUrl: null };
let ipc: IpcDouble;
beforeEach(() => {
  ipc = installIpcDouble({ handlers: { matrix_get_tamsi_config: () => ({}), settings_get_legacy_messenger_discovery: () => false } });
});
afterEach(() => ipc.uninstall());

function Sidebar() {
  const { inLeftNavigation, syncStatus } = usePageSidebar();
  return <p>sidebar {String(inLeftNavigation)} {syncStatus}</p>;
}

describe('page layout', () => {
  it.each([
    [false, 1, 'sidebar false offline'],
    [true, 0, 'sidebar true offline'],
  ])('inside the main layout %s draws %i rails of its own and hands the sync status to the sidebar', async (inside, rails, text) => {
    renderRoutes([{
      path: '/rooms',
      element: (
        <InLeftNavigationContext.Provider value={inside}>
          <PageLayout session={session} unreadTotal={3} syncStatus="offline" sidebar={<Sidebar />}><p>page</p></PageLayout>
        </InLeftNavigationContext.Provider>
      ),
    }], '/rooms');
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryAllByRole('navigation', { name: 'Tovra' })).toHaveLength(rails);
    expect(screen.getByText('page')).toBeInTheDocument();
  });
});
