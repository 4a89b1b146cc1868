import { describe, expect, it } from 'vitest';
import { relativeTime } from './relative-time';

const kNow = new Date(2026, 5, 15, 12, 0, 0).getTime();
const s = 1000;
const min = 60 * s;
const h = 60 * min;
const day = 24 * h;

describe('relative times', () => {
  it.each([
    [0, 'a few seconds ago', '几秒前'],
    [44 * s, 'a few seconds ago', '几秒前'],
    [45 * s, 'a minute ago', '1 分钟前'],
    [89 * s, 'a minute ago', '1 分钟前'],
    [90 * s, '2 minutes ago', '2 分钟前'],
    [119 * s, '2 minutes ago', '2 分钟前'],
    [44 * min, '44 minutes ago', '44 分钟前'],
    [45 * min, 'an hour ago', '1 小时前'],
    [90 * min, '2 hours ago', '2 小时前'],
    [21 * h, '21 hours ago', '21 小时前'],
    [22 * h, 'a day ago', '1 天前'],
    [36 * h, '2 days ago', '2 天前'],
    [25 * day, '25 days ago', '25 天前'],
    [26 * day, 'a month ago', '1 个月前'],
    [120 * day, '4 months ago', '4 个月前'],
    [330 * day, 'a year ago', '1 年前'],
    [800 * day, '2 years ago', '2 年前'],
  ])('%i ms ago reads "%s" and "%s"', (age, english, chinese) => {
    expect(relativeTime(kNow - age, kNow, 'en')).toBe(english);
    expect(relativeTime(kNow - age, kNow, 'zh-CN')).toBe(chinese);
  });

  it('says a moment ahead as a future one', () => {
    expect(relativeTime(kNow + 3 * h, kNow, 'en')).toBe('in 3 hours');
    expect(relativeTime(kNow + 3 * h, kNow, 'zh-CN')).toBe('3 小时内');
  });
});
