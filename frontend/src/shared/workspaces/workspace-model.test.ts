import { describe, expect, it } from 'vitest';
import { taskStatsAnswer, taskSummary } from '../../testing/task-answers';
import { environmentAnswer, environmentCandidate, listedWorkspace, roomWorkspace } from '../../testing/workspace-answers';
import { bridgeProvider, tamsiConfig, workspacesSection } from '../../testing/tamsi-config';
import {
  bindingProviders, bindingWorkspace, conversationLinks, effectiveSourceId, enrichedWorkspaces, effectiveSourceType, environmentSettings, initialProvider,
  isExplorable, kListCap, kListingCap, roomWorkspaces, sameBinding, selectedEnvironment, showsEnvironments, sourceBadgeKey, taskStats,
  workspaceListing, workspaceOf, type BoundWorkspace,
} from './workspace-model';

const ws = (o: Partial<BoundWorkspace>): BoundWorkspace => ({
  id: 'w1', name: 'Docs', bridgeProvider: 'code-bridge', sourceType: null, sourceId: null, tunnelId: null, visibility: null, uploadMaxBytes: null, ...o,
});
const summary = taskSummary;
const stats = taskStatsAnswer;
const kAll = { messenger: true, wexel: true, tovra: true, tamsi: true };

describe('workspace identity', () => {
  it.each([
    [{}, 'hosted', 'code'],
    [{ tunnelId: 't9' }, 'tunnel', 't9'],
    [{ sourceType: 'wexel', sourceId: 's1', tunnelId: 't9' }, 'wexel', 's1'],
  ])('%o has source type %s and source %s on "code-bridge"', (o, type, id) => {
    expect(effectiveSourceType(ws(o))).toBe(type);
    expect(effectiveSourceId(ws(o), 'code-bridge')).toBe(id);
  });

  it('is the same binding only on the same bridge with the same effective source', () => {
    expect(sameBinding(ws({}), ws({ sourceType: 'hosted', sourceId: 'code' }), 'code-bridge')).toBe(true);
    expect(sameBinding(ws({}), ws({ sourceId: 'other' }), 'code-bridge')).toBe(false);
    expect(sameBinding(ws({ bridgeProvider: 'x' }), ws({}), 'code-bridge')).toBe(false);
  });

  it('takes name, source and upload limit from the listing entry of the same binding only', () => {
    const room = [ws({}), ws({ id: 'w2', name: 'Old' }), ws({ id: 'w3', bridgeProvider: 'other-bridge' })];
    const listed = new Map([
      ['code-bridge', [ws({ id: 'w2', name: 'Renamed', sourceType: 'hosted', sourceId: 'code', uploadMaxBytes: 1024 }), ws({ sourceId: 'elsewhere', uploadMaxBytes: 9 })]],
    ]);
    const read = enrichedWorkspaces(room, listed);
    expect(read.map((w) => [w.id, w.name, w.sourceType, w.uploadMaxBytes])).toEqual([
      ['w1', 'Docs', null, null], ['w2', 'Renamed', 'hosted', 1024], ['w3', 'Docs', null, null],
    ]);
  });

  it.each([
    [null, 'legacy', true], ['hosted', 'legacy', true], ['coding', 'legacy', false], ['wexel', null, true],
    ['tovra', null, true], ['tamsi', 'tamsi', false], ['jira', 'unknownSource', false],
  ] as const)('source type %s: badge %s, explorable %s', (type, badge, explorable) => {
    expect(sourceBadgeKey(type)).toBe(badge);
    expect(isExplorable(ws({ sourceType: type }))).toBe(explorable);
  });

  it('sends the effective source in a binding', () => {
    expect(bindingWorkspace(ws({}), 'code-bridge')).toMatchObject({ sourceType: 'hosted', sourceId: 'code', name: 'Docs', bridgeProvider: 'code-bridge' });
  });
});

describe('answers from the room and the bridge', () => {
  it('reads the room list of workspaces, else its single one, and drops records without id or name', () => {
    const named = (id: string, name: string) => roomWorkspace({ id, name });
    expect(roomWorkspaces({ workspaces: [named('a', 'A'), named('', 'x'), named('b', '  ')] }).map((w) => w.id)).toEqual(['a']);
    expect(roomWorkspaces({ workspaces: [], workspace: roomWorkspace({ id: ' b ', name: 'B', bridgeProvider: '  ', sourceType: ' wexel ' }) })).toEqual([
      expect.objectContaining({ id: 'b', bridgeProvider: null, sourceType: 'wexel' }),
    ]);
    expect(roomWorkspaces(null)).toEqual([]);
    expect(workspaceOf(listedWorkspace({ id: 'a', name: 'A', uploadMaxBytes: -5 }))?.uploadMaxBytes).toBeNull();
    expect(workspaceOf(listedWorkspace({ id: 'a', name: 'A', uploadMaxBytes: 1024, visibility: 'public' }))).toMatchObject({ uploadMaxBytes: 1024, visibility: 'public' });
  });

  it('caps huge lists', () => {
    const many = Array.from({ length: 5001 }, (_, i) => listedWorkspace({ id: `w${i}`, name: `W${i}` }));
    expect(workspaceListing({ workspaces: many, total: -1 })).toMatchObject({ total: null });
    expect(workspaceListing({ workspaces: many, total: 5000.5, browserOrigin: ' ' })).toMatchObject({ total: 5000, browserOrigin: null });
    // A bridge's listing is read far beyond the room's own lists, and says when it was cut.
    expect(workspaceListing({ workspaces: many })).toMatchObject({ complete: false });
    expect(workspaceListing({ workspaces: many }).workspaces).toHaveLength(kListingCap);
    expect(workspaceListing({ workspaces: many.slice(0, 300) })).toMatchObject({ complete: true });
    expect(workspaceListing({ workspaces: many.slice(0, 300) }).workspaces).toHaveLength(300);
    expect(roomWorkspaces({ workspaces: many.map((w) => ({ ...w, description: null, sourcePath: null, bridgeProvider: 'b' })) })).toHaveLength(kListCap);
    const tasks = Array.from({ length: 5000 }, (_, i) => summary(`t${i}`));
    // Every recent task of the answer is listed, up to the bound on the answer itself.
    expect(taskStats(stats({ total: 5000, recentActiveTasks: tasks })).recent).toHaveLength(kListCap);
    expect(taskStats(stats({ total: 30, recentActiveTasks: tasks.slice(0, 30) })).recent).toHaveLength(30);
  });

  it('reads task statistics, keeps only a web address and finds each task\'s latest chat', () => {
    const read = taskStats(stats({
      total: 3.7, byStatus: { backlog: 2, review: Number.NaN, completed: -1 }, workspaceUrl: 'javascript:alert(1)',
      recentActiveTasks: [
        summary('a', { title: 'A', status: 'in_progress', matrixEvents: [{ roomId: '!r:s', eventId: '$1' }, { roomId: '!r:s', threadRootEventId: '$t' }] }),
        summary('b', { threads: ['!r:s/$x', ' / '], taskItemId: ' i-b ' }),
        summary('c', { threads: ['nothing'] }),
        summary('', { title: 'no slug' }),
      ],
    }));
    expect(read).toMatchObject({ total: 3, byStatus: { backlog: 2, review: 0, completed: 0 }, workspaceUrl: null });
    expect(read.recent.map((r) => [r.slug, r.title, r.taskItemId, r.latestChat])).toEqual([
      ['a', 'A', null, { kind: 'thread', roomId: '!r:s', threadId: '$t' }],
      ['b', 'b', 'i-b', { kind: 'thread', roomId: '!r:s', threadId: '$x' }],
      ['c', 'c', null, null],
    ]);
    expect(taskStats(stats({ workspaceUrl: ' https://tasks.example/w ' })).workspaceUrl).toBe('https://tasks.example/w');
  });

  it('reads the first located conversation of each task item', () => {
    const at = (roomId: string, eventId = '') => ({ conversationId: 'c', roomId, threadRootEventId: null, eventId, lastActiveAt: '' });
    const links = conversationLinks([
      { taskItemId: 'i1', conversations: [{ conversationId: 'c0', title: 'x', location: at('') }, { conversationId: 'c1', title: 'Plan', location: at('!r:s', '$e') }] },
      { taskItemId: 'i2', conversations: [] },
      { taskItemId: 'i1', conversations: [{ conversationId: 'c2', location: at('!later:s', '$f') }] },
    ]);
    expect([...links]).toEqual([['i1', { title: 'Plan', chat: { kind: 'room', roomId: '!r:s', eventId: '$e' } }]]);
  });

  it('shows the environment section only when the member may choose and something is to choose', () => {
    const s = environmentSettings(environmentAnswer({
      canSelect: true, selectedEnvironmentId: 'gone',
      candidates: [environmentCandidate({ id: 'e1', name: 'Box' }), environmentCandidate({ id: 'e1' }), environmentCandidate({ id: ' ', name: 'no id' })],
    }));
    expect(s.candidates).toEqual([{ id: 'e1', name: 'Box', online: false }]);
    expect(showsEnvironments(s)).toBe(true);
    expect(selectedEnvironment(s)).toBeNull();
    expect(showsEnvironments({ ...s, selectedEnvironmentId: null })).toBe(false);
    expect(showsEnvironments(environmentSettings(environmentAnswer({ canSelect: false, candidates: [environmentCandidate({ id: 'e', online: true })] })))).toBe(false);
    expect(environmentSettings(environmentAnswer({ candidates: [environmentCandidate({ id: ' e ', name: ' ' })] })).candidates).toEqual([{ id: 'e', name: 'e', online: false }]);
  });
});

describe('binding providers', () => {
  const p = bridgeProvider;
  const config = tamsiConfig({
    workspaces: workspacesSection({
      bridgeProviders: [p('code-bridge'), p('wexel-bridge'), p('code-bridge')], bridgeProvider: p('other-bridge'),
      wexelProvider: p('wexel-bridge'), tovraProvider: p('tovra-bridge'), tamsiProvider: p('tamsi-bridge'),
    }),
  });
  it('offers the coding bridges once, then the platforms, and keeps a bound one no longer offered as deprecated', () => {
    expect(bindingProviders(config, kAll, []).map((p) => `${p.kind}:${p.id}`)).toEqual([
      'coding:code-bridge', 'coding:other-bridge', 'wexel:wexel-bridge', 'tovra:tovra-bridge', 'tamsi:tamsi-bridge',
    ]);
    const bound = [ws({ bridgeProvider: 'tovra-bridge', sourceType: 'tovra' })];
    const limited = bindingProviders(config, { messenger: false, wexel: true, tovra: false, tamsi: false }, bound);
    expect(limited).toEqual([{ id: 'wexel-bridge', kind: 'wexel', deprecated: false }, { id: 'tovra-bridge', kind: 'tovra', deprecated: true }]);
    expect(bindingProviders(undefined, kAll, [])).toEqual([]);
  });
  it('starts on the requested source, else on the bound provider, else the first', () => {
    const providers = bindingProviders(config, kAll, []);
    expect(initialProvider(providers, [], 'tamsi')?.id).toBe('tamsi-bridge');
    expect(initialProvider(providers, [ws({ bridgeProvider: 'tovra-bridge' })], null)?.id).toBe('tovra-bridge');
    expect(initialProvider(providers, [], null)?.id).toBe('code-bridge');
  });
});
