import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Session } from '../api/types';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { queries } from './queries';

let ipc: IpcDouble;
let client: QueryClient;

beforeEach(() => {
  ipc = installIpcDouble();
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});
afterEach(() => {
  client.clear();
  ipc.uninstall();
});

const session = (userId: string, avatarUrl: string | null): Session => ({
  hasSession: true, homeserver: 'https://hs', userId, displayName: null, avatarUrl,
});

describe('page queries', () => {
  it.each([
    ['keeps the known avatar of the same user', '@ana:hs', null, 'mxc://hs/ana'],
    ['takes a new avatar of the same user', '@ana:hs', 'mxc://hs/new', 'mxc://hs/new'],
    ['keeps no avatar of another user', '@bo:hs', null, null],
  ])('the session read %s', async (_, userId, answered, expected) => {
    client.setQueryData(queries.session().queryKey, session('@ana:hs', 'mxc://hs/ana'));
    ipc.handle('matrix_get_login_state', () => session(userId, answered));
    const read = await client.fetchQuery({ ...queries.session(), staleTime: 0 });
    expect(read).toEqual(session(userId, expected));
    expect(client.getQueryData(['session'])).toEqual(read);
  });

  it('keeps one effective meeting configuration per advertised meeting server', async () => {
    ipc.handle('matrix_get_effective_meeting_config', ({ advertised }) => ({ for: advertised }));
    const servers = [null, { baseUrl: 'https://meet.a' }, { baseUrl: 'https://meet.a', seamlessLogin: true }];
    for (const meeting of servers) await client.fetchQuery(queries.effectiveMeetingConfig(meeting));
    expect(ipc.callsOf('matrix_get_effective_meeting_config')).toEqual(servers.map((advertised) => ({ advertised })));
    expect(client.getQueryData(['effective-meeting-config', 'https://meet.a', true])).toEqual({ for: servers[2] });
  });

  it('reads the sync state only from what the events wrote', async () => {
    client.setQueryData(queries.syncState().queryKey, { status: 'syncing', error: null });
    await client.refetchQueries();
    expect(ipc.calls).toEqual([]);
    expect(client.getQueryData(['sync-state'])).toEqual({ status: 'syncing', error: null });
  });
});
