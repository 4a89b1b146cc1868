import { describe, expect, it } from 'vitest';
import { kBase, message } from './testing/timeline-fixtures';
import { formatTimeLabel, hasTimeLabel, imageBox, kGroupingGapMs, startsGroup } from './timeline-rows';

describe('grouping and time labels', () => {
  const pair = (gap: number) => [
    message(2, { originServerTs: kBase }),
    message(4, { originServerTs: kBase + gap }),
  ];
  it.each([
    ['2 minutes apart form one group', kGroupingGapMs, false],
    ['2 minutes and 1 ms apart start a new group', kGroupingGapMs + 1, true],
    ['an earlier timestamp starts a new group', -1, true],
  ])('two messages of one sender %s', (_, gap, split) => {
    const items = pair(gap);
    expect(startsGroup(items, 1)).toBe(split);
    expect(hasTimeLabel(items, 1)).toBe(split);
    expect(startsGroup(items, 0)).toBe(true);
  });

  it('starts a group at a change of sender', () => {
    expect(startsGroup([message(1), message(2)], 1)).toBe(true);
  });
});

describe('image boxes', () => {
  it.each([
    [undefined, undefined, { width: 128, height: 128 }],
    [4000, 1000, { width: 320, height: 80 }],
    [100, 50, { width: 100, height: 50 }],
  ])('%s by %s is drawn as %o', (w, h, box) => expect(imageBox(w, h)).toEqual(box));
});

describe('time labels', () => {
  const now = new Date(2026, 11, 27, 15, 0).getTime();
  it.each([
    [new Date(2026, 11, 27, 9, 5).getTime(), 'en', '9:05 AM'],
    [new Date(2026, 11, 26, 21, 30).getTime(), 'en', 'Yesterday 9:30 PM'],
    [new Date(2026, 11, 27, 0, 5).getTime(), 'zh-CN', '凌晨 0:05'],
    [new Date(2026, 11, 27, 13, 30).getTime(), 'zh-CN', '下午 1:30'],
    [new Date(2026, 11, 26, 23, 30).getTime(), 'en', 'Yesterday 11:30 PM'],
    [new Date(2026, 11, 26, 23, 30).getTime(), 'zh-CN', '昨天 晚上 11:30'],
    [new Date(2026, 11, 24, 12, 0).getTime(), 'ZH-cn', '周四 下午 12:00'],
    [new Date(2026, 2, 3, 8, 0).getTime(), 'en', 'Mar 3 8:00 AM'],
    [new Date(2025, 2, 3, 8, 0).getTime(), 'zh-CN', '2025年3月3日 上午 8:00'],
  ])('%s in %s reads %s', (ts, language, text) => expect(formatTimeLabel(ts, language, now)).toBe(text));
});
