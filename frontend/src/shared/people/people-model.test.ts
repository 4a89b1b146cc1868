import { describe, expect, it } from 'vitest';
import type { ContactCandidate, RoomMember } from '../../api/people-commands';
import {
  candidateGroup,
  groupPeople,
  inviteCandidates,
  joinedByRole,
  mayLeave,
  personMatches,
  platformFiltered,
  sortPeople,
  type PlatformAccess,
} from './people-model';


const contact = (userId: string, over: Partial<ContactCandidate> = {}): ContactCandidate => ({
  userId, displayName: '', avatarUrl: null, kind: 'human', ...over,
});
const member = (userId: string, powerLevel = 0, over: Partial<RoomMember> = {}): RoomMember => ({
  roomId: '!r:x', userId, displayName: null, avatarUrl: null, membership: 'join', powerLevel, ...over,
});

describe('people search', () => {
  it.each([
    ['li', true], ['lisi', true], ['ls', true], ['LI SI', true], ['李', true], ['@lisi', true], ['wang', false],
  ])('finds 李四 (@lisi:x) by %j: %s', (query, found) => {
    expect(personMatches({ userId: '@lisi:x', displayName: '李四' }, query)).toBe(found);
  });

  it('finds everyone by a blank query and by the identifier without its server', () => {
    expect(personMatches({ userId: '@bo:x', displayName: 'Bo' }, '   ')).toBe(true);
    expect(personMatches({ userId: '@bo.smith:x', displayName: 'Bo' }, 'bo.sm')).toBe(true);
  });
});

describe('alphabetical order', () => {
  it('orders Latin names, then Chinese names by pinyin, then the rest under "#"', () => {
    const people = [
      { userId: '@t:x', displayName: '#tag' },
      { userId: '@z:x', displayName: '张三' },
      { userId: '@b:x', displayName: 'bob' },
      { userId: '@a:x', displayName: 'Alice' },
      { userId: '@l:x', displayName: '李四' },
    ];
    expect(groupPeople(people).map((s) => [s.key, s.people.map((p) => p.displayName)])).toEqual([
      ['A', ['Alice']], ['B', ['bob']], ['L', ['李四']], ['Z', ['张三']], ['#', ['#tag']],
    ]);
  });

  it('orders people of one name by their identifiers, and names a person without one by the local part', () => {
    const sorted = sortPeople([{ userId: '@b2:x', displayName: 'Bo' }, { userId: '@b1:x', displayName: 'Bo' }, { userId: '@amy:x' }]);
    expect(sorted.map((p) => p.userId)).toEqual(['@amy:x', '@b1:x', '@b2:x']);
  });
});

describe('invite candidates', () => {
  it('lists a contact once, with the best agent source and the known name and avatar', () => {
    const [only, ...rest] = inviteCandidates([
      contact('@_tovra_helper:x', { agentSource: 'static' }),
      contact('@_tovra_helper:x', { displayName: 'Helper', avatarUrl: '/a.png', kind: 'agent', agentSource: 'tovra_assistant' }),
      contact('@_tovra_helper:x', { displayName: 'Other', agentSource: 'wexel_workspace' }),
    ], '@me:x');
    expect(rest).toEqual([]);
    expect(only).toEqual({
      userId: '@_tovra_helper:x', displayName: 'Helper', avatarUrl: '/a.png', localpartLabel: '@_tovra_helper',
      kind: 'agent', agentSource: 'tovra_assistant',
    });
  });

  it('leaves out the user, active members, bridge and service users, and names the nameless by local part', () => {
    const members = [member('@in:x'), member('@asked:x', 0, { membership: 'invite' }), member('@gone:x', 0, { membership: 'leave' })];
    const listed = inviteCandidates([
      contact('@me:x'), contact('@in:x'), contact('@asked:x'), contact('@gone:x'), contact('@_dingtalk_1:x'),
      contact('@_service_notification:x'), contact('@amy:x', { displayName: '  ' }),
    ], '@me:x', members);
    expect(listed.map((c) => [c.userId, c.displayName])).toEqual([['@amy:x', 'amy'], ['@gone:x', 'gone']]);
  });

  it('hides the assistants of a platform the user has no access to', () => {
    const access: PlatformAccess = { messenger: true, wexel: false, tovra: true, tamsi: false };
    const listed = platformFiltered(inviteCandidates([
      contact('@_wexel_bot:x', { agentSource: 'wexel_assistant' }), contact('@_wexel_old:x'),
      contact('@_tovra_bot:x', { agentSource: 'tovra_assistant' }), contact('@amy:x'),
    ], null), access);
    expect(listed.map((c) => c.userId)).toEqual(['@amy:x', '@_tovra_bot:x']);
  });

  it.each([
    ['@_wexel_bot:x', 'static', false, true, false],
    ['@_wexel_bot:x', 'static', true, false, true],
    ['@_tovra_bot:x', 'static', true, false, false],
    ['@_tovra_bot:x', 'static', false, true, true],
    ['@_bot:x', 'static', false, false, true],
  ] as const)('%s listed as %s with Wexel %s and Tovra %s is shown: %s', (userId, agentSource, wexel, tovra, shown) => {
    const access: PlatformAccess = { messenger: true, wexel, tovra, tamsi: false };
    expect(platformFiltered([{ userId, agentSource }], access).length).toBe(shown ? 1 : 0);
  });
});

describe('the group of a candidate', () => {
  it.each([
    ['@_wexel_bot:x', 'wexel_assistant', 'wexel'],
    ['@x:y', 'wexel_workspace', 'wexel'],
    ['@_tovra_bot:x', 'tovra_assistant', 'tovra'],
    ['@y:z', 'tovra_workspace', 'tovra'],
    ['@_wexel_old:x', undefined, null],
    ['@_tovra_old:x', undefined, null],
    ['@_bot:x', 'static', null],
    ['@amy:x', undefined, 'contacts'],
  ] as const)('%s with %s is in %s', (userId, agentSource, group) => {
    expect(candidateGroup({ userId, agentSource })).toBe(group);
  });
});

describe('members', () => {
  it('orders joined members by role, then by join time with an unknown time first', () => {
    const ordered = joinedByRole([
      member('@m1:x', 0, { joinedAtMs: 5 }), member('@inv:x', 100, { membership: 'invite' }), member('@a2:x', 100, { joinedAtMs: 9 }),
      member('@mod:x', 50), member('@a1:x', 100, { joinedAtMs: 3 }), member('@m0:x', 0),
    ]);
    expect(ordered.map((m) => m.userId)).toEqual(['@a1:x', '@a2:x', '@mod:x', '@m0:x', '@m1:x']);
  });

  it.each([
    ['the only admin with others', [member('@me:x', 100), member('@bo:x')], false],
    ['the only admin alone', [member('@me:x', 100), member('@bo:x', 0, { membership: 'leave' })], true],
    ['one of two admins', [member('@me:x', 100), member('@bo:x', 100)], true],
    ['a member', [member('@me:x'), member('@bo:x', 100)], true],
    ['invited only', [member('@me:x', 100, { membership: 'invite' }), member('@bo:x')], true],
  ])('lets %s leave: %s', (_, members, allowed) => {
    expect(mayLeave(members, '@me:x')).toBe(allowed);
  });

  it('lets anyone leave while the members are unknown', () => {
    expect(mayLeave(undefined, '@me:x')).toBe(true);
  });
});
