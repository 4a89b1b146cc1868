// The width arithmetic of the two-pane layout: preferences, the width at which the panes stack,
// and the drawn widths side by side.

export interface PaneWidths {
  left: number;
  right: number;
}

export interface SplitLimits {
  leftMin: number;
  rightMin: number;
  peek: number;
  splitter: number;
}

export type Side = 'left' | 'right';

const other = (side: Side): Side => (side === 'left' ? 'right' : 'left');
const minOf = (limits: SplitLimits, side: Side) => (side === 'left' ? limits.leftMin : limits.rightMin);

export const isValidWidths = (w: PaneWidths | null | undefined): w is PaneWidths =>
  !!w && Number.isFinite(w.left) && Number.isFinite(w.right) && w.left > 0 && w.right > 0;

/** The preference for a container: half each when both minimums fit, else the minimums. */
export function defaultPreference(container: number, limits: SplitLimits): PaneWidths {
  const a = Math.max(0, container - limits.splitter);
  if (limits.leftMin + limits.rightMin > a) return { left: limits.leftMin, right: limits.rightMin };
  const left = Math.min(a - limits.rightMin, Math.max(limits.leftMin, a / 2));
  return { left, right: a - left };
}

export function normalise(w: PaneWidths, limits: SplitLimits): PaneWidths {
  return { left: Math.max(limits.leftMin, w.left), right: Math.max(limits.rightMin, w.right) };
}

/** The container width that shows the held pane at its preference beside the other at its minimum. */
export function boundary(preferred: PaneWidths, held: Side, limits: SplitLimits): number {
  return preferred[held] + minOf(limits, other(held)) + limits.splitter;
}

/** The drawn widths side by side, honouring the held pane's preference. */
export function sideBySide(container: number, preferred: PaneWidths, held: Side, limits: SplitLimits): PaneWidths {
  const a = Math.max(0, container - limits.splitter);
  const o = other(held);
  const otherWidth = Math.min(preferred[o], Math.max(minOf(limits, o), a - preferred[held]));
  const heldWidth = Math.max(minOf(limits, held), a - otherWidth);
  return held === 'left' ? { left: heldWidth, right: otherWidth } : { left: otherWidth, right: heldWidth };
}

/** The left width a splitter position proposes, kept within both minimums. */
export function splitterLeft(proposal: number, container: number, limits: SplitLimits): PaneWidths {
  const a = Math.max(0, container - limits.splitter);
  const left = Math.min(Math.max(limits.leftMin, a - limits.rightMin), Math.max(limits.leftMin, proposal));
  return { left, right: Math.max(limits.rightMin, a - left) };
}

/** The lower pane's opacity in the stack, growing with the part of it that shows. */
export function peekOpacity(exposed: number, lowerMin: number, limits: SplitLimits): number {
  const span = lowerMin + limits.splitter - limits.peek;
  const ratio = span > 0 ? (exposed - limits.peek) / span : 1;
  return 0.6 + 0.25 * Math.min(1, Math.max(0, ratio));
}

/** What the layout keeps between renders: the side-by-side preference, the stack and who is in front. */
export interface LayoutState {
  paneWidths: PaneWidths | null;
  stackWidths: PaneWidths | null;
  roleHold: Side;
  activePane: Side;
  /**
   * The preference is the default made while one pane was shown: it is made again for each width
   * until the two panes share one (a default for the lone pane's width would not fit them).
   */
  provisional?: boolean;
}

export interface LayoutInput {
  /** The container's width; null before it was measured. */
  container: number | null;
  hasRight: boolean;
  stacking: boolean;
  maximized: Side | null;
  /** The stack handle is being dragged: the layout stays stacked meanwhile. */
  draggingStack: boolean;
}

export type LayoutMode = 'side-by-side' | 'stacking' | 'limit';

export interface Layout {
  mode: LayoutMode;
  /** The width of the pane group (wider than the container in "limit" mode, which then scrolls). */
  effective: number;
  left: number;
  right: number;
  /** The state this layout settled on; `changed` tells whether it differs from the input. */
  state: LayoutState;
  changed: boolean;
}

// Widths closer than this count as equal.
const kTolerance = 0.5;
/** A released drag that leaves the held pane at most this much too wide snaps back beside the other. */
export const kSnapPx = 8;

export const limitWidth = (limits: SplitLimits) => Math.max(limits.leftMin, limits.rightMin) + limits.peek;
export { other as otherSide, minOf as minWidthOf };

const same = (a: PaneWidths | null, b: PaneWidths | null) => a === b || (!!a && !!b && a.left === b.left && a.right === b.right);

/** Lays the panes out for a container, moving into or out of the stack as the width asks. */
export function computeLayout(input: LayoutState, env: LayoutInput, limits: SplitLimits): Layout {
  const s = { ...input };
  const { container } = env;
  const limit = limitWidth(limits);
  const minimums = { left: limits.leftMin, right: limits.rightMin };
  let pref: PaneWidths;
  // Without a preference the default for the width is taken (and kept); one made while a single
  // pane was shown is made again until two panes share the width, and is kept from then on.
  if (isValidWidths(s.paneWidths) && (!s.provisional || container === null)) pref = normalise(s.paneWidths, limits);
  else if (container !== null) {
    s.paneWidths = pref = defaultPreference(container, limits);
    s.provisional = !env.hasRight;
  } else pref = minimums;
  const done = (mode: LayoutMode, effective: number, left: number, right: number): Layout => ({
    mode, effective, left, right, state: s,
    changed: !same(s.paneWidths, input.paneWidths) || !same(s.stackWidths, input.stackWidths) ||
      s.roleHold !== input.roleHold || s.activePane !== input.activePane || !!s.provisional !== !!input.provisional,
  });
  if (!env.hasRight) return done('side-by-side', container ?? 0, container ?? 0, 0);
  if (container === null) {
    if (!env.stacking) {
      s.stackWidths = null;
      return done('side-by-side', pref.left + pref.right + limits.splitter, pref.left, pref.right);
    }
    const cap = limit - limits.peek;
    const width = (side: Side) => (env.maximized === side ? cap : Math.min(pref[side], cap));
    return done('limit', limit, width('left'), width('right'));
  }
  if (!env.stacking) s.stackWidths = null;
  if (s.stackWidths && !env.maximized && !env.draggingStack) {
    const fits = container + kTolerance >= boundary(pref, s.roleHold, limits) ||
      s.stackWidths.left + s.stackWidths.right + limits.splitter <= container + kTolerance;
    if (fits) {
      const side = s.activePane;
      pref = { ...pref, [side]: Math.max(minOf(limits, side), s.stackWidths[side]) };
      s.paneWidths = pref;
      s.roleHold = side;
      s.stackWidths = null;
    }
  }
  if (env.stacking && !s.stackWidths) {
    const below = container < boundary(pref, s.roleHold, limits) - kTolerance;
    if (below || env.maximized) {
      const held = s.roleHold;
      s.stackWidths = below
        ? ({ [held]: pref[held], [other(held)]: minOf(limits, other(held)) } as unknown as PaneWidths)
        : sideBySide(container, pref, held, limits);
    }
  }
  if (!s.stackWidths) {
    let drawn = sideBySide(container, pref, s.roleHold, limits);
    if (s.activePane !== s.roleHold) {
      s.paneWidths = { ...drawn };
      s.roleHold = s.activePane;
      drawn = sideBySide(container, s.paneWidths, s.roleHold, limits);
    }
    return done('side-by-side', container, drawn.left, drawn.right);
  }
  // A container narrower than the limit keeps the group at the limit: the panes keep their
  // minimums and the peek, and the group scrolls sideways inside the container.
  const effective = Math.max(container, limit);
  const stack = s.stackWidths;
  const cap = effective - limits.peek;
  const width = (side: Side) => (env.maximized === side ? cap : Math.min(stack[side], cap));
  return done(container < limit ? 'limit' : 'stacking', effective, width('left'), width('right'));
}

/** The layout a splitter drag proposes: still side by side, or over into the stack. */
export type SplitterOutcome =
  | { kind: 'side'; paneWidths: PaneWidths }
  | { kind: 'stack'; top: Side; stackWidths: PaneWidths };

export function splitterDrag(proposal: number, container: number, limits: SplitLimits, stacking: boolean): SplitterOutcome {
  const a = Math.max(0, container - limits.splitter);
  const fit = limits.leftMin + limits.rightMin <= a;
  if (stacking && fit && proposal < limits.leftMin) {
    const right = Math.max(limits.rightMin, container - Math.max(limits.peek, proposal + limits.splitter));
    return { kind: 'stack', top: 'right', stackWidths: { left: limits.leftMin, right } };
  }
  if (stacking && fit && proposal > container - limits.rightMin) {
    const left = Math.min(Math.max(limits.leftMin, proposal), container - limits.peek);
    return { kind: 'stack', top: 'left', stackWidths: { left, right: limits.rightMin } };
  }
  return { kind: 'side', paneWidths: splitterLeft(proposal, container, limits) };
}

/**
 * The held pane's width when it is at most 8 px wider than what fits beside the other at its
 * minimum (the width that fits), else null.
 */
export function snapWidth(width: number, held: Side, container: number, limits: SplitLimits): number | null {
  const fits = Math.max(0, container - limits.splitter) - minOf(limits, other(held));
  return fits >= minOf(limits, held) && width - fits <= kSnapPx ? fits : null;
}

/** The side-by-side state a snap returns to: the held pane at `width`, the other with the rest. */
export function snappedState(held: Side, width: number, container: number, limits: SplitLimits, active: Side): LayoutState {
  const a = Math.max(0, container - limits.splitter);
  const paneWidths = { [held]: width, [other(held)]: a - width } as unknown as PaneWidths;
  return { paneWidths, stackWidths: null, roleHold: held, activePane: active };
}

/** Where a released splitter drag settles. */
export function releaseSplitter(proposal: number, container: number, limits: SplitLimits, stacking: boolean, state: LayoutState): LayoutState {
  const outcome = splitterDrag(proposal, container, limits, stacking);
  if (outcome.kind === 'side') return { ...state, paneWidths: outcome.paneWidths, stackWidths: null };
  const snap = snapWidth(outcome.stackWidths[outcome.top], outcome.top, container, limits);
  if (snap !== null) return snappedState(outcome.top, snap, container, limits, outcome.top);
  return { ...state, stackWidths: outcome.stackWidths, roleHold: outcome.top, activePane: outcome.top };
}

/** The top pane's width during a stack handle drag, kept within what the group allows. */
export function clampStackWidth(width: number, current: number, top: Side, effective: number, limits: SplitLimits): number {
  const topMin = minOf(limits, top);
  return Math.min(Math.max(topMin, effective - limits.peek), Math.max(Math.min(current, topMin), width));
}

/** The same for a key press, which never leaves the stack except by the snap. */
export function clampStackKeyWidth(width: number, current: number, top: Side, held: boolean, effective: number, limits: SplitLimits): number {
  const topMin = minOf(limits, top);
  const floor = held ? Math.min(current, Math.max(topMin, effective - minOf(limits, other(top)) - limits.splitter)) : Math.min(current, topMin);
  return Math.min(Math.max(topMin, effective - limits.peek), Math.max(floor, width));
}

/**
 * When the held top pane is dragged narrow enough for both panes to fit, the side-by-side state
 * the drag continues in; else null.
 */
export function leaveStackWidths(width: number, top: Side, container: number, limits: SplitLimits): PaneWidths | null {
  const a = Math.max(0, container - limits.splitter);
  const fits = a - minOf(limits, other(top));
  if (fits < minOf(limits, top) || width > fits) return null;
  const topWidth = Math.min(Math.max(minOf(limits, top), width), fits);
  return { [top]: topWidth, [other(top)]: a - topWidth } as unknown as PaneWidths;
}

/** Where a released stack handle drag (or key press) settles. */
export function releaseStack(width: number, top: Side, container: number, limits: SplitLimits, state: LayoutState): LayoutState {
  const topWidth = Math.max(minOf(limits, top), width);
  if (top === state.roleHold) {
    const snap = snapWidth(topWidth, top, container, limits);
    if (snap !== null) return snappedState(top, snap, container, limits, state.activePane);
  }
  const base = state.stackWidths ?? { left: limits.leftMin, right: limits.rightMin };
  const pref = state.paneWidths ?? { left: limits.leftMin, right: limits.rightMin };
  return { ...state, paneWidths: { ...pref, [top]: topWidth }, stackWidths: { ...base, [top]: topWidth } };
}

/** The side-by-side widths a double click on the stack handle splits into, in the stack's proportion. */
export function splitStack(stack: PaneWidths, container: number, limits: SplitLimits): PaneWidths | null {
  const a = Math.max(0, container - limits.splitter);
  if (limits.leftMin + limits.rightMin > a) return null;
  const left = Math.min(Math.max(limits.leftMin, (stack.left / (stack.left + stack.right)) * a), a - limits.rightMin);
  return { left, right: a - left };
}
