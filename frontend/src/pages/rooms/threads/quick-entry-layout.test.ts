import { describe, expect, it } from 'vitest';
import { chipWidth, fitTitle, kChipMax, kChipMin, layoutChips, lockedPopoverHeight, stripOrder } from './quick-entry-layout';
import type { ThreadSummary } from './thread-model';

// Every character 7 px wide.
const measure = (text: string) => [...text].length * 7;
const thread = (id: string, over: Partial<ThreadSummary> = {}): ThreadSummary => ({ roomId: '!r', threadRootEventId: id, latestTs: 10, ...over });

describe('quick-entry chips', () => {
  it('a strip 330 px wide shows the short chips that fit', () => {
    const widths = ['Plan', 'Docs', 'Ship', 'Fixes'].map((t) => chipWidth(measure(t), 11));
    expect(widths).toEqual([kChipMin, kChipMin, kChipMin, kChipMin]);
    expect(layoutChips(widths, 330)).toEqual([100, 100, 100]);
    expect(layoutChips(widths, 250)).toEqual([100, 100]);
  });

  it('with long titles three chips share the width when each gets 100 px or more', () => {
    const widths = Array.from({ length: 4 }, () => chipWidth(400, 0));
    expect(widths[0]).toBe(kChipMax);
    expect(layoutChips(widths, 330)).toEqual([105, 105, 105]);
    // Too narrow for three at 100 px: only what fits.
    expect(layoutChips(widths, 300)).toEqual([168]);
  });

  it('cuts a title in the middle: a 6-character start keeps the last 2 characters', () => {
    const title = 'Release checklist for Monday';
    const cut = fitTitle(title, 9 * 7, measure);
    expect(cut).toBe('Releas…ay');
    expect(fitTitle('Plan', 100, measure)).toBe('Plan');
    expect(fitTitle('Abcdefgh', 4 * 7, measure)).toBe('Ab…');
    expect(fitTitle('Abcdefgh', 3, measure)).toBe('…');
  });

  it('orders mentions, then threads the user joined, then the rest, newest first', () => {
    const rows = stripOrder([
      thread('$old', { latestTs: 1 }), thread('$joined', { currentUserParticipated: true, latestTs: 5 }),
      thread('$mention', { unreadMentionCount: 1, latestTs: 2 }), thread('$new', { latestTs: 9 }), thread('$new', { latestTs: 9 }),
    ]);
    expect(rows.map((s) => s.threadRootEventId)).toEqual(['$mention', '$joined', '$new', '$old']);
  });
});

describe('the thread popover\'s height', () => {
  const base = { header: 80, paddings: 8, tallestRow: 48, space: 900, locked: 0 };
  it.each([
    ['a short list takes five rows\' worth', { natural: 150 }, 80 + 8 + 5 * 48 + 2],
    ['a long list takes its own height', { natural: 500 }, 500],
    ['a list taller than the room stops 16 px short of it', { natural: 2000 }, 884],
    ['a shrinking list keeps the height already locked', { natural: 340, locked: 500 }, 500],
    ['a smaller room lowers even a locked height', { natural: 500, locked: 500, space: 300 }, 284],
    ['a tiny room still leaves 120 px', { natural: 500, space: 50 }, 120],
  ])('%s', (_name, over, height) => {
    expect(lockedPopoverHeight({ ...base, ...over })).toBe(height);
  });
});
