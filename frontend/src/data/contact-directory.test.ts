import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ContactCandidate } from '../api/people-commands';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { fetchContactCandidates, resetContactDirectory } from './contact-directory';
import { installEventBridge } from './event-bridge';
import { queryKeys } from './query-keys';

let ipc: IpcDouble;
const person = (userId: string, avatarUrl: string | null = null): ContactCandidate => ({ userId, displayName: userId, avatarUrl, kind: 'human' });
const ids = (list: ContactCandidate[]) => list.map((c) => `${c.userId}${c.avatarUrl ? `=${c.avatarUrl}` : ''}`);

beforeEach(() => resetContactDirectory());
afterEach(() => ipc.uninstall());

describe('contact directory long poll', () => {
  it('waits on the version it holds, keeps its list through time-outs and failures, and starts over without a snapshot', async () => {
    const waits: (() => unknown)[] = [
      () => ({ version: 'v2', contacts: [person('@a'), person('@b')] }),
      () => null,
      () => Promise.reject(new Error('gone')),
      () => ({ contacts: [person('@c')] }),
    ];
    ipc = installIpcDouble({
      handlers: {
        matrix_list_contact_candidates_snapshot: () => ({ version: 'v1', contacts: [person('@a')] }),
        matrix_wait_for_contact_candidates: () => waits.shift()!(),
      },
    });
    const lists = [];
    for (let i = 0; i < 5; i += 1) lists.push(ids(await fetchContactCandidates()));
    expect(lists).toEqual([['@a'], ['@a', '@b'], ['@a', '@b'], ['@a', '@b'], ['@c']]);
    // An answer without a version keeps the one held.
    expect(ipc.callsOf('matrix_wait_for_contact_candidates').map((a) => a.since)).toEqual(['v1', 'v2', 'v2', 'v2']);
    expect(ipc.callsOf('matrix_wait_for_contact_candidates')[0]).toMatchObject({ timeoutMs: 25_000 });
    expect(ipc.callsOf('matrix_list_contact_candidates_snapshot')).toHaveLength(1);
  });

  it('without a snapshot reads the plain list each time, and fails when it holds nothing', async () => {
    let plain: () => unknown = () => [person('@a')];
    ipc = installIpcDouble({
      handlers: {
        matrix_list_contact_candidates_snapshot: () => Promise.reject(new Error('not supported')),
        matrix_list_contact_candidates: () => plain(),
      },
    });
    expect(ids(await fetchContactCandidates())).toEqual(['@a']);
    expect(ids(await fetchContactCandidates())).toEqual(['@a']);
    expect(ipc.callsOf('matrix_wait_for_contact_candidates')).toHaveLength(0);
    expect(ipc.callsOf('matrix_list_contact_candidates_snapshot')).toHaveLength(2);
    resetContactDirectory();
    plain = () => Promise.reject(new Error('offline'));
    await expect(fetchContactCandidates()).rejects.toThrow('offline');
  });
});

describe('an organisation switch and the directory', () => {
  let client: QueryClient;
  let dispose: () => void = () => {};
  beforeEach(() => {
    client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  });
  afterEach(() => {
    dispose();
    client.clear();
  });

  it('starts over from the new organisation\'s snapshot and drops a wait answered for the old one', async () => {
    let organisation = 'A';
    let answerWait: (value: unknown) => void = () => {};
    ipc = installIpcDouble({
      handlers: {
        matrix_list_contact_candidates_snapshot: () =>
          organisation === 'A' ? { version: 'a1', contacts: [person('@alice')] } : { version: 'b1', contacts: [person('@bob')] },
        matrix_wait_for_contact_candidates: () => new Promise((resolve) => (answerWait = resolve)),
      },
    });
    dispose = await installEventBridge(client, { mainWindow: true });
    expect(ids(await fetchContactCandidates())).toEqual(['@alice']);
    // The long poll of organisation A is open when the user switches.
    const waiting = fetchContactCandidates();
    await expect.poll(() => ipc.callsOf('matrix_wait_for_contact_candidates')).toHaveLength(1);
    organisation = 'B';
    ipc.fire('matrix:organization-changed', { current: { id: 'b', name: 'B', role: 'member' }, organizations: [] });
    answerWait({ version: 'a2', contacts: [person('@alice'), person('@carol')] });
    expect(ids(await waiting)).toEqual(['@bob']);
    // The next long poll waits on the new organisation's version.
    void fetchContactCandidates();
    await expect.poll(() => ipc.callsOf('matrix_wait_for_contact_candidates').map((a) => a.since)).toEqual(['a1', 'b1']);
  });
});

describe('members-updated and the directory', () => {
  let client: QueryClient;
  let dispose: () => void = () => {};
  beforeEach(() => {
    client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  });
  afterEach(() => {
    dispose();
    client.clear();
  });

  it('copies the members\' avatars into the directory in use, and into the lists fetched later', async () => {
    let members = [
      { roomId: '!r', userId: '@a', displayName: 'A', avatarUrl: 'mxc://s/a2', membership: 'join', powerLevel: 0 },
      { roomId: '!r', userId: '@b', displayName: 'B', avatarUrl: null, membership: 'join', powerLevel: 0 },
    ];
    ipc = installIpcDouble({
      handlers: {
        matrix_get_room_members: () => members,
        matrix_list_contact_candidates_snapshot: () => ({ version: 'v1', contacts: [person('@a'), person('@b', 'mxc://s/b')] }),
        matrix_wait_for_contact_candidates: () => ({ version: 'v2', contacts: [person('@a'), person('@b', 'mxc://s/b')] }),
        app_log_frontend: () => null,
      },
    });
    dispose = await installEventBridge(client, { mainWindow: true });
    const observer = new QueryObserver(client, { queryKey: queryKeys.contactCandidates(), queryFn: fetchContactCandidates, staleTime: Infinity });
    const unsubscribe = observer.subscribe(() => {});
    await expect.poll(() => client.getQueryData(queryKeys.contactCandidates())).toBeTruthy();
    ipc.fire('matrix:members-updated', { roomId: '!r' });
    await expect.poll(() => ids(client.getQueryData<ContactCandidate[]>(queryKeys.contactCandidates()) ?? [])).toEqual(['@a=mxc://s/a2', '@b=mxc://s/b']);
    expect(client.getQueryData(queryKeys.members('!r'))).toEqual(members);
    // The next answer of the directory still lacks the picture: the learnt one fills it in.
    await client.refetchQueries({ queryKey: queryKeys.contactCandidates() });
    expect(ids(client.getQueryData<ContactCandidate[]>(queryKeys.contactCandidates()) ?? [])).toEqual(['@a=mxc://s/a2', '@b=mxc://s/b']);
    unsubscribe();
    // A failing member read is logged with the room and costs nothing else.
    members = null as never;
    ipc.handle('matrix_get_room_members', () => Promise.reject(new Error('down')));
    ipc.fire('matrix:members-updated', { roomId: '!r' });
    await expect.poll(() => ipc.callsOf('app_log_frontend').map((a) => String(a.message))).toEqual([
      'Failed to refresh contact avatars for room !r',
    ]);
  });

  it('logs what a failed member read says, and nothing for a read a newer one cancelled', async () => {
    const reads: ((value: unknown) => void)[] = [];
    let fail = false;
    ipc = installIpcDouble({
      handlers: {
        matrix_get_room_members: () => (fail
          ? Promise.reject({ code: 'Matrix', message: 'the homeserver answered 403: not a member' })
          : new Promise((resolve) => reads.push(resolve))),
        matrix_list_contact_candidates_snapshot: () => ({ version: 'v1', contacts: [person('@a')] }),
        matrix_wait_for_contact_candidates: () => new Promise(() => {}),
        app_log_frontend: () => null,
      },
    });
    dispose = await installEventBridge(client, { mainWindow: true });
    const observer = new QueryObserver(client, { queryKey: queryKeys.contactCandidates(), queryFn: fetchContactCandidates, staleTime: Infinity });
    const unsubscribe = observer.subscribe(() => {});
    await expect.poll(() => client.getQueryData(queryKeys.contactCandidates())).toBeTruthy();
    for (let i = 0; i < 3; i += 1) {
      ipc.fire('matrix:members-updated', { roomId: '!r' });
      await expect.poll(() => reads.length).toBe(i + 1);
    }
    reads.at(-1)!([]);
    await expect.poll(() => client.getQueryState(queryKeys.members('!r'))?.status).toBe('success');
    fail = true;
    ipc.fire('matrix:members-updated', { roomId: '!r' });
    await expect.poll(() => ipc.callsOf('app_log_frontend').map((a) => String(a.message))).toEqual([
      'Failed to refresh contact avatars for room !r',
    ]);
    unsubscribe();
  });

  it('only marks the members stale where the directory is not in use', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_room_members: () => [] } });
    dispose = await installEventBridge(client, { mainWindow: true });
    client.setQueryData(queryKeys.members('!r'), []);
    ipc.fire('matrix:members-updated', { roomId: '!r' });
    expect(client.getQueryState(queryKeys.members('!r'))?.isInvalidated).toBe(true);
    expect(ipc.callsOf('matrix_get_room_members')).toHaveLength(0);
  });
});
