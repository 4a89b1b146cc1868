// Two panes side by side with a splitter; when the window is too narrow for both, the active pane
// lies on top and the other shows as a dimmed strip that brings it forward. The top pane's inner
// edge is a handle that resizes it; dragging the splitter past a minimum stacks the panes, and a
// drag that ends within 8 px of fitting puts them side by side again.
import {
  createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState,
  type CSSProperties, type MouseEvent, type ReactNode,
} from 'react';
import { matrixApi } from '../../api/matrix-api';
import {
  clampStackKeyWidth, clampStackWidth, computeLayout, leaveStackWidths, minWidthOf, otherSide, peekOpacity,
  releaseSplitter, releaseStack, splitStack, splitterDrag, isValidWidths,
  type Layout, type LayoutMode, type LayoutState, type PaneWidths, type Side, type SplitLimits,
} from './split-layout-math';
import styles from './rooms.module.css';
import { useContainerWidth } from '../../ui/use-container-width';
import { useDragInterrupt } from '../../ui/use-drag-interrupt';
import { composerKeys } from '../../ui/held-keys';

/** The layout's own limits, for an owner that passes none. */
export const kDefaultSplitLimits: SplitLimits = { leftMin: 340, rightMin: 360, peek: 64, splitter: 6 };
export const kRoomSplitLimits: SplitLimits = { leftMin: 460, rightMin: 460, peek: 64, splitter: 6 };
export const kSplitModeLimits: SplitLimits = { leftMin: 414, rightMin: 414, peek: 64, splitter: 6 };
export const kThreadPaneWidthsKey = 'threadPaneWidths';
const kDebugKey = 'messenger:debug-split-pane';
const kDebugIntervalMs = 100;
const kKeyStep = 20;

/** The last side-by-side widths, the default for a room without its own. */
export function storedThreadPaneWidths(): PaneWidths | null {
  try {
    const raw = JSON.parse(localStorage.getItem(kThreadPaneWidthsKey) ?? 'null') as [number, number] | null;
    const widths = Array.isArray(raw) ? { left: raw[0], right: raw[1] } : null;
    return isValidWidths(widths) ? widths : null;
  } catch {
    return null;
  }
}

export function storeThreadPaneWidths(widths: PaneWidths): void {
  try {
    localStorage.setItem(kThreadPaneWidthsKey, JSON.stringify([Math.round(widths.left), Math.round(widths.right)]));
  } catch {
    // Without storage the widths hold for this page only.
  }
}

export type SplitInitialState = Partial<LayoutState>;

/** The texts of the layout's own controls. */
export interface SplitLabels {
  resizePanels: string;
  resizeTopPane: string;
  bringLeft: string;
  bringRight: string;
}

export const kDefaultSplitLabels: SplitLabels = {
  resizePanels: 'Resize panels',
  resizeTopPane: 'Resize the top pane',
  bringLeft: 'Bring left panel to front',
  bringRight: 'Bring right panel to front',
};

const sameWidths = (a: PaneWidths | null | undefined, b: PaneWidths | null | undefined) =>
  a === b || (!!a && !!b && a.left === b.left && a.right === b.right);

export interface SplitStateChange extends LayoutState {
  /** A drag is in progress: the state is not final yet. */
  dragging: boolean;
}

interface Props {
  /** The panes; an absent one is hidden and the other takes the whole width. */
  left?: ReactNode;
  right?: ReactNode;
  /** The preferred side-by-side widths when the owner keeps them; else the layout keeps its own. */
  paneWidths?: PaneWidths | null;
  onPaneWidthsChange?: (widths: PaneWidths | null) => void;
  /** The pane in front when the owner keeps it; else the layout keeps its own. */
  activePane?: Side;
  onActivePaneChange?: (side: Side) => void;
  /** An already active pane was clicked: its owner puts the caret in it. */
  onFocusRequest?: (side: Side) => void;
  onModeChange?: (mode: LayoutMode) => void;
  onStateChange?: (state: SplitStateChange) => void;
  limits?: SplitLimits;
  stackingEnabled?: boolean;
  initialState?: SplitInitialState;
  maximized?: Side | null;
  /** False hides the right pane even when it has content. */
  showRightPane?: boolean;
  labels?: Partial<SplitLabels>;
}

type Drag =
  | { kind: 'splitter'; pointerId: number; proposal: number | null }
  | { kind: 'stack'; pointerId: number; top: Side; startX: number; startWidth: number; width: number };

// What a click on these leaves alone: they do their own thing with it.
const kOwnClick = 'button, a, input, textarea, select, summary, [role="button"], [role="link"], [role="menuitem"], [contenteditable]:not([contenteditable="false"])';

export { useContainerWidth };

// Inside the right pane while the panes are stacked: brings the left (main) pane forward.
const BackToLeftPane = createContext<(() => void) | null>(null);

/** In a stacked right pane, the way back to the left one; null side by side or elsewhere. */
export const useBackToLeftPane = () => useContext(BackToLeftPane);

export function SplitPaneLayout({
  left, right, paneWidths: ownerWidths, onPaneWidthsChange, activePane: ownerActive, onActivePaneChange, onFocusRequest,
  onModeChange, onStateChange, limits = kDefaultSplitLimits, stackingEnabled = true, initialState, maximized = null,
  showRightPane = true, labels,
}: Props) {
  const text = { ...kDefaultSplitLabels, ...labels };
  const [ref, container] = useContainerWidth();
  const [held, setHeld] = useState<Omit<LayoutState, 'activePane'>>(() => ({
    paneWidths: ownerWidths ?? initialState?.paneWidths ?? null,
    stackWidths: initialState?.stackWidths ?? null,
    roleHold: initialState?.roleHold ?? 'right',
  }));
  // Widths the owner sets replace the preference; the layout's own changes are reported back.
  const [ownerSeen, setOwnerSeen] = useState(ownerWidths);
  if (ownerWidths !== undefined && !sameWidths(ownerWidths, ownerSeen)) {
    setOwnerSeen(ownerWidths);
    setHeld((h) => ({ ...h, paneWidths: ownerWidths, provisional: false }));
  }
  const [ownActive, setOwnActive] = useState<Side>(initialState?.activePane ?? 'right');
  const activePane = ownerActive ?? ownActive;
  const controlledActive = ownerActive !== undefined;
  const changeActive = useCallback((side: Side) => {
    if (!controlledActive) setOwnActive(side);
    onActivePaneChange?.(side);
  }, [controlledActive, onActivePaneChange]);
  const [drag, setDragState] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const setDrag = (next: Drag | null) => {
    dragRef.current = next;
    setDragState(next);
  };
  const hasLeft = left !== undefined && left !== null;
  const hasRight = showRightPane && right !== undefined && right !== null;
  const both = hasLeft && hasRight;
  const layout = computeLayout({ ...held, activePane }, {
    container, hasRight: both, stacking: stackingEnabled, maximized: both ? maximized : null, draggingStack: drag !== null,
  }, limits);
  // What the layout settled on (the default preference, a move into or out of the stack) is kept.
  if (layout.changed) {
    const { paneWidths, stackWidths, roleHold, provisional } = layout.state;
    setHeld({ paneWidths, stackWidths, roleHold, provisional });
  }
  const layoutRef = useRef<{ layout: Layout; container: number }>({ layout, container: container ?? layout.effective });
  useLayoutEffect(() => {
    layoutRef.current = { layout, container: container ?? layout.effective };
  });
  const current = layout.state;

  // Everything the owner keeps is reported after each layout.
  const report = useRef(onStateChange);
  useLayoutEffect(() => {
    report.current = onStateChange;
  });
  const { paneWidths, stackWidths, roleHold } = current;
  const dragging = drag !== null;
  useEffect(() => {
    if (!both) return;
    report.current?.({ activePane, roleHold, paneWidths, stackWidths, dragging });
  }, [both, activePane, roleHold, paneWidths, stackWidths, dragging]);
  useDebugLog(layout, activePane, dragging);
  const reportWidths = useRef(onPaneWidthsChange);
  const reportMode = useRef(onModeChange);
  useLayoutEffect(() => {
    reportWidths.current = onPaneWidthsChange;
    reportMode.current = onModeChange;
  });
  const reportedWidths = useRef<PaneWidths | null | undefined>(ownerWidths ?? initialState?.paneWidths ?? null);
  useEffect(() => {
    if (sameWidths(paneWidths, reportedWidths.current)) return;
    reportedWidths.current = paneWidths;
    reportWidths.current?.(paneWidths);
  }, [paneWidths]);
  // The mode is told once the section has been measured.
  const mode = both && container !== null ? layout.mode : null;
  const reportedMode = useRef<LayoutMode | null>(null);
  useEffect(() => {
    if (mode === null || mode === reportedMode.current) return;
    reportedMode.current = mode;
    reportMode.current?.(mode);
  }, [mode]);

  // A pane that is maximised comes to the front: its owner brings it there, or the layout itself.
  if (!controlledActive && both && maximized && maximized !== ownActive) setOwnActive(maximized);
  useEffect(() => {
    if (controlledActive && both && maximized && maximized !== activePane) onActivePaneChange?.(maximized);
  }, [controlledActive, both, maximized, activePane, onActivePaneChange]);

  // A drag ends when the window loses focus, the page is hidden or the right pane goes away: a
  // splitter drag keeps where it got to, a stack drag takes its current width.
  const endDrag = useCallback(() => {
    const d = dragRef.current;
    if (!d) return;
    if (d.kind === 'stack') {
      const { layout: l, container: w } = layoutRef.current;
      setHeld((rest) => {
        const next = releaseStack(d.width, d.top, w, limits, { ...rest, activePane: l.state.activePane });
        return { paneWidths: next.paneWidths, stackWidths: next.stackWidths, roleHold: next.roleHold };
      });
    }
    setDrag(null);
  }, [limits]);
  useDragInterrupt(dragging, endDrag);
  useEffect(() => {
    if (!dragging) return;
    const previous = document.body.style.cursor;
    document.body.style.cursor = 'col-resize';
    return () => {
      document.body.style.cursor = previous;
    };
  }, [dragging]);
  useEffect(() => {
    if (!both) endDrag();
  }, [both, endDrag]);

  const width = container ?? layout.effective;
  const proposalAt = (clientX: number) => {
    const box = ref.current?.getBoundingClientRect();
    return box ? clientX - box.left - limits.splitter / 2 : null;
  };
  const moveSplitter = (proposal: number) => {
    const outcome = splitterDrag(proposal, width, limits, stackingEnabled);
    if (outcome.kind === 'side') {
      setHeld((h) => ({ ...h, paneWidths: outcome.paneWidths, stackWidths: null, roleHold: 'left' }));
      return;
    }
    setHeld((h) => ({ ...h, stackWidths: outcome.stackWidths, roleHold: outcome.top }));
    if (outcome.top !== activePane) changeActive(outcome.top);
  };
  const settle = (next: LayoutState) => {
    setHeld({ paneWidths: next.paneWidths, stackWidths: next.stackWidths, roleHold: next.roleHold });
    if (next.activePane !== activePane) changeActive(next.activePane);
  };

  // Clicking into a pane brings it forward and puts the caret in its field, unless the click was
  // meant for a control or selected text.
  const pressedActive = useRef<boolean | null>(null);
  const paneClick = (side: Side) => (e: MouseEvent<HTMLDivElement>) => {
    const target = e.target as Element;
    if (target.closest?.(kOwnClick)) return;
    if ((window.getSelection()?.toString() ?? '') !== '') return;
    const wasActive = pressedActive.current ?? side === activePane;
    pressedActive.current = null;
    if (wasActive && onFocusRequest) {
      onFocusRequest(side);
      return;
    }
    const field = e.currentTarget.querySelector<HTMLElement>('[contenteditable="true"], textarea');
    field?.focus();
    changeActive(side);
  };

  // The strip of the pane behind brings it forward with the caret in its field, as a click into
  // the pane would: the pane is inert until it is drawn in front, so what is typed meanwhile is held
  // for its field.
  const bringForward = (side: Side) => {
    const pane = ref.current?.querySelector(`[data-pane="${side}"]`);
    const field = pane?.querySelector('[contenteditable="true"], textarea') ?? null;
    if (field && onFocusRequest) composerKeys.hold();
    changeActive(side);
    if (field) onFocusRequest?.(side);
  };

  const dragMove = (clientX: number) => {
    const d = dragRef.current;
    if (!d) return;
    if (d.kind === 'splitter') {
      const proposal = proposalAt(clientX);
      if (proposal === null) return;
      setDrag({ ...d, proposal });
      moveSplitter(proposal);
      return;
    }
    const moved = d.top === 'left' ? clientX - d.startX : d.startX - clientX;
    const next = clampStackWidth(d.startWidth + moved, d.width, d.top, layout.effective, limits);
    if (d.top === roleHold) {
      const sideWidths = leaveStackWidths(next, d.top, width, limits);
      if (sideWidths) {
        setHeld((h) => ({ ...h, paneWidths: sideWidths, stackWidths: null, roleHold: d.top }));
        setDrag({ kind: 'splitter', pointerId: d.pointerId, proposal: null });
        return;
      }
    }
    setDrag({ ...d, width: next });
    setHeld((h) => ({ ...h, stackWidths: { ...(h.stackWidths ?? { left: limits.leftMin, right: limits.rightMin }), [d.top]: next } }));
  };

  const dragEnd = (clientX: number) => {
    const d = dragRef.current;
    if (!d) return;
    setDrag(null);
    if (d.kind === 'splitter') {
      const proposal = proposalAt(clientX) ?? d.proposal;
      if (proposal !== null && stackingEnabled) settle(releaseSplitter(proposal, width, limits, stackingEnabled, current));
      return;
    }
    settle(releaseStack(d.width, d.top, width, limits, current));
  };

  let group = { width: '100%' as number | string, overflowX: 'hidden' as 'hidden' | 'auto' };
  let leftBox: CSSProperties = { left: 0, right: 0 };
  let rightBox: CSSProperties = { display: 'none' };
  let between: ReactNode = null;
  let lowerSide: Side | null = null;
  if (!hasLeft && hasRight) {
    leftBox = { display: 'none' };
    rightBox = { left: 0, right: 0 };
  } else if (both && layout.mode === 'side-by-side') {
    const maxLeft = Math.max(limits.leftMin, width - limits.splitter - limits.rightMin);
    leftBox = { left: 0, width: layout.left };
    rightBox = { right: 0, width: layout.right };
    between = (
      // A focusable separator is a widget: the arrow keys move it.
      // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions, jsx-a11y/no-noninteractive-tabindex
      <div role="separator" aria-orientation="vertical" aria-label={text.resizePanels} tabIndex={0}
        data-testid="thread-pane-resize-handle"
        aria-valuemin={limits.leftMin} aria-valuemax={maxLeft} aria-valuenow={Math.round(layout.left)}
        className={styles.splitter} style={{ left: layout.left, width: limits.splitter }}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
          e.preventDefault();
          const proposal = layout.left + (e.key === 'ArrowLeft' ? -kKeyStep : kKeyStep);
          setHeld((h) => ({ ...h, paneWidths: splitterDragSide(proposal, width, limits), stackWidths: null, roleHold: 'left' }));
        }}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          setDrag({ kind: 'splitter', pointerId: e.pointerId, proposal: null });
        }}
        onPointerMove={(e) => dragMove(e.clientX)}
        onPointerUp={(e) => dragEnd(e.clientX)} />
    );
  } else if (both) {
    // The active pane (or the one being resized) on top; the other's exposed strip brings it forward.
    const top: Side = drag?.kind === 'stack' ? drag.top : activePane;
    const lower = otherSide(top);
    lowerSide = lower;
    const topWidth = top === 'left' ? layout.left : layout.right;
    const lowerWidth = lower === 'left' ? layout.left : layout.right;
    const exposed = layout.effective - topWidth;
    const place = (side: Side, w: number): CSSProperties => (side === 'left' ? { left: 0, width: w } : { right: 0, width: w });
    const topBox = { ...place(top, topWidth), zIndex: 1, boxShadow: 'var(--shadow-page)' };
    const lowerBox = { ...place(lower, lowerWidth), zIndex: 0, opacity: peekOpacity(exposed, minWidthOf(limits, lower), limits) };
    leftBox = top === 'left' ? topBox : lowerBox;
    rightBox = top === 'right' ? topBox : lowerBox;
    group = { width: layout.effective, overflowX: layout.mode === 'limit' ? 'auto' : 'hidden' };
    const handleAt = top === 'left' ? { left: topWidth - limits.splitter / 2 } : { right: topWidth - limits.splitter / 2 };
    between = (
      <>
        <button type="button" className={styles.peek} style={place(lower, exposed)} data-side={lower}
          title={lower === 'left' ? text.bringLeft : text.bringRight}
          aria-label={lower === 'left' ? text.bringLeft : text.bringRight}
          onClick={() => bringForward(lower)}>
          <span className={styles.peekGrip} aria-hidden="true" />
        </button>
        {!maximized ? (
          // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions, jsx-a11y/no-noninteractive-tabindex
          <div role="separator" aria-orientation="vertical" aria-label={text.resizeTopPane} tabIndex={0}
            // In a section narrower than the limit the top pane is narrower than its minimum.
            aria-valuenow={Math.round(topWidth)} aria-valuemin={Math.round(Math.min(minWidthOf(limits, top), topWidth))}
            aria-valuemax={Math.round(Math.max(minWidthOf(limits, top), topWidth, layout.effective - limits.peek))}
            className={styles.stackHandle} style={{ ...handleAt, width: limits.splitter }}
            onKeyDown={(e) => {
              if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
              e.preventDefault();
              const grow = (e.key === 'ArrowRight') === (top === 'left') ? kKeyStep : -kKeyStep;
              const next = clampStackKeyWidth(topWidth + grow, topWidth, top, top === roleHold, layout.effective, limits);
              settle(releaseStack(next, top, width, limits, current));
            }}
            onPointerDown={(e) => {
              e.currentTarget.setPointerCapture?.(e.pointerId);
              setDrag({ kind: 'stack', pointerId: e.pointerId, top, startX: e.clientX, startWidth: topWidth, width: topWidth });
            }}
            onPointerMove={(e) => dragMove(e.clientX)}
            onPointerUp={(e) => dragEnd(e.clientX)}
            onDoubleClick={() => {
              if (maximized || !current.stackWidths) return;
              const split = splitStack(current.stackWidths, width, limits);
              if (split) setHeld((h) => ({ ...h, paneWidths: split, stackWidths: null }));
            }} />
        ) : null}
      </>
    );
  }

  const lowered = (side: Side) => (lowerSide === side ? { inert: true, 'aria-hidden': true } : {});
  const paneProps = (side: Side) => ({
    className: styles.splitPane,
    'data-pane': side,
    'data-active': side === activePane ? 'true' : 'false',
    onPointerDown: () => {
      pressedActive.current = side === activePane;
      if (side !== activePane) changeActive(side);
    },
    ...lowered(side),
  });
  return (
    <div ref={ref} className={styles.split} style={{ overflowX: group.overflowX }} data-mode={both ? layout.mode : 'single'}>
      <div style={{ position: 'relative', width: group.width, height: '100%', flex: 'none' }}>
        {/* The click only moves the caret the keyboard can move otherwise. */}
        {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions */}
        <div {...paneProps('left')} style={leftBox} onClick={paneClick('left')}>{hasLeft ? left : null}</div>
        {between}
        {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions */}
        <div {...paneProps('right')} style={rightBox} onClick={paneClick('right')}>
          <BackToLeftPane.Provider value={lowerSide === 'left' ? () => changeActive('left') : null}>
            {hasRight ? right : null}
          </BackToLeftPane.Provider>
        </div>
      </div>
    </div>
  );
}

function splitterDragSide(proposal: number, container: number, limits: SplitLimits): PaneWidths {
  const outcome = splitterDrag(proposal, container, limits, false);
  return outcome.kind === 'side' ? outcome.paneWidths : { left: limits.leftMin, right: limits.rightMin };
}

// With `messenger:debug-split-pane` set to "1", each layout change goes to the log, at most ten a second.
function useDebugLog(layout: Layout, activePane: Side, dragging: boolean) {
  const last = useRef(0);
  const line = `mode=${layout.mode} left=${Math.round(layout.left)} right=${Math.round(layout.right)} ` +
    `prefs=${JSON.stringify(layout.state.paneWidths)} stack=${JSON.stringify(layout.state.stackWidths)} ` +
    `role=${layout.state.roleHold} active=${activePane} dragging=${dragging}`;
  useEffect(() => {
    let on = false;
    try {
      on = localStorage.getItem(kDebugKey) === '1';
    } catch {
      on = false;
    }
    const now = Date.now();
    if (!on || now - last.current < kDebugIntervalMs) return;
    last.current = now;
    void matrixApi.logFrontend('debug', `[split-pane] ${line}`).catch(() => {});
  }, [line]);
}
