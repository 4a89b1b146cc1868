import { describe, expect, it, vi } from 'vitest';
import type { CreateGroupRoomRequestInput } from '../../api/contract.generated';
import {
  autoInitCandidates, kMaxPerRun, runAutoInitBatch, WorkspaceGroupChats, WorkspaceGroupInitAbortedError, WorkspaceGroupInitUnavailableError,
  type GroupChatDeps, type GroupChatRequest, type PlatformWorkspace,
} from './workspace-group-chat';

const kDay = 86_400_000;
const kNow = Date.parse('2026-12-27T12:00:00Z');
const member = (userId: string, matrixMxid: string) => ({ userId, matrixMxid, created: false });

function setup(rooms: unknown[] = []) {
  let clock = kNow;
  const logs: string[] = [];
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  const deps = {
    listRooms: vi.fn(async () => ({ rooms, roomListReady: true })),
    createGroupRoom: vi.fn(async (request: CreateGroupRoomRequestInput): Promise<string> => {
      await held;
      return request.name === 'Apollo' ? '!new:s' : '!other:s';
    }),
    ensureAssistants: vi.fn(async () => ({ assistants: [{ id: 'a1', userId: '@a1:s', status: 'ready' }, { id: 'a2', status: 'failed', error: 'quota' }] })),
    inviteRoomUsers: vi.fn(async () => {}),
    provisionMembers: vi.fn(async () => ({
      members: [member('me', '@me:s'), member('bo', '@bo:s'), member('bo', '@bo:s')],
      skippedMembers: [],
      failures: [{ userId: 'x', error: 'lost' }],
    })),
    log: (_: string, m: string) => void logs.push(m),
    now: () => clock,
  } satisfies GroupChatDeps;
  const chats = new WorkspaceGroupChats(deps);
  const errors: string[] = [];
  const request = (over: Partial<GroupChatRequest> = {}): GroupChatRequest => ({
    providerId: 'wexel-bridge', sourceType: 'wexel', workspace: { id: 'w1', name: 'Apollo', sourceType: null, sourceId: null, lastVisitedAt: null },
    rooms: [], currentUserId: '@me:s', homeserver: 'https://hs', inviteHumanMembers: true, isSessionCurrent: () => true,
    onError: (e) => void errors.push(String(e)), ...over,
  });
  return { deps, chats, logs, errors, request, release, advance: (ms: number) => (clock += ms) };
}

describe('workspace group chat', () => {
  it('creates one chat for two callers at once, bound to the workspace, then connects assistants and invites people', async () => {
    const s = setup();
    const first = s.chats.getOrCreate(s.request());
    const second = s.chats.getOrCreate(s.request());
    // Both callers wait on the one creation the first started.
    await vi.waitFor(() => expect(s.deps.createGroupRoom).toHaveBeenCalled());
    s.release();
    expect(await first).toEqual({ roomId: '!new:s', created: true });
    expect(await second).toEqual({ roomId: '!new:s', created: true });
    // The assistants and the people are invited after the room is answered.
    await vi.waitFor(() => expect(s.deps.inviteRoomUsers).toHaveBeenCalledTimes(2));
    await vi.waitFor(() => expect(s.logs).toContain('[workspace-group-init] workspace=w1 room=!new:s memberInviteFailures=1'));
    expect(s.deps.createGroupRoom).toHaveBeenCalledTimes(1);
    expect(s.deps.createGroupRoom.mock.calls[0]).toEqual([expect.objectContaining({
      name: 'Apollo', invitees: [], encrypted: false, workspaceAliasPolicy: 'reuse',
      workspace: expect.objectContaining({ id: 'w1', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', sourceId: 'wexel' }) as unknown,
    })]);
    expect(s.deps.inviteRoomUsers.mock.calls).toEqual(expect.arrayContaining([['!new:s', ['@a1:s']], ['!new:s', ['@bo:s']]]));
    expect(s.errors).toEqual(['Error: Assistant a2 could not be connected: quota']);
    expect(s.logs).toContain('[workspace-group-init] workspace=w1 room=!new:s memberInviteFailures=1');
    // Reused for five minutes, then asked again.
    expect(await s.chats.getOrCreate(s.request())).toEqual({ roomId: '!new:s', created: false });
    s.advance(300_001);
    await s.chats.getOrCreate(s.request());
    expect(s.deps.listRooms).toHaveBeenCalledTimes(2);
  });

  it('returns a room the fresh list already has, and the caller\'s when the list cannot be read', async () => {
    const bound = { roomId: '!old:s', workspaces: [{ id: 'w1', sourceType: 'wexel' }] };
    const s = setup([bound]);
    expect(await s.chats.getOrCreate(s.request())).toEqual({ roomId: '!old:s', created: false });
    const t = setup();
    t.deps.listRooms.mockResolvedValue({ rooms: [], roomListReady: false });
    expect(await t.chats.getOrCreate(t.request({ rooms: [{ roomId: '!mine:s', workspace: { id: 'w1', bridgeProvider: 'wexel-bridge' } }] }))).toEqual({ roomId: '!mine:s', created: false });
    await expect(t.chats.getOrCreate(t.request({ homeserver: 'other' }))).rejects.toBeInstanceOf(WorkspaceGroupInitUnavailableError);
    expect(t.logs).toContain('[workspace-group-init] skipping workspace=w1: room list is not ready');
    const u = setup();
    u.deps.listRooms.mockRejectedValue({ code: 'NotLoggedIn', message: 'no session' });
    await expect(u.chats.getOrCreate(u.request())).rejects.toBeInstanceOf(WorkspaceGroupInitUnavailableError);
    expect(u.logs).toContain('[workspace-group-init] skipping workspace=w1: no session');
  });

  it('aborts when the session changed before creating', async () => {
    const s = setup();
    let checks = 0;
    await expect(s.chats.getOrCreate(s.request({ isSessionCurrent: () => ++checks < 2 }))).rejects.toBeInstanceOf(WorkspaceGroupInitAbortedError);
    expect(s.deps.createGroupRoom).not.toHaveBeenCalled();
  });
});

describe('background run', () => {
  const visited = (id: string, daysAgo: number): PlatformWorkspace => ({
    id, name: id, sourceType: 'wexel', sourceId: null, lastVisitedAt: new Date(kNow - daysAgo * kDay).toISOString(),
  });

  it('picks the fifty most recent visits of the last week without a room and not tried yet', () => {
    const list = [visited('old', 8), visited('yesterday', 1), visited('bound', 0.5), { ...visited('never', 0), lastVisitedAt: 'garbage' }];
    expect(autoInitCandidates(list, (w) => w.id === 'bound', new Set(), kNow).map((w) => w.id)).toEqual(['yesterday']);
    const many = Array.from({ length: 55 }, (_, i) => visited(`w${i}`, i / 10));
    const picked = autoInitCandidates(many, () => false, new Set(['w0']), kNow);
    expect(picked).toHaveLength(kMaxPerRun - 1);
    expect(picked[0].id).toBe('w1');
    expect(picked.at(-1)?.id).toBe('w49');
  });

  it('stops at an abort, retries skipped ones next run and counts failures', async () => {
    const s = setup();
    s.release();
    const tried = new Set<string>();
    let current = true;
    s.deps.createGroupRoom.mockImplementation(async (r: CreateGroupRoomRequestInput) => {
      const id = r.workspace?.id;
      if (id === 'bad') throw new Error('boom');
      // The back end's error object, as the command rejects with it.
      if (id === 'busy') throw { code: 'WorkspaceGroupRoomUnavailable', message: 'workspace group chat is unavailable' };
      if (id === 'switch') current = false;
      return `!${id}:s`;
    });
    const list = ['ok', 'bad', 'busy', 'switch', 'after'].map((id) => visited(id, 1));
    const outcome = await runAutoInitBatch(s.chats, list, tried, (w) => s.request({ workspace: w, isSessionCurrent: () => current }), s.deps.log);
    expect(outcome).toEqual({ created: 1, failed: 1, aborted: true });
    expect([...tried].sort()).toEqual(['after', 'bad', 'ok', 'switch']);
    expect(s.logs.at(-1)).toBe('[workspace-group-init] finished created=1 failed=1 aborted=true');
    expect(s.deps.createGroupRoom).toHaveBeenCalledTimes(4);
    // A rejected command logs its message, never "[object Object]".
    expect(s.logs).toContain('[workspace-group-init] skipped workspace=busy: workspace group chat is unavailable');
    expect(s.logs).toContain('[workspace-group-init] failed workspace=bad: boom');
    expect(s.logs.join('\n')).not.toContain('[object Object]');
  });
});
