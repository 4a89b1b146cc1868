import { beforeEach, describe, expect, it } from 'vitest';
import { kMaxRecentMentions, loadRecentMentions, recentMentionsKey, recordRecentMention } from './recent-mentions';

const me = '@me:x';
beforeEach(() => localStorage.clear());

describe('recent user mentions', () => {
  it('keep the last three users of a room, newest first, without repeats', () => {
    for (const [i, user] of ['@a:x', '@b:x', '@a:x', '@c:x', '@d:x'].entries()) recordRecentMention(localStorage, me, '!r:x', user, i);
    recordRecentMention(localStorage, me, '!other:x', '@z:x', 9);
    expect(loadRecentMentions(localStorage, me, '!r:x')).toEqual(['@d:x', '@c:x', '@a:x']);
    expect(loadRecentMentions(localStorage, me, '!r:x')).toHaveLength(kMaxRecentMentions);
    expect(loadRecentMentions(localStorage, me, '!other:x')).toEqual(['@z:x']);
    expect(loadRecentMentions(localStorage, '@someone:x', '!r:x')).toEqual([]);
  });

  it.each([
    ['not JSON', '{'],
    ['a list', '[1]'],
    ['bad entries', '{"!r:x":[{"userId":5,"updatedAt":1},{"userId":"@a:x","updatedAt":"soon"},"x"]}'],
  ])('read stored %s as none, and write over it', (_name, raw) => {
    localStorage.setItem(recentMentionsKey(me), raw);
    expect(loadRecentMentions(localStorage, me, '!r:x')).toEqual([]);
    recordRecentMention(localStorage, me, '!r:x', '@a:x', 1);
    expect(loadRecentMentions(localStorage, me, '!r:x')).toEqual(['@a:x']);
  });

  it('drop repeated and broken entries of a stored list', () => {
    localStorage.setItem(recentMentionsKey(me), JSON.stringify({ '!r:x': [{ userId: '@a:x', updatedAt: 3 }, { userId: '@a:x', updatedAt: 2 }, { userId: '@b:x', updatedAt: Infinity }, { userId: '@c:x', updatedAt: 1 }] }));
    expect(loadRecentMentions(localStorage, me, '!r:x')).toEqual(['@a:x', '@c:x']);
  });

  it('keep the mentions of every room', () => {
    for (let n = 0; n < 250; n++) recordRecentMention(localStorage, me, `!r${n}:x`, '@a:x', n + 1);
    expect(loadRecentMentions(localStorage, me, '!r0:x')).toEqual(['@a:x']);
    expect(Object.keys(JSON.parse(localStorage.getItem(recentMentionsKey(me)) ?? '{}') as object)).toHaveLength(250);
  });
});
