import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { WorkspaceBindingButton } from './agent-content/workspace-binding-prompt';
import { RoomPage } from './room-page';
import { RoomsPage } from './rooms-page';
import { InMainLayout } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { kRoom, message, snapshot } from './testing/timeline-fixtures';
import { bridgeProvider, tamsiConfig, workspacesSection } from '../../testing/tamsi-config';

const kMe = '@me:example.org';
let ipc: IpcDouble;

function install(powerLevel = 50) {
  ipc = installIpcDouble({
    handlers: {
      matrix_get_login_state: () => ({ hasSession: true, homeserver: 'https://example.org', userId: kMe, displayName: 'Me', avatarUrl: null }),
      matrix_get_tamsi_config: () =>
        tamsiConfig({ workspaces: workspacesSection({ bridgeProvider: bridgeProvider('code-bridge'), tovraProvider: bridgeProvider('tovra-bridge') }) }),
      matrix_list_rooms: () => ({ rooms: [{ roomId: kRoom, name: 'Design', membership: 'join' }], ready: true, roomListReady: true }),
      matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
      matrix_get_room: () => ({ roomId: kRoom, name: 'Design', membership: 'join' }),
      matrix_get_room_members: () => [{ roomId: kRoom, userId: kMe, displayName: 'Me', avatarUrl: null, membership: 'join', powerLevel }],
      matrix_list_contact_candidates: () => [],
      matrix_get_room_timeline_snapshot: () => snapshot([message(1, { body: 'bind a workspace, please' })]),
      matrix_paginate_room_timeline: () => null,
      matrix_mark_room_timeline_read: () => true,
      bridge_workspaces_list: () => ({ workspaces: [{ id: 'w1', name: 'Shop' }] }),
      app_log_frontend: () => null,
    },
  });
}

// The room page as the main window mounts it, its messages carrying an agent's binding prompt.
function renderRoomWithPrompt() {
  const page = (
    <RoomPage renderBody={(m) => (
      <>
        <p>{m.body}</p>
        <WorkspaceBindingButton roomId={kRoom} prompt={{ sourceType: 'hosted' }} />
      </>
    )} />
  );
  renderRoutes([{
    path: '/rooms', element: <InMainLayout><RoomsPage /></InMainLayout>,
    children: [{ path: ':roomId', element: page }],
  }], `/rooms/${encodeURIComponent(kRoom)}`);
}

beforeEach(() => {
  stubViewport();
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
});
afterEach(() => ipc.uninstall());

describe('a message asking to bind a workspace', () => {
  it('opens the side panel\'s workspace settings on the requested kind, once per click', async () => {
    install();
    renderRoomWithPrompt();
    const user = userEvent.setup();
    const ask = await screen.findByRole('button', { name: 'Associate a Messenger workspace' });
    await waitFor(() => expect(ask).toHaveProperty('disabled', false));
    await user.click(ask);
    const dialog = await screen.findByRole('dialog', { name: 'Associate workspace' });
    await within(dialog).findByText('Shop');
    expect(ipc.callsOf('bridge_workspaces_list')[0]).toMatchObject({ provider: 'code-bridge', sourceType: 'coding' });
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    // A new click is a new request.
    await user.click(ask);
    expect(await screen.findByRole('dialog', { name: 'Associate workspace' })).toBeTruthy();
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
  });
});
