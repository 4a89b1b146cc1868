import { describe, expect, it } from 'vitest';
import type { ContactCandidate } from '../../api/people-commands';
import type { RoomSummary } from '../../api/room-types';
import { i18n } from '../../i18n';
import { assistantsToCheck, searchSidebar, type SharedRooms } from './room-search-model';

const t = i18n.getFixedT('en', 'rooms');
const room = (over: Partial<RoomSummary>): RoomSummary => ({ roomId: '!a:x', membership: 'join', ...over });
const contact = (userId: string, displayName: string, over: Partial<ContactCandidate> = {}): ContactCandidate => ({
  userId, displayName, avatarUrl: null, kind: 'human', ...over,
});
const known = (...ids: string[]): SharedRooms => ({ state: 'known', userIds: new Set(ids) });
const pending: SharedRooms = { state: 'pending' };
const failed: SharedRooms = { state: 'failed' };
const keysOf = (results: ReturnType<typeof searchSidebar>) => results.map((r) => r.key);


const rooms = [
  room({ roomId: '!design:x', name: '设计评审' }),
  room({ roomId: '!dm-zs:x', name: '张三', isDirect: true, directUserId: '@zs:x' }),
  room({ roomId: '!dm-ww:x', name: '王五', isDirect: true, directUserId: '@ww:x' }),
  room({ roomId: '!notices:x', name: 'Service notices', isDirect: true, directUserId: '@_service_notification:x' }),
];
const contacts = [
  contact('@zs:x', '张三'),
  contact('@zs:x', 'duplicate'),
  contact('@ls:x', '李四'),
  contact('@_dingtalk_zhao:x', '张兆'),
  contact('@_service_notification:x', 'Service'),
  contact('@_tovra_helper:x', 'Zhang helper', { kind: 'agent', agentSource: 'tovra_assistant' }),
  contact('@_wexel_bot:x', 'Zhang bot', { kind: 'agent' }),
  contact('@_tovra_space:x', 'Zhang space', { kind: 'agent', agentSource: 'tovra_workspace' }),
];

describe('sidebar search', () => {
  it.each([
    ['zs', known(), ['contact:@zs:x']],
    ['zhangsan', known(), ['contact:@zs:x']],
    ['张', known(), ['contact:@zs:x']],
    ['sjps', known(), ['room:!design:x']],
    ['DESIGN', known(), ['room:!design:x']],
    ['service', known(), ['room:!notices:x']],
    ['wangwu', known(), ['room:!dm-ww:x']],
    ['zhang', pending, ['contact:@zs:x', 'contact:@_tovra_space:x']],
    ['zhang', known('@_wexel_bot:x'), ['contact:@zs:x', 'contact:@_wexel_bot:x', 'contact:@_tovra_space:x']],
    ['zhang', failed,
      ['contact:@zs:x', 'contact:@_tovra_helper:x', 'contact:@_wexel_bot:x', 'contact:@_tovra_space:x']],
    ['  ', known(), []],
  ])('%j with shared rooms %j finds %j', (query, shared, expected) => {
    expect(keysOf(searchSidebar(rooms, contacts, shared, query, t))).toEqual(expected);
  });

  it('links a contact to its direct chat and lists the partner of another direct chat once', () => {
    const [zs] = searchSidebar(rooms, contacts, known(), 'zs', t);
    expect(zs).toMatchObject({ kind: 'contact', name: '张三', room: { roomId: '!dm-zs:x' } });
    const [li] = searchSidebar(rooms, contacts, known(), 'lisi', t);
    expect(li).toMatchObject({ kind: 'contact', room: null });
  });

  it('stops at ten results, rooms first', () => {
    const many = Array.from({ length: 8 }, (_, i) => room({ roomId: `!r${i}:x`, name: `Team ${i}` }));
    const people = Array.from({ length: 5 }, (_, i) => contact(`@team${i}:x`, `Team mate ${i}`));
    const found = searchSidebar(many, people, known(), 'team', t);
    expect(found).toHaveLength(10);
    expect(found.map((r) => r.kind)).toEqual([...Array<string>(8).fill('room'), 'contact', 'contact']);
  });

  it('asks about the platform assistants only, each once and sorted', () => {
    expect(assistantsToCheck(contacts)).toEqual(['@_tovra_helper:x', '@_wexel_bot:x']);
  });
});
