import { QueryClient, type QueryKey } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { tamsiConfig } from '../../testing/tamsi-config';
import { workspaceGroupChats } from './group-chats';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

const request = (name: string) => ({
  providerId: 'tovra-bridge', sourceType: 'tovra', workspace: { id: name, name, sourceType: null, sourceId: null, lastVisitedAt: null },
  rooms: [], currentUserId: '@me:s', homeserver: 'https://hs', inviteHumanMembers: false, isSessionCurrent: () => true,
});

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
    const chats = workspaceGroupChats(new QueryClient());
    expect(await chats.getOrCreate(request('Apollo'))).toEqual({ roomId: '!apollo:s', created: true });
    await expect(chats.getOrCreate(request('Empty'))).rejects.toThrow('no room identifier');
    // The assistants are seen to after the room is answered.
    await vi.waitFor(() => expect(ipc.callsOf('matrix_invite_room_users')).toHaveLength(1));
    expect(ipc.callsOf('bridge_workspace_assistants_ensure')).toEqual([{ provider: 'tovra-bridge', workspaceId: 'Apollo' }]);
    expect(ipc.callsOf('matrix_invite_room_users')).toEqual([{ request: { roomId: '!apollo:s', userIds: ['@a:s'], allowDirectRoomConversion: false } }]);
  });

  it('reads the room list again after creating, and the room and its people after inviting, as the dialogs do', async () => {
    const order: string[] = [];
    ipc = installIpcDouble({
      handlers: {
        matrix_list_rooms: () => ({ rooms: [], ready: true, roomListReady: true }),
        matrix_create_group_room: () => '!apollo:s',
        bridge_workspace_assistants_ensure: () => ({ assistants: [{ id: 'helper', userId: '@_tovra_helper:s', status: 'ready' }] }),
        matrix_get_tamsi_config: () => tamsiConfig({ bridges: [{ id: 'tovra-bridge', name: 'Tovra', botPrefixes: [] }] }),
        tovra_bot_connect: () => void order.push('connect'),
        matrix_invite_room_users: () => void order.push('invite'),
        app_log_frontend: () => null,
      },
    });
    const client = new QueryClient();
    const keys: QueryKey[] = [queryKeys.rooms(), queryKeys.room('!apollo:s'), queryKeys.members('!apollo:s'), queryKeys.timeline('!apollo:s'), queryKeys.contactCandidates()];
    for (const key of keys) client.setQueryData(key, []);
    const invalidated = () => keys.filter((key) => client.getQueryState(key)?.isInvalidated).map((key) => key[0]);
    const chats = workspaceGroupChats(client);
    expect(workspaceGroupChats(client)).toBe(chats);
    await chats.getOrCreate(request('Apollo'));
    expect(invalidated()).toEqual(['rooms']);
    await vi.waitFor(() => expect(invalidated()).toEqual(['rooms', 'room', 'members', 'timeline', 'contact-candidates']));
    // A platform assistant among the people is connected before it is invited.
    expect(order).toEqual(['connect', 'invite']);
    expect(ipc.callsOf('tovra_bot_connect')).toEqual([{ provider: 'tovra-bridge', botId: 'helper' }]);
  });
});
