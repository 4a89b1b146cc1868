// The room page's own rules: which workspace a meeting or the minutes window opens with, the
// DingTalk tag, the thread layout, whether the main pane shows and the side panel's width.
import type { PlatformName, TamsiConfig } from '../../data/platforms';
import { workspaceProviderId } from '../../data/platform-site';
import { kRoomSplitLimits, kSplitModeLimits } from './split-pane-layout';
import type { SplitLimits } from './split-layout-math';
import type { BoundWorkspace } from '../../shared/workspaces/workspace-model';

export type ThreadLayoutMode = 'split' | 'stacking';

export const threadLayoutModeOf = (raw: unknown): ThreadLayoutMode => (raw === 'split' ? 'split' : 'stacking');

/** The pane minimums and whether the panes may stack, by layout mode. */
export const splitLimitsOf = (mode: ThreadLayoutMode): SplitLimits => (mode === 'split' ? kSplitModeLimits : kRoomSplitLimits);

export const isDingTalkRoom = (canonicalAlias: string | null | undefined) =>
  typeof canonicalAlias === 'string' && canonicalAlias.startsWith('#_dingtalk_');

/** The room's workspace a meeting invites from: Wexel's first, then Tovra's. */
export function meetingWorkspaceId(workspaces: readonly BoundWorkspace[], config: TamsiConfig | undefined): string | null {
  const of = (platform: PlatformName) => {
    const provider = workspaceProviderId(config, platform === 'wexel' ? 'wexelProvider' : 'tovraProvider');
    return workspaces.find((w) => (provider !== null && w.bridgeProvider === provider) || w.sourceType === platform);
  };
  return (of('wexel') ?? of('tovra'))?.id ?? null;
}

/** The room's workspace on the active platform's workspace provider, for the minutes window. */
export function minutesWorkspaceId(workspaces: readonly BoundWorkspace[], config: TamsiConfig | undefined, platform: PlatformName | null): string | null {
  if (!platform) return null;
  const provider = workspaceProviderId(config, platform === 'wexel' ? 'wexelProvider' : 'tovraProvider');
  return provider ? (workspaces.find((w) => w.bridgeProvider === provider)?.id ?? null) : null;
}

/** Whether the main pane shows beside (or under) an open thread. */
export const mainPaneShown = (threadOpen: boolean, mode: ThreadLayoutMode, maximized: boolean, wide: boolean) =>
  !threadOpen || mode === 'stacking' || (!maximized && wide);

/** Whether the thread pane offers to maximise: always when stacking, else in a wide section. */
export const offersMaximize = (mode: ThreadLayoutMode, wide: boolean) => mode === 'stacking' || wide;

export const kThreadMaximizedKey = 'threadViewMaximized';

export function readThreadMaximized(): boolean {
  try {
    return localStorage.getItem(kThreadMaximizedKey) === 'true';
  } catch {
    return false;
  }
}

export function storeThreadMaximized(maximized: boolean): void {
  try {
    localStorage.setItem(kThreadMaximizedKey, maximized ? 'true' : 'false');
  } catch {
    // Without storage the flag holds for this page only.
  }
}

export const kSidePanelWidthKey = 'roomSidePanel:width';
export const kSidePanelMinWidth = 240;
export const kSidePanelKeyStep = 16;

export function readSidePanelWidth(): number {
  try {
    const value = Number(localStorage.getItem(kSidePanelWidthKey));
    return Number.isFinite(value) && value >= kSidePanelMinWidth ? value : kSidePanelMinWidth;
  } catch {
    return kSidePanelMinWidth;
  }
}

export function storeSidePanelWidth(width: number): void {
  try {
    localStorage.setItem(kSidePanelWidthKey, String(Math.round(width)));
  } catch {
    // Without storage the width holds for this page only.
  }
}

/**
 * The side panel's width within what leaves the panes their minimum: `row` is the width of the
 * panes' section and the panel together.
 */
export function clampSidePanelWidth(width: number, row: number | null, mode: ThreadLayoutMode): number {
  const reserve = mode === 'stacking' ? 524 : 414;
  const max = row === null ? Number.POSITIVE_INFINITY : Math.max(kSidePanelMinWidth, row - reserve);
  return Math.min(max, Math.max(kSidePanelMinWidth, width));
}
