import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import {
  boundary, computeLayout, defaultPreference, peekOpacity, releaseSplitter, releaseStack, sideBySide, splitStack, splitterDrag, splitterLeft,
  type LayoutState, type Side,
} from './split-layout-math';
import { SplitPaneLayout, useBackToLeftPane, type SplitStateChange } from './split-pane-layout';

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

function BackLayout() {
  const [active, setActive] = useState<Side>('right');
  return (
    <SplitPaneLayout left={<button type="button">main pane</button>} right={<ThreadPane />}
      activePane={active} onActivePaneChange={setActive} limits={split} />
  );
}

const env = (container: number | null, more: Partial<Parameters<typeof computeLayout>[1]> = {}) =>
  ({ container, hasRight: true, stacking: true, maximized: null, draggingStack: false, ...more });
const state = (more: Partial<LayoutState> = {}): LayoutState =>
  ({ paneWidths: { left: 414, right: 447 }, stackWidths: null, roleHold: 'right', activePane: 'right', ...more });

describe('split layout modes', () => {
  it.each([
    ['both panes fit at the boundary', 867, state(), 'side-by-side', { left: 414, right: 447 }],
    ['one pixel less stacks the held pane on top', 866, state(), 'stacking', { left: 414, right: 447 }],
    ['a window narrower than the limit overflows', 400, state(), 'limit', { left: 414, right: 414 }],
    ['an unmeasured window is at the limit', null, state(), 'limit', { left: 414, right: 414 }],
    ['without stacking the panes stay side by side', 600, state(), 'side-by-side', { left: 414, right: 414 }],
  ] as const)('%s', (_, container, input, mode, widths) => {
    const stacking = !_.startsWith('without');
    const layout = computeLayout(input, env(container, { stacking }), split);
    expect(layout.mode).toBe(mode);
    expect({ left: layout.left, right: layout.right }).toEqual(widths);
  });

  it('leaves the stack when the window grows wide enough, the active pane keeping its stacked width', () => {
    const stacked = computeLayout(state(), env(866), split).state;
    expect(stacked.stackWidths).toEqual({ left: 414, right: 447 });
    const wide = computeLayout({ ...stacked, activePane: 'left' }, env(1400), split);
    expect(wide.mode).toBe('side-by-side');
    expect(wide.state).toMatchObject({ stackWidths: null, roleHold: 'left' });
    expect({ left: wide.left, right: wide.right }).toEqual({ left: 947, right: 447 });
  });

  it('stacks a maximised pane at the full width less the peek', () => {
    const layout = computeLayout(state(), env(1400, { maximized: 'right' }), split);
    expect(layout.mode).toBe('stacking');
    expect(layout.right).toBe(1400 - 64);
  });

  it('stays stacked while the stack handle is dragged', () => {
    const stacked = { ...state(), stackWidths: { left: 414, right: 500 } };
    expect(computeLayout(stacked, env(1400, { draggingStack: true }), split).mode).toBe('stacking');
  });
});

describe('split layout drags', () => {
  it('stacks with the thread on top when the splitter is dragged past the left minimum, and snaps back within 8 px', () => {
    expect(splitterDrag(100, 1400, split, true)).toEqual({ kind: 'stack', top: 'right', stackWidths: { left: 414, right: 1294 } });
    expect(splitterDrag(1390, 1400, split, true)).toEqual({ kind: 'stack', top: 'left', stackWidths: { left: 1336, right: 414 } });
    // Released 3 px short of fitting: side by side again with the thread at the width that fits.
    expect(releaseSplitter(411, 1400, split, true, state())).toEqual({
      paneWidths: { left: 414, right: 980 }, stackWidths: null, roleHold: 'right', activePane: 'right',
    });
    expect(releaseSplitter(100, 1400, split, true, state()).stackWidths).toEqual({ left: 414, right: 1294 });
    expect(splitterDrag(100, 1400, split, false)).toEqual({ kind: 'side', paneWidths: { left: 414, right: 980 } });
  });

  it('keeps a released stack handle width as the preference, or snaps when the held pane nearly fits', () => {
    const stacked = { ...state(), stackWidths: { left: 414, right: 1000 } };
    expect(releaseStack(1100, 'right', 1400, split, stacked)).toMatchObject({
      paneWidths: { left: 414, right: 1100 }, stackWidths: { left: 414, right: 1100 },
    });
    expect(releaseStack(985, 'right', 1400, split, stacked)).toMatchObject({ stackWidths: null, paneWidths: { left: 414, right: 980 } });
    expect(releaseStack(200, 'right', 1400, split, { ...stacked, roleHold: 'left' }).paneWidths?.right).toBe(414);
  });

  it('splits the stack in its proportion on a double click, unless the minimums do not fit', () => {
    expect(splitStack({ left: 500, right: 1000 }, 1506, split)).toEqual({ left: 500, right: 1000 });
    expect(splitStack({ left: 100, right: 1000 }, 1506, split)).toEqual({ left: 414, right: 1086 });
    expect(splitStack({ left: 500, right: 500 }, 800, split)).toBeNull();
  });
});

function Layout({ onState, maximized = null }: { onState?: (s: SplitStateChange) => void; maximized?: Side | null }) {
  const [active, setActive] = useState<Side>('right');
  return (
    <SplitPaneLayout left={<div><p>main text</p><button type="button">main pane</button><textarea aria-label="main field" /></div>}
      right={<button type="button">thread pane</button>}
      activePane={active} onActivePaneChange={setActive} limits={split} onStateChange={onState} maximized={maximized} />
  );
}

const renderLayout = (width: number, props: Parameters<typeof Layout>[0] = {}) => {
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(width);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width, height: 600 } as DOMRect);
  return render(<I18nextProvider i18n={i18n}><Layout {...props} /></I18nextProvider>);
};

describe('split layout', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it('shows both panes with a splitter that the arrow keys move when the window is wide', async () => {
    const onState = vi.fn();
    const user = userEvent.setup();
    renderLayout(1206, { onState });
    const splitter = screen.getByRole('separator', { name: 'Resize panels' });
    expect(splitter).toHaveAttribute('aria-valuenow', '600');
    splitter.focus();
    await user.keyboard('{ArrowRight}');
    expect(splitter).toHaveAttribute('aria-valuenow', '620');
    expect(onState).toHaveBeenLastCalledWith(expect.objectContaining({ paneWidths: { left: 620, right: 580 }, stackWidths: null, dragging: false }));
    expect(screen.getByRole('button', { name: 'main pane' })).toBeVisible();
    expect(screen.queryByRole('button', { name: 'back to main' })).toBeNull();
  });

  it('stacks in a narrow window, brings the lower pane forward from its strip and resizes the top pane by its handle', async () => {
    const user = userEvent.setup();
    renderLayout(700);
    expect(screen.queryByRole('separator', { name: 'Resize panels' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'main pane' })).toBeNull();
    const handle = screen.getByRole('separator', { name: 'Resize the top pane' });
    handle.focus();
    await user.keyboard('{ArrowLeft}');
    expect(handle).toHaveStyle({ right: '431px' });
    await user.click(screen.getByRole('button', { name: 'Bring left panel to front' }));
    expect(screen.getByRole('button', { name: 'main pane' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'thread pane' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Bring right panel to front' })).toBeInTheDocument();
  });

  it('keeps the stacked group at the limit width in a section narrower than it, which then scrolls sideways', () => {
    const { container } = renderLayout(400);
    const section = container.querySelector('[data-mode]') as HTMLElement;
    expect(section).toHaveAttribute('data-mode', 'limit');
    expect(section).toHaveStyle({ overflowX: 'auto' });
    // The group: the top pane at its minimum and the peek beside it.
    expect(section.firstElementChild).toHaveStyle({ width: '478px' });
    expect(container.querySelector('[data-pane="right"]')).toHaveStyle({ width: '414px' });
    expect(screen.getByRole('button', { name: 'Bring left panel to front' })).toHaveStyle({ width: '64px' });
  });

  it('gives the stacked thread pane a way back to the main pane', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(700);
    const user = userEvent.setup();
    render(<I18nextProvider i18n={i18n}><BackLayout /></I18nextProvider>);
    await user.click(screen.getByRole('button', { name: 'back to main' }));
    expect(screen.getByRole('button', { name: 'main pane' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'thread pane' })).toBeNull();
  });

  it('stacks when the splitter is dragged to the far left, and a lost window focus ends the drag', () => {
    const onState = vi.fn();
    renderLayout(1400, { onState });
    const splitter = screen.getByRole('separator', { name: 'Resize panels' });
    fireEvent.pointerDown(splitter, { pointerId: 1, clientX: 700 });
    fireEvent.pointerMove(splitter, { pointerId: 1, clientX: 50 });
    expect(onState).toHaveBeenLastCalledWith(expect.objectContaining({ dragging: true, activePane: 'right', stackWidths: { left: 414, right: 1336 } }));
    expect(document.body.style.cursor).toBe('col-resize');
    act(() => void window.dispatchEvent(new Event('blur')));
    expect(onState).toHaveBeenLastCalledWith(expect.objectContaining({ dragging: false, stackWidths: { left: 414, right: 1336 } }));
    expect(document.body.style.cursor).toBe('');
    expect(screen.getByRole('separator', { name: 'Resize the top pane' })).toBeInTheDocument();
  });

  it('a click on the free space of a pane brings it forward and puts the caret in its field', async () => {
    const user = userEvent.setup();
    renderLayout(1400);
    expect(screen.getByText('main text').closest('[data-pane]')).toHaveAttribute('data-active', 'false');
    await user.click(screen.getByText('main text'));
    expect(screen.getByRole('textbox', { name: 'main field' })).toHaveFocus();
    expect(screen.getByText('main text').closest('[data-pane]')).toHaveAttribute('data-active', 'true');
  });

  it('a maximised thread stacks over the whole width without a handle', () => {
    renderLayout(1400, { maximized: 'right' });
    expect(screen.queryByRole('separator')).toBeNull();
    expect(screen.getByRole('button', { name: 'Bring left panel to front' })).toHaveStyle({ width: '64px' });
  });
});

describe('split layout preference', () => {
  it('makes its default preference for every layout, for the width two panes share once they do', () => {
    const single = computeLayout({ ...state(), paneWidths: null }, env(1400, { hasRight: false }), split);
    expect(single.state.paneWidths).toEqual({ left: 697, right: 697 });
    expect(single.changed).toBe(true);
    // The lone pane's default is made again for a width of its own, not kept for the two panes.
    const narrower = computeLayout(single.state, env(700, { hasRight: false }), split);
    expect(narrower.state.paneWidths).toEqual({ left: 414, right: 414 });
    const both = computeLayout(narrower.state, env(1151), split);
    expect(both.mode).toBe('side-by-side');
    expect(both.state.paneWidths).toEqual({ left: 572.5, right: 572.5 });
    // From then on it is the preference: another width keeps it.
    const wider = computeLayout(both.state, env(1400), split);
    expect(wider.state.paneWidths).toEqual({ left: 572.5, right: 572.5 });
    expect(computeLayout(wider.state, env(1400), split).changed).toBe(false);
  });
});

describe('split layout interface', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });
  const at = (width: number) => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(width);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width, height: 600 } as DOMRect);
  };
  const panes = { left: <button type="button">main pane</button>, right: <button type="button">thread pane</button> };
  const modeOf = (container: HTMLElement) => container.querySelector('[data-mode]')?.getAttribute('data-mode');

  it('fits 340 and 360 px panes beside a 6 px splitter when the owner gives no limits', () => {
    at(706);
    const { container } = render(<SplitPaneLayout {...panes} />);
    expect(modeOf(container)).toBe('side-by-side');
    const splitter = screen.getByRole('separator', { name: 'Resize panels' });
    expect(splitter).toHaveAttribute('aria-valuemin', '340');
    expect(splitter).toHaveAttribute('aria-valuenow', '340');
  });

  it('keeps the front pane itself, starting with the initial state\'s', async () => {
    at(700);
    const user = userEvent.setup();
    render(<SplitPaneLayout {...panes} limits={split} initialState={{ activePane: 'left' }} />);
    expect(screen.getByRole('button', { name: 'main pane' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'thread pane' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Bring right panel to front' }));
    expect(screen.getByRole('button', { name: 'thread pane' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'main pane' })).toBeNull();
  });

  it('hides the right pane when told to, even with its content given', () => {
    at(1206);
    const { container } = render(<SplitPaneLayout {...panes} limits={split} showRightPane={false} />);
    expect(modeOf(container)).toBe('single');
    expect(screen.queryByRole('button', { name: 'thread pane' })).toBeNull();
    expect(screen.getByRole('button', { name: 'main pane' })).toBeVisible();
  });

  it('names its controls with the owner\'s labels, else with its own whatever the language', async () => {
    at(700);
    await act(async () => void (await i18n.changeLanguage('zh-CN')));
    try {
      const { unmount } = render(<I18nextProvider i18n={i18n}><SplitPaneLayout {...panes} limits={split} /></I18nextProvider>);
      expect(screen.getByRole('separator', { name: 'Resize the top pane' })).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'Bring left panel to front' })).toBeInTheDocument();
      unmount();
      render(<SplitPaneLayout {...panes} limits={split} labels={{ resizeTopPane: 'top', bringLeft: 'to the main pane' }} />);
      expect(screen.getByRole('separator', { name: 'top' })).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'to the main pane' })).toBeInTheDocument();
    } finally {
      await act(async () => void (await i18n.changeLanguage('en')));
    }
  });

  it('tells the owner the mode and the preferred widths it settles on', async () => {
    at(1206);
    const user = userEvent.setup();
    const onModeChange = vi.fn();
    const onPaneWidthsChange = vi.fn();
    render(<SplitPaneLayout {...panes} limits={split} onModeChange={onModeChange} onPaneWidthsChange={onPaneWidthsChange} />);
    expect(onModeChange.mock.calls).toEqual([['side-by-side']]);
    expect(onPaneWidthsChange).toHaveBeenLastCalledWith({ left: 600, right: 600 });
    screen.getByRole('separator', { name: 'Resize panels' }).focus();
    await user.keyboard('{ArrowRight}');
    expect(onPaneWidthsChange).toHaveBeenLastCalledWith({ left: 620, right: 580 });
  });

  it('takes the preferred widths the owner keeps', () => {
    at(1206);
    const { rerender } = render(<SplitPaneLayout {...panes} limits={split} paneWidths={{ left: 500, right: 700 }} />);
    const splitter = screen.getByRole('separator', { name: 'Resize panels' });
    expect(splitter).toHaveAttribute('aria-valuenow', '500');
    rerender(<SplitPaneLayout {...panes} limits={split} paneWidths={{ left: 700, right: 500 }} />);
    expect(splitter).toHaveAttribute('aria-valuenow', '700');
  });
});
