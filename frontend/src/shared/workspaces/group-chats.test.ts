import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { workspaceGroupChats } from './group-chats';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

describe('workspace group chats on the back end', () => {
  it('creates the bound room, connects the ready assistant and refuses an answer without a room', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_list_rooms: () => ({ rooms: [], ready: true, roomListReady: true }),
        matrix_create_group_room: ({ request }) => ((request as { name: string }).name === 'Apollo' ? '!apollo:s' : ''),
        bridge_workspace_assistants_ensure: () => ({ assistants: [{ id: 'a', userId: '@a:s', status: 'ready' }] }),
        matrix_invite_room_users: () => null,
        app_log_frontend: () => null,
      },
    });
    const request = (name: string) => ({
      providerId: 'tovra-bridge', sourceType: 'tovra', workspace: { id: name, name, sourceType: null, sourceId: null, lastVisitedAt: null },
      rooms: [], currentUserId: '@me:s', homeserver: 'https://hs', inviteHumanMembers: false, isSessionCurrent: () => true,
    });
    expect(await workspaceGroupChats.getOrCreate(request('Apollo'))).toEqual({ roomId: '!apollo:s', created: true });
    await expect(workspaceGroupChats.getOrCreate(request('Empty'))).rejects.toThrow('no room identifier');
    // The assistants are seen to after the room is answered.
    await vi.waitFor(() => expect(ipc.callsOf('matrix_invite_room_users')).toHaveLength(1));
    expect(ipc.callsOf('bridge_workspace_assistants_ensure')).toEqual([{ provider: 'tovra-bridge', workspaceId: 'Apollo' }]);
    expect(ipc.callsOf('matrix_invite_room_users')).toEqual([{ request: { roomId: '!apollo:s', userIds: ['@a:s'], allowDirectRoomConversion: false } }]);
  });
});
