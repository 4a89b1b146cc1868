import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPageTooltips, kTooltipDelayMs, kTooltipMargin, placeTooltip } from './page-tooltips';

describe('where a tooltip goes', () => {
  const viewport = { width: 800, height: 600 };
  const size = { width: 120, height: 30 };
  it.each([
    ['below its element, from its left edge', { left: 100, top: 100, bottom: 120 }, { left: 100, top: 126 }],
    ['moved left at the right edge', { left: 760, top: 100, bottom: 120 }, { left: 800 - kTooltipMargin - 120, top: 126 }],
    ['above its element at the bottom edge', { left: 100, top: 560, bottom: 580 }, { left: 100, top: 560 - 6 - 30 }],
    ['in the bottom right corner: left and above', { left: 790, top: 570, bottom: 598 }, { left: 672, top: 534 }],
    ['never past the left or top margin', { left: -40, top: -50, bottom: -30 }, { left: kTooltipMargin, top: kTooltipMargin }],
  ])('%s', (_, anchor, at) => expect(placeTooltip(anchor, size, viewport)).toEqual(at));

  it('stays inside a window smaller than itself from the top left', () => {
    expect(placeTooltip({ left: 50, top: 10, bottom: 20 }, { width: 300, height: 200 }, { width: 200, height: 100 }))
      .toEqual({ left: kTooltipMargin, top: kTooltipMargin });
  });
});

describe('the page\'s tooltips', () => {
  let remove: () => void;
  let button: HTMLButtonElement;
  const box = () => document.querySelector<HTMLElement>('.page-tooltip');
  const point = (target: Element, type: 'pointerover' | 'pointerout' | 'pointerdown', relatedTarget: Element | null = null) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, relatedTarget }));

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<main><button type="button" title="Start meeting"><span>icon</span></button><p>plain</p></main>';
    button = document.querySelector('button')!;
    remove = installPageTooltips(document);
  });
  afterEach(() => {
    remove();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('shows the title after the pointer rests, and leaves the element its title', () => {
    point(button.querySelector('span')!, 'pointerover');
    expect(box()?.hidden ?? true).toBe(true);
    vi.advanceTimersByTime(kTooltipDelayMs);
    expect(box()?.hidden).toBe(false);
    expect(box()?.textContent).toBe('Start meeting');
    expect(box()?.getAttribute('aria-hidden')).toBe('true');
    expect(button.getAttribute('title')).toBe('Start meeting');
  });

  it('follows a title changed while it shows, and goes when the title goes', async () => {
    point(button, 'pointerover');
    vi.advanceTimersByTime(kTooltipDelayMs);
    button.setAttribute('title', '开始会议');
    await vi.waitFor(() => expect(box()?.textContent).toBe('开始会议'));
    button.removeAttribute('title');
    await vi.waitFor(() => expect(box()?.hidden).toBe(true));
  });

  it('goes on a press, on leaving the window and on an element without a title, and shows nothing for a blank title', () => {
    const show = () => {
      point(button, 'pointerover');
      vi.advanceTimersByTime(kTooltipDelayMs);
      expect(box()?.hidden).toBe(false);
    };
    show();
    point(button, 'pointerdown');
    expect(box()?.hidden).toBe(true);
    point(document.querySelector('p')!, 'pointerover');
    show();
    point(button, 'pointerout');
    expect(box()?.hidden).toBe(true);
    show();
    point(document.querySelector('p')!, 'pointerover');
    expect(box()?.hidden).toBe(true);
    button.setAttribute('title', '   ');
    point(button, 'pointerover');
    vi.advanceTimersByTime(kTooltipDelayMs);
    expect(box()?.hidden ?? true).toBe(true);
  });

  it('shows nothing when the pointer has moved on before the delay', () => {
    point(button, 'pointerover');
    vi.advanceTimersByTime(kTooltipDelayMs / 2);
    point(document.querySelector('p')!, 'pointerover');
    vi.advanceTimersByTime(kTooltipDelayMs);
    expect(box()?.hidden ?? true).toBe(true);
  });
});
