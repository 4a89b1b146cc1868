import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Session } from '../api/types';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { fetchContactCandidates, resetContactDirectory } from './contact-directory';
import { queries } from './queries';
import { earlyRestoreAnswer, resetEarlyRestoreForTests, startSessionRestore } from './session';

let ipc: IpcDouble;
let client: QueryClient;

beforeEach(() => {
  ipc = installIpcDouble();
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
});
afterEach(() => {
  resetEarlyRestoreForTests();
  client.clear();
  ipc.uninstall();
});

const session = (userId: string, avatarUrl: string | null): Session => ({
  hasSession: true, homeserver: 'https://hs', userId, displayName: null, emailAddress: null, avatarUrl,
});

describe('page queries', () => {
  const noSession: Session = { hasSession: false, homeserver: null, userId: null, displayName: null, emailAddress: null, avatarUrl: null };
  const saved = [{ id: 'a1', userId: '@ana:hs', homeserver: 'https://hs', displayName: null, avatarUrl: null, isActive: true }];

  it.each([
    ['another user', session('@ana:hs', null), '@bo:hs', 2],
    ['a user after none', noSession, '@bo:hs', 2],
    ['the same user', session('@bo:hs', null), '@bo:hs', 1],
  ])('a session read of %s starts the contact directory over or keeps it', async (_, cached, userId, snapshots) => {
    resetContactDirectory();
    ipc.handle('matrix_list_contact_candidates_snapshot', () => ({ version: 'v1', contacts: [] }));
    ipc.handle('matrix_wait_for_contact_candidates', () => null);
    await fetchContactCandidates();
    client.setQueryData(queries.session().queryKey, cached);
    ipc.handle('matrix_get_login_state', () => session(userId, null));
    await client.fetchQuery({ ...queries.session(), staleTime: 0 });
    await fetchContactCandidates();
    // A directory started over reads a snapshot; a kept one waits on the version it holds.
    expect(ipc.callsOf('matrix_list_contact_candidates_snapshot')).toHaveLength(snapshots);
  });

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


  it.each([
    ['without a session reads the saved accounts with it, for the sign-in page', noSession, saved],
    ['with a session leaves the saved accounts unread', session('@ana:hs', null), undefined],
  ])('the restore %s', async (_, restored, accounts) => {
    ipc.handle('matrix_restore_session', () => restored);
    ipc.handle('matrix_list_accounts', () => saved);
    await expect(client.fetchQuery(queries.sessionRestore())).resolves.toEqual(restored);
    expect(client.getQueryData(queries.accounts().queryKey)).toEqual(accounts);
    expect(ipc.callsOf('matrix_list_accounts')).toHaveLength(accounts ? 1 : 0);
  });

  it('takes the answer of the restore started with the page once; a later restore asks again', async () => {
    ipc.handle('matrix_restore_session', () => session('@ana:hs', null));
    startSessionRestore();
    startSessionRestore();
    expect(earlyRestoreAnswer()).toBeNull();
    await expect(client.fetchQuery(queries.sessionRestore())).resolves.toEqual(session('@ana:hs', null));
    expect(earlyRestoreAnswer()).toEqual(session('@ana:hs', null));
    expect(ipc.callsOf('matrix_restore_session')).toHaveLength(1);
    await client.fetchQuery({ ...queries.sessionRestore(), staleTime: 0 });
    expect(ipc.callsOf('matrix_restore_session')).toHaveLength(2);
  });

  it('reads the saved accounts once when the restore started with the page finds no session', async () => {
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_list_accounts', () => saved);
    startSessionRestore();
    await expect(client.fetchQuery(queries.sessionRestore())).resolves.toEqual(noSession);
    expect(client.getQueryData(queries.accounts().queryKey)).toEqual(saved);
    expect(ipc.callsOf('matrix_list_accounts')).toHaveLength(1);
  });

  it('keeps one effective meeting configuration per advertised meeting server', async () => {
    ipc.handle('matrix_get_effective_meeting_config', ({ advertised }) => ({ for: advertised }));
    const servers = [null, { baseUrl: 'https://meet.a', seamlessLogin: false }, { baseUrl: 'https://meet.a', seamlessLogin: true }];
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
