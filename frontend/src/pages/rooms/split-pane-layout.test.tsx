import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { boundary, defaultPreference, peekOpacity, sideBySide, splitterLeft, type Side } from './split-layout-math';
import { SplitPaneLayout, useBackToLeftPane } from './split-pane-layout';

const split = { leftMin: 414, rightMin: 414, peek: 64, splitter: 6 };

describe('split layout widths', () => {
  it('stacks at one pixel below the width that shows the held pane beside the other', () => {
    const preferred = { left: 414, right: 447 };
    expect(boundary(preferred, 'right', split)).toBe(867);
    expect(sideBySide(867, preferred, 'right', split)).toEqual({ left: 414, right: 447 });
  });

  it.each([
    [2000, { left: 997, right: 997 }],
    [800, { left: 414, right: 414 }],
  ])('prefers half each at %i px when both minimums fit', (width, widths) => {
    expect(defaultPreference(width, split)).toEqual(widths);
  });

  it('keeps a dragged splitter within both minimums', () => {
    expect(splitterLeft(100, 1200, split)).toEqual({ left: 414, right: 780 });
    expect(splitterLeft(1100, 1200, split)).toEqual({ left: 780, right: 414 });
  });

  it('dims the lower pane more the less of it shows', () => {
    expect(peekOpacity(64, 414, split)).toBeCloseTo(0.6);
    expect(peekOpacity(420, 414, split)).toBeCloseTo(0.85);
  });
});

// The thread pane's own way back, as its composer offers it.
function ThreadPane() {
  const back = useBackToLeftPane();
  return (
    <>
      <button type="button">thread pane</button>
      {back ? <button type="button" onClick={back}>back to main</button> : null}
    </>
  );
}

function Layout() {
  const [active, setActive] = useState<Side>('right');
  return (
    <SplitPaneLayout left={<button type="button">main pane</button>} right={<ThreadPane />}
      activePane={active} onActivePaneChange={setActive} limits={split} />
  );
}

describe('split layout', () => {
  beforeEach(() => localStorage.clear());

  it('shows both panes with a splitter that the arrow keys move when the window is wide', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1206);
    const user = userEvent.setup();
    render(<I18nextProvider i18n={i18n}><Layout /></I18nextProvider>);
    const splitter = screen.getByRole('separator', { name: 'Resize panels' });
    expect(splitter).toHaveAttribute('aria-valuenow', '600');
    splitter.focus();
    await user.keyboard('{ArrowRight}');
    expect(splitter).toHaveAttribute('aria-valuenow', '620');
    expect(JSON.parse(localStorage.getItem('threadPaneWidths') ?? 'null')).toEqual([620, 580]);
    expect(screen.getByRole('button', { name: 'main pane' })).toBeVisible();
    expect(screen.queryByRole('button', { name: 'back to main' })).toBeNull();
  });

  it('stacks in a narrow window and brings the lower pane forward from its strip', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(700);
    const user = userEvent.setup();
    render(<I18nextProvider i18n={i18n}><Layout /></I18nextProvider>);
    expect(screen.queryByRole('separator')).toBeNull();
    expect(screen.queryByRole('button', { name: 'main pane' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Bring left panel to front' }));
    expect(screen.getByRole('button', { name: 'main pane' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'thread pane' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Bring right panel to front' })).toBeInTheDocument();
  });

  it('gives the stacked thread pane a way back to the main pane', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(700);
    const user = userEvent.setup();
    render(<I18nextProvider i18n={i18n}><Layout /></I18nextProvider>);
    await user.click(screen.getByRole('button', { name: 'back to main' }));
    expect(screen.getByRole('button', { name: 'main pane' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'thread pane' })).toBeNull();
  });
});
