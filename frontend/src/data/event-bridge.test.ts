import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { installEventBridge } from './event-bridge';
import { lastConversationRoute, lastDiscoverPath, onPageStoresReset, setLastConversation, setLastDiscoverPath } from './page-stores';

let ipc: IpcDouble;
let client: QueryClient;
let dispose: () => void;
let invalidated: string[];

async function start(mainWindow = true) {
  dispose = await installEventBridge(client, { mainWindow });
}

beforeEach(() => {
  vi.useFakeTimers({ now: 10_000 });
  ipc = installIpcDouble();
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  invalidated = [];
  const original = client.invalidateQueries.bind(client);
  vi.spyOn(client, 'invalidateQueries').mockImplementation((filters, options) => {
    if (filters?.queryKey) invalidated.push(JSON.stringify(filters.queryKey));
    return original(filters, options);
  });
});

afterEach(() => {
  dispose?.();
  ipc.uninstall();
  client.clear();
  vi.useRealTimers();
});

describe('event bridge', () => {
  it('takes an organisation switch into the organisation entries and starts the organisation-scoped reads over', async () => {
    await start();
    client.setQueryData(['managed-workspaces', 'p'], { workspaces: [{ id: 'w' }] });
    client.setQueryData(['client-agents', 'p'], [{ tunnelId: 't' }]);
    client.setQueryData(['rooms'], { rooms: [] });
    const answer = { current: { id: 'b', name: 'B', role: 'member' }, organizations: [{ id: 'a' }, { id: 'b' }] };
    ipc.fire('matrix:organization-changed', answer);
    expect(client.getQueryData(['organizations'])).toEqual(answer);
    expect(client.getQueryData(['organization-context'])).toEqual({ organization: { id: 'b', name: 'B' }, role: 'member' });
    // The other organisation's workspaces and agents go; the rooms are the account's, kept.
    expect(client.getQueryData(['managed-workspaces', 'p'])).toBeUndefined();
    expect(client.getQueryData(['client-agents', 'p'])).toBeUndefined();
    expect(client.getQueryData(['rooms'])).toEqual({ rooms: [] });
    // Without a current organisation the context holds none.
    ipc.fire('matrix:organization-changed', { organizations: [] });
    expect(client.getQueryData(['organization-context'])).toEqual({ organization: null, role: null });
  });

  it('flushes the first room event at once and coalesces the next ones to the end of the window', async () => {
    await start();
    ipc.fire('matrix:rooms-updated', { roomIds: ['!a'] });
    expect(invalidated).toEqual(['["rooms"]', '["room","!a"]']);
    vi.advanceTimersByTime(100);
    ipc.fire('matrix:rooms-updated', { roomIds: ['!b'] });
    ipc.fire('matrix:rooms-updated', { roomIds: ['!c', '!b'] });
    vi.advanceTimersByTime(149);
    expect(invalidated).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(invalidated.slice(2)).toEqual(['["rooms"]', '["room","!b"]', '["room","!c"]']);
  });

  it('reads the room list again when it changed while its first read was on its way', async () => {
    const answers: ((rooms: string[]) => void)[] = [];
    const observer = new QueryObserver<string[]>(client, {
      queryKey: ['rooms'],
      queryFn: () => new Promise<string[]>((resolve) => answers.push(resolve)),
      staleTime: Infinity,
    });
    const unsubscribe = observer.subscribe(() => {});
    await start();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    // The sync lands while the first read, taken before it, is still answering.
    ipc.fire('matrix:rooms-updated', { roomIds: ['!a'] });
    answers[0](['before the sync']);
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1](['after the sync']);
    await vi.waitFor(() => expect(client.getQueryData(['rooms'])).toEqual(['after the sync']));
    await vi.runAllTimersAsync();
    expect(answers).toHaveLength(2);
    unsubscribe();
  });

  it('does not read a failed first read again for a change it heard', async () => {
    let reads = 0;
    let fail: (e: Error) => void = () => {};
    const observer = new QueryObserver(client, {
      queryKey: ['rooms'],
      queryFn: () => { ++reads; return new Promise((_, reject) => { fail = reject; }); },
      staleTime: Infinity,
    });
    const unsubscribe = observer.subscribe(() => {});
    await start();
    await vi.waitFor(() => expect(reads).toBe(1));
    ipc.fire('matrix:rooms-updated', { roomIds: ['!a'] });
    fail(new Error('down'));
    await vi.runAllTimersAsync();
    expect(reads).toBe(1);
    unsubscribe();
  });

  it('refreshes the member list with a pending invitation along with its room', async () => {
    client.setQueryData(['members', '!a'], [{ membership: 'join' }, { membership: 'invite' }]);
    client.setQueryData(['members', '!b'], [{ membership: 'join' }]);
    await start();
    ipc.fire('matrix:rooms-updated', { roomIds: ['!a', '!b'] });
    expect(invalidated).toContain('["members","!a"]');
    expect(invalidated).not.toContain('["members","!b"]');
  });

  it('invalidates a thread timeline without touching the main timeline of its room', async () => {
    await start();
    ipc.fire('matrix:timeline-updated', { roomId: '!r', threadRootEventId: '$t' });
    expect(invalidated).toContain('["timeline","!r","thread","$t"]');
    expect(invalidated).toContain('["threads","!r"]');
    expect(invalidated).not.toContain('["timeline","!r","main"]');
  });

  it('leaves room and timeline events to the main window', async () => {
    await start(false);
    ipc.fire('matrix:rooms-updated', { roomIds: ['!a'] });
    ipc.fire('matrix:timeline-updated', { roomId: '!a' });
    expect(invalidated).toEqual([]);
  });

  it('refetches every observed entry once when sync comes back, and not while it keeps syncing', async () => {
    let fetches = 0;
    const observer = new QueryObserver(client, { queryKey: ['rooms'], queryFn: () => ++fetches, staleTime: Infinity });
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(fetches).toBe(1));
    await start();
    ipc.fire('matrix:sync-state', { status: 'syncing', error: null });
    ipc.fire('matrix:sync-state', { status: 'syncing', error: null });
    await vi.runAllTimersAsync();
    expect(fetches).toBe(1);
    ipc.fire('matrix:sync-state', { status: 'offline', error: 'down' });
    ipc.fire('matrix:sync-state', { status: 'syncing', error: null });
    await vi.waitFor(() => expect(fetches).toBe(2));
    expect(client.getQueryData(['sync-state'])).toEqual({ status: 'syncing', error: null });
    unsubscribe();
  });

  it('on a session change keeps the new session, drops unobserved entries and resets the page stores', async () => {
    const reset = vi.fn();
    const unregister = onPageStoresReset(reset);
    setLastConversation({ roomId: '!r', threadRootEventId: null });
    client.setQueryData(['session'], { hasSession: true, userId: '@old:hs' });
    client.setQueryData(['rooms'], [{ roomId: '!old' }]);
    await start();
    const next = { hasSession: true, userId: '@new:hs', homeserver: 'https://hs', displayName: null, avatarUrl: null };
    ipc.fire('matrix:session-changed', next);
    expect(client.getQueryData(['session'])).toEqual(next);
    expect(client.getQueryCache().find({ queryKey: ['rooms'] })).toBeUndefined();
    expect(reset).toHaveBeenCalledWith('session');
    expect(lastConversationRoute()).toBeNull();
    unregister();
  });

  it('on session cleared writes the empty session, drops the session families and keeps the remembered places', async () => {
    const reset = vi.fn();
    const unregister = onPageStoresReset(reset);
    setLastConversation({ roomId: '!r', threadRootEventId: '$root' });
    setLastDiscoverPath('/discover/wexel');
    client.setQueryData(['rooms'], []);
    client.setQueryData(['timeline', '!r', 'main'], {});
    client.setQueryData(['accounts'], []);
    await start();
    ipc.fire('matrix:session-cleared');
    expect(client.getQueryData(['session'])).toMatchObject({ hasSession: false, userId: null });
    expect(client.getQueryData(['rooms'])).toBeUndefined();
    expect(client.getQueryData(['timeline', '!r', 'main'])).toBeUndefined();
    expect(client.getQueryData(['accounts'])).toEqual([]);
    expect(reset).toHaveBeenCalledWith('session-cleared');
    expect(lastConversationRoute()).toBe('/rooms/!r/thread/%24root');
    expect(lastDiscoverPath()).toBe('/discover/wexel');
    unregister();
  });

  it.each([
    ['reads the signed-in user\'s login state again, once for a burst, then the accounts', true, 2,
      ['["members","!r"]', '["shared-room-users"]', '["session"]', '["members","!s"]', '["shared-room-users"]', '["session"]', '["accounts"]', '["accounts"]']],
    ['reads the login state again while no one is signed in too', false, 2,
      ['["members","!r"]', '["shared-room-users"]', '["session"]', '["members","!s"]', '["shared-room-users"]', '["session"]', '["accounts"]', '["accounts"]']],
  ])('on members events refreshes what is built from members and %s', async (_, signedIn, expectedReads, expected) => {
    let reads = 0;
    const observer = new QueryObserver(client, {
      queryKey: ['session'],
      queryFn: () => ({ hasSession: signedIn, displayName: `Ana ${++reads}` }),
    });
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(reads).toBe(1));
    await start();
    ipc.fire('matrix:members-updated', { roomId: '!r' });
    ipc.fire('matrix:members-updated', { roomId: '!s' });
    await vi.runAllTimersAsync();
    expect(invalidated).toEqual(expected);
    expect(reads).toBe(expectedReads);
    expect(observer.getCurrentResult().data).toEqual({ hasSession: signedIn, displayName: `Ana ${expectedReads}` });
    unsubscribe();
  });

  it('on the own profile changed in no one room reads the login state again and no room\'s members', async () => {
    let reads = 0;
    const observer = new QueryObserver(client, {
      queryKey: ['session'],
      queryFn: () => ({ hasSession: true, displayName: `Ana ${++reads}` }),
    });
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(reads).toBe(1));
    await start();
    ipc.fire('matrix:members-updated', { roomId: '' });
    await vi.runAllTimersAsync();
    expect(invalidated).toEqual(['["shared-room-users"]', '["session"]', '["accounts"]']);
    expect(observer.getCurrentResult().data).toEqual({ hasSession: true, displayName: 'Ana 2' });
    unsubscribe();
  });

  it('on session cleared drops a login-state answer that was still on its way', async () => {
    let answer!: (session: unknown) => void;
    client.setQueryData(['session'], { hasSession: true, userId: '@ana:hs' });
    const observer = new QueryObserver(client, {
      queryKey: ['session'],
      queryFn: () => new Promise((resolve) => (answer = resolve)),
      staleTime: 0,
    });
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(answer).toBeDefined());
    await start();
    ipc.fire('matrix:session-cleared');
    answer({ hasSession: true, userId: '@ana:hs' });
    await vi.runAllTimersAsync();
    expect(client.getQueryData(['session'])).toMatchObject({ hasSession: false, userId: null });
    unsubscribe();
  });

  it('ends with no listener when disposed', async () => {
    await start();
    expect(ipc.listenerCount('matrix:rooms-updated')).toBe(1);
    dispose();
    expect(ipc.listenerCount('matrix:rooms-updated')).toBe(0);
    expect(ipc.listenerCount('matrix:session-changed')).toBe(0);
  });
});

describe('account events in every window, with no page listening', () => {
  it.each([true, false])('takes the contacts of a contacts event (main window: %s)', async (mainWindow) => {
    await start(mainWindow);
    const contacts = [{ userId: '@a:x', displayName: 'A', avatarUrl: 'mxc://x/a', kind: 'human' }];
    ipc.fire('matrix:contacts-updated', { contacts });
    expect(client.getQueryData(['contact-candidates'])).toEqual(contacts);
  });

  it.each([true, false])('reloads the saved phrases of the event\'s user (main window: %s)', async (mainWindow) => {
    ipc.handle('matrix_get_saved_phrases', () => []);
    await start(mainWindow);
    ipc.fire('matrix:saved-phrases-updated', { userId: '@me:x' });
    await vi.waitFor(() => expect(ipc.callsOf('matrix_get_saved_phrases')).toHaveLength(1));
  });
});
