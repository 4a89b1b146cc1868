import { describe, expect, it } from 'vitest';
import type { MemberInfo } from '../../../ui/rich-text/html-view';
import { mentionOptions } from './mention-menu';

const members = new Map<string, MemberInfo>([
  ['@me:x', { displayName: 'Me' }],
  ['@wang:x', { displayName: '王小明' }],
  ['@ann:x', { displayName: 'Ann Lee' }],
  ['@bob:x', { displayName: 'Bob' }],
] as [string, MemberInfo][]);


describe('mention suggestions', () => {
  // Members are found as the contact search finds people.
  it.each([
    ['a Chinese name by its pinyin initials', 'wxm', ['@wang:x']],
    ['a Chinese name by its full pinyin', 'wangxiao', ['@wang:x']],
    ['a name without its space', 'annlee', ['@ann:x']],
    ['a name in other case with its space', 'ANN L', ['@ann:x']],
    ['the local part', 'bo', ['@bob:x']],
    ['nobody for a query nobody matches', 'zz', []],
  ])('finds %s', (_, query, found) => {
    const options = mentionOptions({ query, members, ownUserId: '@me:x', canMentionRoom: false, roomMentionName: 'room' });
    expect(options.map((o) => o.id)).toEqual(found);
  });
});
