import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { QueryClient } from '@tanstack/react-query';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { renderRoutes } from '../testing/render-routes';
import { createPageQueryClient } from '../frame/query-client';
import { composerKeys } from '../ui/held-keys';
import { AuthGuard } from './auth-guard';
import { isValidDiscoverPath, MainLayout, unreadBadge } from './nav-rail';
import { avatarColour } from '../shared/helpers';

const session = { hasSession: true, homeserver: 'https://hs', userId: '@ana:hs', displayName: null, avatarUrl: null };
const bothPlatforms = { tovra: { allowedOrganizationIds: [] }, wexel: { blockedOrganizationIds: [] } };

let ipc: IpcDouble;

function renderAt(path: string, client?: QueryClient) {
  const page = (name: string) => ({ path: name, element: <p>page {name}</p> });
  return renderRoutes(
    [
      { path: '/login', element: <p>login</p> },
      {
        element: <AuthGuard><MainLayout /></AuthGuard>,
        children: ['/rooms', '/rooms/:roomId', '/rooms/:roomId/thread/:root', '/discover/contacts', '/meeting', '/:platform/workspaces', '/:platform/assistants'].map(page),
      },
    ],
    path,
    client,
  );
}

beforeEach(async () => {
  await i18n.changeLanguage('en');
  ipc = installIpcDouble({
    handlers: {
      matrix_restore_session: () => session,
      matrix_list_rooms: () => ({ rooms: [] }),
      matrix_get_tamsi_config: () => bothPlatforms,
      matrix_get_organization_context: () => ({ organization: { id: 'org1', name: 'Org' }, role: 'member' }),
      settings_get_legacy_messenger_discovery: () => false,
    },
  });
});
afterEach(() => ipc.uninstall());

describe('navigation rail', () => {
  it.each([
    [0, null], [-3, null], [7, '7'], [99, '99'], [120, '99+'],
  ])('an unread total of %i shows %s', (total, text) => {
    expect(unreadBadge(total)).toBe(text);
  });

  it('counts an invitation as one and skips a muted joined room in the badge', async () => {
    ipc.handle('matrix_list_rooms', () => ({
      rooms: [
        { membership: 'join', unreadCount: 5, isMuted: true },
        { membership: 'invite', unreadCount: 0, isMuted: true },
        { membership: 'join', unreadCount: 2 },
      ],
    }));
    renderAt('/rooms');
    const chats = await screen.findByRole('button', { name: /Collab/ });
    await waitFor(() => expect(chats).toHaveTextContent('Collab3'));
    expect(chats).toHaveAttribute('aria-current', 'page');
  });

  it('moves between entries with the arrow keys and opens them with Enter', async () => {
    const router = renderAt('/rooms');
    const account = await screen.findByRole('button', { name: 'Account settings' });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Spaces' })).toBeEnabled());
    await userEvent.tab();
    expect(account).toHaveFocus();
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('button', { name: /Collab/ })).toHaveFocus();
    await userEvent.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}{Enter}');
    expect(screen.getByRole('button', { name: 'Discover' })).toHaveFocus();
    await waitFor(() => expect(router.state.location.pathname).toBe('/discover/contacts'));
    await userEvent.keyboard('{ArrowDown}{Enter}');
    await waitFor(() => expect(router.state.location.pathname).toBe('/meeting'));
    expect(screen.getByRole('button', { name: 'Meeting' })).toHaveAttribute('aria-current', 'page');
  });

  it('with both platforms available goes to Tovra pages and redirects Wexel ones', async () => {
    const router = renderAt('/wexel/workspaces');
    await waitFor(() => expect(router.state.location.pathname).toBe('/tovra/workspaces'));
    await userEvent.click(await screen.findByRole('button', { name: 'Bots' }));
    expect(router.state.location.pathname).toBe('/tovra/assistants');
  });

  it('hides Spaces and Bots once the configuration is known to name no platform', async () => {
    ipc.handle('matrix_get_tamsi_config', () => ({}));
    renderAt('/rooms');
    await screen.findByRole('button', { name: 'Discover' });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Spaces' })).not.toBeInTheDocument(), { timeout: 3000 });
    expect(screen.queryByRole('button', { name: 'Bots' })).not.toBeInTheDocument();
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
  });

  it('keeps the known configuration when it cannot be fetched again, with no word of its own', async () => {
    let asked = 0;
    const down = { code: 'Other', arg: 'the platform configuration could not be fetched', message: 'the platform configuration could not be fetched' };
    ipc.handle('matrix_get_tamsi_config', () => {
      asked += 1;
      return asked >= 2 ? Promise.reject(down) : { tovra: { allowedOrganizationIds: [] } };
    });
    const client = createPageQueryClient();
    const router = renderAt('/rooms', client);
    const spaces = await screen.findByRole('button', { name: 'Spaces' });
    await waitFor(() => expect(spaces).toBeEnabled());
    await act(async () => { await client.invalidateQueries({ queryKey: ['tamsi-config'] }); });
    // The refetch and its one retry both failed.
    await waitFor(() => expect(asked).toBe(3));
    expect(screen.queryByText('Platform unreachable')).toBeNull();
    expect(screen.getByRole('button', { name: 'Bots' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Spaces' }));
    expect(router.state.location.pathname).toBe('/tovra/workspaces');
  });

  it('reads the configuration a Spaces click finds missing, holds the platform entries and Discover meanwhile, then goes', async () => {
    const client = createPageQueryClient();
    const router = renderAt('/rooms', client);
    const spaces = await screen.findByRole('button', { name: 'Spaces' });
    await waitFor(() => expect(spaces).toBeEnabled());
    let answer: (config: unknown) => void = () => {};
    ipc.handle('matrix_get_tamsi_config', () => new Promise((resolve) => { answer = resolve; }));
    client.removeQueries({ queryKey: ['tamsi-config'], exact: true });
    fireEvent.click(spaces);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Bots' })).toBeDisabled());
    expect(spaces).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Discover' }));
    expect(router.state.location.pathname).toBe('/rooms');
    await act(async () => answer(bothPlatforms));
    await waitFor(() => expect(router.state.location.pathname).toBe('/tovra/workspaces'));
  });

  it('hides Spaces and Bots when the organisation context the platform needs failed, and says nothing of it', async () => {
    ipc.handle('matrix_get_tamsi_config', () => ({ tovra: { allowedOrganizationIds: [] } }));
    ipc.handle('matrix_get_organization_context', () => Promise.reject(new Error('connection refused')));
    renderAt('/rooms');
    await screen.findByRole('button', { name: 'Discover' });
    await waitFor(() => expect(ipc.callsOf('matrix_get_organization_context')).toHaveLength(1));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Spaces' })).not.toBeInTheDocument());
    expect(screen.queryByRole('button', { name: 'Bots' })).not.toBeInTheDocument();
    expect(screen.queryByText('Platform unreachable')).toBeNull();
  });

  it('opens the settings window at the account section from the avatar', async () => {
    ipc.handle('open_settings_window', () => null);
    renderAt('/rooms');
    await userEvent.click(await screen.findByRole('button', { name: 'Account settings' }));
    await userEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(ipc.callsOf('open_settings_window')).toEqual([{ section: 'account' }, {}]);
  });

  it('shows a spinner on the update entry while the update downloads', async () => {
    ipc.handle('update_get_state', () => ({ enabled: true, updateAvailable: true, updateDownloaded: true, downloading: true }));
    renderAt('/rooms');
    const entry = await screen.findByRole('button', { name: 'Downloading' });
    expect(entry).toBeDisabled();
    expect(screen.getByTestId('update-spinner')).toBeInTheDocument();
  });

  it('offers a downloaded update and marks Settings, and follows the updater state event', async () => {
    ipc.handle('update_get_state', () => ({ enabled: true, updateAvailable: true, updateDownloaded: true }));
    ipc.handle('update_apply', () => null);
    renderAt('/rooms');
    await userEvent.click(await screen.findByRole('button', { name: 'Update' }));
    expect(ipc.callsOf('update_apply')).toHaveLength(1);
    expect(screen.getByRole('img', { name: 'Update available' })).toBeInTheDocument();
    act(() => ipc.fire('app:update-state-changed', { enabled: false, updateAvailable: true, updateDownloaded: true }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Update' })).not.toBeInTheDocument());
    expect(screen.queryByRole('img', { name: 'Update available' })).not.toBeInTheDocument();
  });

  it.each<[string, Record<string, unknown>, string | null, string | null]>([
    ['a thread from a notification', { roomId: ' !r:hs ', threadRootEventId: '$t', source: 'notification' }, '/rooms/!r%3Ahs/thread/%24t?source=notification', 'matrix_mark_thread_timeline_read'],
    ['a room when the thread is null', { roomId: '!r:hs', threadRootEventId: null }, '/rooms/!r%3Ahs', 'matrix_mark_room_timeline_read'],
    ['nothing for an empty thread', { roomId: '!r:hs', threadRootEventId: '' }, null, null],
    ['nothing for a blank room', { roomId: '  ' }, null, null],
  ])('a deep link opens %s', async (_, payload, path, marked) => {
    ipc.handle('matrix_mark_room_timeline_read', () => null);
    ipc.handle('matrix_mark_thread_timeline_read', () => null);
    const router = renderAt('/meeting');
    await screen.findByRole('button', { name: 'Discover' });
    act(() => ipc.fire('app:deep-link-navigation-requested', payload));
    const { pathname, search } = router.state.location;
    expect(path === null ? pathname : pathname + search).toBe(path ?? '/meeting');
    const marks = () => ipc.calls.filter((c) => c.command.startsWith('matrix_mark_')).map((c) => c.command);
    // The mark-read of the data layer: the fetches it clears are cancelled first, then the back end is told.
    await waitFor(() => expect(marks()).toEqual(marked ? [marked] : []));
  });

  it('logs the fixed texts for a deep link that cannot be marked read and an update that cannot be applied', async () => {
    ipc.handle('matrix_mark_thread_timeline_read', () => Promise.reject({ code: 'Matrix', message: 'offline' }));
    ipc.handle('update_get_state', () => ({ enabled: true, updateAvailable: true, updateDownloaded: true }));
    ipc.handle('update_apply', () => Promise.reject({ code: 'Update', message: 'no installer' }));
    ipc.handle('app_log_frontend', () => null);
    const router = renderAt('/meeting');
    await screen.findByRole('button', { name: 'Discover' });
    act(() => ipc.fire('app:deep-link-navigation-requested', { roomId: '!r:hs', threadRootEventId: '$t' }));
    expect(router.state.location.pathname).toBe('/rooms/!r%3Ahs/thread/%24t');
    await userEvent.click(await screen.findByRole('button', { name: 'Update' }));
    const logged = () => ipc.callsOf('app_log_frontend');
    await waitFor(() => expect(logged()).toContainEqual({ level: 'warn', message: 'Failed to apply update' }));
    expect(logged()).toContainEqual({ level: 'warn', message: 'Failed to mark deep link target read' });
    // The update entry is usable again.
    expect(screen.getByRole('button', { name: 'Update' })).toBeEnabled();
  });

  it('holds the keys typed into the composer left behind by a deep link for the linked room', async () => {
    ipc.handle('matrix_mark_room_timeline_read', () => null);
    renderAt('/meeting');
    await screen.findByRole('button', { name: 'Discover' });
    // The composer of the conversation shown before keeps the focus until the page changes.
    const composer = document.body.appendChild(document.createElement('div'));
    composer.className = 'composer';
    const field = composer.appendChild(document.createElement('div'));
    field.setAttribute('contenteditable', 'true');
    field.tabIndex = 0;
    field.focus();
    expect(document.activeElement).toBe(field);
    try {
      act(() => ipc.fire('app:deep-link-navigation-requested', { roomId: '!r:hs', threadRootEventId: null }));
      const typed = ['h', 'i'].map((key) => field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
      expect(typed).toEqual([false, false]);
      expect(composerKeys.take()).toEqual([{ kind: 'text', text: 'hi' }]);
    } finally {
      composerKeys.stop();
      composer.remove();
    }
  });

  it.each<[string, Record<string, unknown>, (() => unknown) | null, string]>([
    ['Tovra under the provider\'s origin', { ...bothPlatforms, workspaces: { tovraProvider: { id: 'tp' } } },
      () => ({ browserOrigin: 'https://org.example/' }), 'https://org.example/workspaces/'],
    ['Tovra at its default site when the origin carries a query', { ...bothPlatforms, workspaces: { tovraProvider: { id: 'tp' } } },
      () => ({ browserOrigin: 'https://org.example/?x=1' }), 'https://tovra.chat/workspaces/'],
    ['Tovra at its default site when the origin is not https', { ...bothPlatforms, workspaces: { tovraProvider: { id: 'tp' } } },
      () => ({ browserOrigin: 'http://org.example/' }), 'https://tovra.chat/workspaces/'],
    ['Tovra at its default site when the provider fails', { ...bothPlatforms, workspaces: { tovraProvider: { id: 'tp' } } },
      () => { throw new Error('down'); }, 'https://tovra.chat/workspaces/'],
    ['Wexel at its default site', { wexel: { blockedOrganizationIds: [] } }, null, 'https://wexel.tovra.chat/workspaces/'],
  ])('the platform web button opens %s', async (_, config, origin, address) => {
    ipc.handle('matrix_get_tamsi_config', () => config);
    ipc.handle('plugin:opener|open_url', () => null);
    if (origin) ipc.handle('bridge_workspace_browser_origin', origin);
    renderAt('/rooms');
    const label = 'tovra' in config ? 'Open Tovra Web' : 'Open Wexel Web';
    await userEvent.click(await screen.findByRole('button', { name: label }));
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url')).toHaveLength(1));
    const opened = new URL(ipc.callsOf('plugin:opener|open_url')[0].url as string);
    expect(opened.origin + opened.pathname).toBe(address);
    expect(Object.fromEntries(opened.searchParams)).toEqual({ utm_source: 'tovra-app', utm_medium: 'app', utm_campaign: 'promotion' });
    expect(ipc.callsOf('bridge_workspace_browser_origin')).toEqual(origin ? [{ provider: 'tp' }] : []);
  });

  it('shows no platform web button without a platform', async () => {
    ipc.handle('matrix_get_tamsi_config', () => ({}));
    renderAt('/rooms');
    await screen.findByRole('button', { name: 'Discover' });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Spaces' })).toBeNull());
    expect(screen.queryByRole('button', { name: /Open .* Web/ })).toBeNull();
  });

  it('shows the user\'s stored picture on the account button', async () => {
    const picture = '/home/u/.local/share/tovra/media-store/avatars/me';
    ipc.handle('matrix_restore_session', () => ({ ...session, avatarUrl: picture }));
    ipc.handle('media_read_file_bytes', () => [1, 2, 3]);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:me');
    renderAt('/rooms');
    const account = await screen.findByRole('button', { name: 'Account settings' });
    await waitFor(() => expect(account.querySelector('img[src="blob:me"]')).not.toBeNull());
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([{ path: picture, maxBytes: 4 * 1024 * 1024 }]);
  });

  // The initial's colour follows the user's identifier, so it matches the user's avatar elsewhere.
  it.each([
    ['the user identifier', '@ana:hs', '@ana:hs'],
    ['"messenger" without one', '', 'messenger'],
  ])('colours the account button\'s initial by %s', async (_, userId, identifier) => {
    ipc.handle('matrix_restore_session', () => ({ ...session, userId, displayName: 'Ana' }));
    renderAt('/rooms');
    const account = await screen.findByRole('button', { name: 'Account settings' });
    const avatar = account.querySelector('[data-avatar]')!;
    expect(avatar).toHaveTextContent('A');
    expect(avatar.classList.contains(avatarColour(identifier))).toBe(true);
  });

  it('draws nothing below the session guard while the restore runs', async () => {
    let restore: (answer: unknown) => void = () => {};
    ipc.handle('matrix_restore_session', () => new Promise((resolve) => { restore = resolve; }));
    renderAt('/rooms');
    await waitFor(() => expect(ipc.callsOf('matrix_restore_session')).toHaveLength(1));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByText('page /rooms')).toBeNull();
    await act(async () => restore(session));
    expect(await screen.findByText('page /rooms')).toBeInTheDocument();
  });

  it('sends a signed-out window to the login page', async () => {
    ipc.handle('matrix_restore_session', () => ({ ...session, hasSession: false }));
    const router = renderAt('/rooms');
    await waitFor(() => expect(router.state.location.pathname).toBe('/login'));
  });

  it.each<[string, 'tovra' | null, boolean, boolean]>([
    ['/discover/contacts?q=1', null, false, true],
    ['/meeting', null, false, true],
    ['/discover/experts', null, false, false],
    ['/discover/experts#x', 'tovra', false, true],
    ['/workspaces', 'tovra', false, false],
    ['/workspaces/a', null, true, true],
    ['/discover', 'tovra', true, false],
  ])('remembered discover path %s with platform %s and legacy discovery %s is valid: %s', (path, platform, legacy, valid) => {
    expect(isValidDiscoverPath(path, platform, legacy, true)).toBe(valid);
  });
});
