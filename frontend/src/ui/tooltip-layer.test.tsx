import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { kTooltipDelayMs, placeTooltip, TooltipLayer } from './tooltip-layer';

afterEach(() => vi.useRealTimers());

describe('tooltip placement', () => {
  const viewport = { width: 800, height: 600 };
  const size = { width: 200, height: 40 };
  it.each([
    ['below its element, from its left edge', { left: 100, top: 100, bottom: 120 }, { left: 100, top: 126 }],
    ['moved left at the right edge', { left: 700, top: 100, bottom: 120 }, { left: 592, top: 126 }],
    ['above its element at the bottom edge', { left: 100, top: 560, bottom: 580 }, { left: 100, top: 514 }],
    ['both at the bottom right corner', { left: 780, top: 570, bottom: 590 }, { left: 592, top: 524 }],
    ['kept off the left edge', { left: -30, top: 100, bottom: 120 }, { left: 8, top: 126 }],
  ])('is %s', (_, anchor, place) => {
    expect(placeTooltip(anchor, size, viewport)).toEqual(place);
  });

  it('stays inside a window smaller than the tooltip would need above and below', () => {
    expect(placeTooltip({ left: 10, top: 20, bottom: 40 }, { width: 100, height: 60 }, { width: 300, height: 80 })).toEqual({ left: 10, top: 8 });
  });
});

describe('tooltip layer', () => {
  it('shows an element\'s title in the page after a rest, without the desktop\'s, and gives it back on leaving', () => {
    vi.useFakeTimers();
    render(
      <>
        <button type="button" title="Open the room's files">
          <span>Files</span>
        </button>
        <p>elsewhere</p>
        <TooltipLayer />
      </>,
    );
    const button = screen.getByRole('button');
    fireEvent.pointerOver(screen.getByText('Files'));
    expect(button).not.toHaveAttribute('title');
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(kTooltipDelayMs);
    });
    expect(screen.getByRole('tooltip')).toHaveTextContent("Open the room's files");
    // Moving within the element keeps it.
    fireEvent.pointerOver(button);
    expect(screen.getByRole('tooltip')).toBeInTheDocument();
    fireEvent.pointerOver(screen.getByText('elsewhere'));
    expect(screen.queryByRole('tooltip')).toBeNull();
    expect(button).toHaveAttribute('title', "Open the room's files");
  });

  it('hides on a press and gives the title back', () => {
    vi.useFakeTimers();
    render(
      <>
        <span title="Full path">path</span>
        <TooltipLayer />
      </>,
    );
    fireEvent.pointerOver(screen.getByText('path'));
    act(() => {
      vi.advanceTimersByTime(kTooltipDelayMs);
    });
    expect(screen.getByRole('tooltip')).toBeInTheDocument();
    fireEvent.pointerDown(screen.getByText('path'));
    expect(screen.queryByRole('tooltip')).toBeNull();
    expect(screen.getByText('path')).toHaveAttribute('title', 'Full path');
  });
});
