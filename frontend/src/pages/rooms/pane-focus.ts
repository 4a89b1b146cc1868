// What a pane's sends ask of the room page before they leave: a focused timeline shown in that
// pane closes, and the pane goes to its newest messages, where the sent message shows.
import type { TimelineItem } from '../../api/room-types';
import { createContext, useContext } from 'react';

export const PaneSendFocusContext = createContext<(() => void) | null>(null);

/** Leaves the focused timeline of the pane around the caller for the live one (nothing outside a pane). */
export function usePaneSendFocus(): () => void {
  return useContext(PaneSendFocusContext) ?? kNothing;
}

const kNothing = () => {};

/** Jumps to a message from inside a pane (the reply quote above its composer). */
export const PaneNavigateContext = createContext<((eventId: string) => void) | null>(null);

/** What the room page does for the message menus of its panes. */
export interface RoomPageControls {
  /** Brings the main pane forward (un-maximised, in front, or alone when the thread cannot stand beside it) with the focus in its composer. */
  bringMainForward: () => void;
  /** Opens the thread of `root` as choosing it from a list does. */
  openThread: (root: string) => void;
  /** Jumps to `eventId` as a reply quote or a search result does. */
  jumpToEvent: (eventId: string) => void;
  /** The items of the focused timeline the pane of `threadRootEventId` (null: the main pane) shows, if it shows one. */
  focusedItems: (threadRootEventId: string | null) => readonly TimelineItem[] | null;
}
