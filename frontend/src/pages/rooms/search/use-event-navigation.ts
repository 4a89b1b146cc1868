// Jumping to a message from anywhere in the room page (a search hit, a reply quote, a thread's
// root): to its row when a live pane already holds it, else to a focused timeline around it in
// the pane of the timeline it belongs to.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import { queryKeys } from '../../../data/query-keys';
import type { TimelineItem } from '../../../api/room-types';
import type { TimelineNavigationTarget } from '../room-timeline-view';
import type { TimelineWindow } from '../timeline-window';
import { holdsEvent, useFocusedTimeline } from './use-focused-timeline';


interface Options {
  roomId: string;
  openThreadId: string | null;
  openThread: (threadRootEventId: string) => void;
  closeThread: () => void;
  /** Gives the thread back its place beside the main pane. */
  unmaximize: () => void;
  /** The room's section is wide enough to show the main pane beside the thread. */
  wide: boolean;
}

/** Whether the timeline's message `eventId` starts a thread. */
function isThreadRoot(items: readonly TimelineItem[] | undefined, eventId: string): boolean {
  return (items ?? []).some((item) => item.kind === 'message' && item.message.eventId === eventId && !!item.message.threadSummary);
}

export function useEventNavigation({ roomId, openThreadId, openThread, closeThread, unmaximize, wide }: Options) {
  const client = useQueryClient();
  const focus = useFocusedTimeline(roomId);
  // A target holds for the room it was aimed in: another room, and a return to this one, start
  // without one.
  const [aimed, setTarget] = useState<(TimelineNavigationTarget & { roomId: string }) | null>(null);
  const [targetRoom, setTargetRoom] = useState(roomId);
  if (targetRoom !== roomId) {
    setTargetRoom(roomId);
    setTarget(null);
  }
  const target = aimed && aimed.roomId === roomId ? aimed : null;
  const token = useRef(0);
  const aim = useCallback(
    (pane: string | null, eventId: string) =>
      setTarget({ roomId, eventId, requestToken: ++token.current, threadRootEventId: pane }),
    [roomId],
  );

  /** Shows the message; the pane it is shown in (its thread, null for the main pane), or undefined when it cannot be shown. */
  const navigateToEvent = useCallback(async (eventId: string): Promise<string | null | undefined> => {
    focus.setError(null);
    const { session } = focus;
    const main = client.getQueryData<TimelineWindow>(queryKeys.timeline(roomId));
    // A thread's root is the thread's place in the main timeline, shown there with the thread
    // giving way as below: a focus that holds it (a thread's begins with its root) is not aimed at
    // it again.
    const knownRoot = eventId === openThreadId || isThreadRoot(main?.items, eventId) || isThreadRoot(session?.items, eventId);
    if (session && !knownRoot && holdsEvent(session.items, eventId)) {
      const root = session.threadRootEventId === session.targetEventId ? null : session.threadRootEventId;
      aim(root, eventId);
      return root;
    }
    // A message of the main timeline is shown there; a narrow section cannot show it beside an
    // open thread, so the thread gives way. A thread's root is the thread's place in the main
    // timeline: a maximised thread gives way to it.
    const inMain = (threadRoot: boolean) => {
      if (threadRoot) unmaximize();
      if (!wide && openThreadId) closeThread();
      aim(null, eventId);
      return null;
    };
    if (holdsEvent(main?.items, eventId)) {
      focus.close();
      return inMain(eventId === openThreadId || isThreadRoot(main?.items, eventId));
    }
    const thread = openThreadId ? client.getQueryData<TimelineWindow>(queryKeys.threadTimeline(roomId, openThreadId)) : undefined;
    if (openThreadId && eventId !== openThreadId && holdsEvent(thread?.items, eventId)) {
      focus.close();
      aim(openThreadId, eventId);
      return openThreadId;
    }
    const opened = await focus.open(eventId);
    if (!opened) return undefined;
    if (opened.threadRootEventId && opened.threadRootEventId !== eventId) {
      openThread(opened.threadRootEventId);
      aim(opened.threadRootEventId, eventId);
      return opened.threadRootEventId;
    }
    return inMain(opened.threadRootEventId === eventId);
  }, [client, roomId, openThreadId, openThread, closeThread, unmaximize, wide, focus, aim]);

  /** The focused session shown in a pane, when it belongs there. */
  const focusedIn = (pane: string | null) => {
    const s = focus.session;
    if (!s) return null;
    const root = s.threadRootEventId === s.targetEventId ? null : s.threadRootEventId;
    return root === pane ? s : null;
  };
  const targetIn = (pane: string | null) => (target && target.threadRootEventId === pane ? target : null);

  return { navigateToEvent, focus, focusedIn, targetIn, shownRoom: roomId };
}
