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
