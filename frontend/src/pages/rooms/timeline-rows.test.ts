import { Virtualizer } from '@tanstack/virtual-core';
import { describe, expect, it } from 'vitest';
import type { TimelineItem } from '../../api/room-types';
import { kBase, message } from './testing/timeline-fixtures';
import { AnyItem, estimateRowHeight, formatTimeLabel, hasTimeLabel, imageBox, kGroupingGapMs, RowMetrics, startsGroup } from './timeline-rows';
import { itemKey } from './timeline-window';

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

describe('row height estimates', () => {
  // The first row starts a group under a time label: 12 + 28 + 28, and a line of text at 24.
  it.each<[string, Record<string, unknown>, number]>([
    ['a line of text', {}, 92],
    ['a line of text with next-step suggestions', { nextStepSuggestions: { suggestions: ['Go on'], eventId: '$s', sender: '@bot:x' } }, 132],
    ['a thread root', { threadSummary: { replyCount: 1 } }, 180],
    ['a removed reply with a file reference', { content: { kind: 'redacted' }, replySummary: { eventId: '$r' }, fileReference: { path: 'a.txt' } }, 180],
  ])('%s: its estimate', (_, over, height) => {
    expect(estimateRowHeight([message(1, over)], 0)).toBe(height);
  });

  it('counts the time label every row of a service-notification room has', () => {
    // The second message follows the first at once from the same sender: no group start, and a
    // time label only in a service-notification room (12 + 24, then 28 for the label).
    const items = [message(1, { sender: '@a:x', originServerTs: kBase }), message(2, { sender: '@a:x', originServerTs: kBase + 1 })];
    expect(estimateRowHeight(items, 1)).toBe(48);
    expect(estimateRowHeight(items, 1, true)).toBe(64);
    const metrics = new RowMetrics();
    expect(metrics.read(items).heightAt(1)).toBe(48);
    expect(metrics.read(items, true).heightAt(1)).toBe(64);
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
    [new Date(2026, 11, 27, 9, 5).getTime(), 'zh-CN', '上午 9:05'],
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

describe('row keys and heights kept from one list to the next', () => {
  const list = (n: number) => Array.from({ length: n }, (_, i) => message(i + 1));
  const rowsOf = (metrics: RowMetrics, items: readonly TimelineItem[]) =>
    items.map((_, i) => [metrics.keyAt(i), metrics.heightAt(i)]);
  const fresh = (items: readonly TimelineItem[]) => items.map((item, i) => [itemKey(item), estimateRowHeight(items, i)]);

  const before = list(6);
  it.each([
    ['a message at the end', [...before, message(7, { body: 'a\nb\nc\nd' })]],
    ['a page of earlier messages', [message(0), ...before]],
    // Message 4 moves an hour on: it and message 5 after it start new groups.
    ['a message that changed in the middle', [...before.slice(0, 3), message(4, { originServerTs: kBase + 3_600_000 }), ...before.slice(4)]],
    ['the end taken away', before.slice(0, 3)],
    ['a local echo replaced at the end', [...before.slice(0, 5), message(6, { renderKey: 'local:txn6' })]],
  ])('are those of a fresh reading after %s', (_, after) => {
    const metrics = new RowMetrics();
    metrics.update(before);
    metrics.update(after);
    expect(rowsOf(metrics, after)).toEqual(fresh(after));
  });

  it('works out only the rows after the items it already had', () => {
    const items = list(1000);
    const metrics = new RowMetrics();
    metrics.update(items);
    // Each item of the new list is read once to see it is the same; only the new row, and the
    // item before it, more often.
    const reads = new Map<number, number>();
    const next = new Proxy([...items, message(1001)], {
      get(target, property, receiver) {
        if (typeof property === 'string' && /^\d+$/.test(property)) reads.set(Number(property), (reads.get(Number(property)) ?? 0) + 1);
        return Reflect.get(target, property, receiver) as unknown;
      },
    });
    metrics.update(next);
    expect([...reads].filter(([index, count]) => index < 999 && count > 1)).toEqual([]);
    expect([metrics.keyAt(1000), metrics.heightAt(1000)]).toEqual(['event:$e1001', estimateRowHeight(next, 1000)]);
  });
});

describe('the virtualiser laid out from the first changed row', () => {
  const list = (n: number) => Array.from({ length: n }, (_, i) => message(i + 1));
  type Step = { items: readonly TimelineItem[]; paddingStart?: number; resize?: [number, number][]; measure?: boolean };

  /** A virtualiser over the rows as the view sets it up (no element: the layout alone). */
  function layOut(steps: Step[], follow: boolean) {
    const metrics = new RowMetrics();
    let estimates = 0;
    const optionsOf = (step: Step) => {
      const { keyAt, heightAt } = metrics.read(step.items);
      return {
        count: step.items.length, getItemKey: keyAt, paddingStart: step.paddingStart ?? 8,
        estimateSize: (i: number) => { estimates += 1; return heightAt(i); },
        getScrollElement: () => null, scrollToFn: () => {}, observeElementRect: () => {}, observeElementOffset: () => {},
      };
    };
    const virtualizer = new Virtualizer<HTMLDivElement, HTMLElement>(optionsOf(steps[0]));
    if (follow) metrics.follow(virtualizer);
    let last = 0;
    steps.forEach((step, n) => {
      if (n > 0) virtualizer.setOptions(optionsOf(step));
      estimates = 0;
      // Its total size is read from a layout of every row.
      virtualizer.getTotalSize();
      last = estimates;
      for (const [index, size] of step.resize ?? []) virtualizer.resizeItem(index, size);
      if (step.measure) virtualizer.measure();
    });
    virtualizer.getTotalSize();
    const rows = virtualizer.measurementsCache;
    return { layout: Array.from({ length: rows.length }, (_, i) => [rows[i].key, rows[i].start, rows[i].size]), lastEstimates: last };
  }

  const history = list(1000);
  const longer = [...history, message(1001), message(1002, { body: 'a\nb\nc' }), message(1003)];
  it.each<[string, Step[]]>([
    ['messages at the end', [{ items: history }, { items: longer }]],
    ['rows measured before messages come', [{ items: history, resize: [[10, 200], [998, 90]] }, { items: longer }]],
    ['rows measured before the rows lay out again', [{ items: history }, { items: longer, resize: [[500, 300]] }, { items: [...longer, message(1004)] }]],
    ['a message changed in the middle', [{ items: history }, { items: [...history.slice(0, 500), message(501, { body: 'x\ny\nz' }), ...history.slice(501), message(1001)] }]],
    ['a page of earlier messages', [{ items: history }, { items: [message(0), ...history] }]],
    ['the band above the rows drawn', [{ items: history }, { items: longer, paddingStart: 36 }]],
    ['rows taken away at the end', [{ items: longer }, { items: history }]],
    ['every size cleared', [{ items: history, resize: [[3, 400]], measure: true }, { items: longer }]],
  ])('is the full layout after %s', (_, steps) => {
    expect(layOut(steps, true).layout).toEqual(layOut(steps, false).layout);
  });

  it('works out only the new rows after messages at the end', () => {
    const { lastEstimates } = layOut([{ items: history }, { items: longer }], true);
    expect(lastEstimates).toBe(3);
    expect(layOut([{ items: history }, { items: longer }], false).lastEstimates).toBe(longer.length);
  });
});

describe('whether any item passes a test, kept from one list to the next', () => {
  const flagged = (n: number) => message(n, { processRef: { eventId: '$e1', processId: 'p' } });
  const hasRef = () => new AnyItem((item) => item.kind === 'message' && item.message.processRef != null);
  const plain = [message(1), message(2), message(3)];

  it.each([
    ['a flagged item arrives at the end', plain, [...plain, flagged(4)], true],
    ['the flagged item stays before the items that change', [flagged(1), ...plain], [flagged(1), ...plain, message(4)], true],
    ['the flagged item goes away', [...plain, flagged(4)], [...plain, message(4)], false],
    ['no item is flagged', plain, [...plain, message(4)], false],
  ])('tells when %s', (_, first, second, expected) => {
    const any = hasRef();
    any.in(first);
    expect(any.in(second)).toBe(expected);
  });
});
