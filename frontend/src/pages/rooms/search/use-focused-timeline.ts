// Jumping to a message that no loaded timeline holds: a focused timeline of the room opened around
// it, paged both ways, and closed again on the way back to the live timeline. At most one per
// room; an answer to an earlier request than the newest is closed as soon as it arrives.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorLogText, localizeCommandError } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import type { FocusedTimelineSnapshot, TimelineItem } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import type { TimelineWindow } from '../timeline-window';
import { patchFocusedReaction } from './focused-reactions';

/** The opened focus, as its commands answer it. */
export type FocusedSession = FocusedTimelineSnapshot;

export type Direction = 'backward' | 'forward';

// Request identifiers start at the page's load time in microseconds and count up from there.
const kRequestBase = Date.now() * 1000;

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

/** The session as a timeline pane draws it. */
export function focusedWindow(session: FocusedSession): TimelineWindow {
  const p = session.pagination;
  return {
    items: session.items,
    pagination: { isBackPaginating: p.isBackPaginating, hasReachedStart: p.hasReachedStart, backPaginationError: p.backPaginationError },
    latestLiveEventId: session.latestLiveEventId,
  };
}

/** Forward paging has ended only when the focus could still be joined to the live timeline. */
export const forwardEnded = (session: FocusedSession) =>
  session.pagination.hasReachedEnd && session.bridgeState !== 'unavailable';

export const holdsEvent = (items: readonly TimelineItem[] | undefined, eventId: string) =>
  (items ?? []).some((item) => (item.kind === 'message' ? item.message.eventId : item.event.eventId) === eventId);

export function useFocusedTimeline(roomId: string) {
  const { t } = useTranslation();
  const [session, setSession] = useState<FocusedSession | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [paging, setPaging] = useState<Direction | null>(null);
  const sessionRef = useRef<FocusedSession | null>(null);
  const nextRequest = useRef(0);
  const latestRequest = useRef(0);

  const closeRemote = useCallback((s: FocusedSession) => {
    matrixApi.closeFocusedTimeline(s.roomId, s.focusId).catch(logFailure('Failed to close focused timeline'));
  }, []);

  const close = useCallback(() => {
    latestRequest.current = -1;
    const current = sessionRef.current;
    if (current) closeRemote(current);
    sessionRef.current = null;
    setSession(null);
    setPaging(null);
  }, [closeRemote]);

  // Changing rooms, or leaving the page, ends the focus.
  useEffect(() => () => {
    latestRequest.current = -1;
    const current = sessionRef.current;
    if (current) closeRemote(current);
    sessionRef.current = null;
  }, [roomId, closeRemote]);
  const [shownRoom, setShownRoom] = useState(roomId);
  if (shownRoom !== roomId) {
    setShownRoom(roomId);
    setSession(null);
    setError(null);
  }

  /** Opens a focused timeline around the event; resolves with it, or null when it failed or was overtaken. */
  const open = useCallback(async (eventId: string): Promise<FocusedSession | null> => {
    setError(null);
    const requestId = kRequestBase + nextRequest.current++;
    latestRequest.current = requestId;
    try {
      const answer = await matrixApi.createFocusedTimeline(roomId, eventId, requestId);
      if (latestRequest.current !== requestId) {
        closeRemote(answer);
        return null;
      }
      const previous = sessionRef.current;
      if (previous && previous.focusId !== answer.focusId) closeRemote(previous);
      sessionRef.current = answer;
      setSession(answer);
      setError(answer.bridgeError ?? null);
      return answer;
    } catch (failure) {
      if (latestRequest.current === requestId) setError(localizeCommandError(failure, t));
      return null;
    }
  }, [roomId, closeRemote, t]);

  // The snapshot is read again once the focus is open and whenever the room's timeline changes:
  // the live items it is joined to, and the live timeline's failure, come after the opening.
  const focusId = session?.focusId ?? null;
  useQuery({
    queryKey: [...queryKeys.focusedTimeline(roomId, session?.threadRootEventId ?? null), focusId],
    queryFn: async () => {
      const snapshot = await matrixApi.getFocusedTimelineSnapshot(roomId, focusId ?? 0);
      const current = sessionRef.current;
      // A focus the back end no longer knows answers with nothing: the pane keeps what it shows.
      if (snapshot && Array.isArray(snapshot.items) && current && snapshot.focusId === current.focusId) {
        sessionRef.current = snapshot;
        setSession(snapshot);
        if (snapshot.bridgeError) setError(snapshot.bridgeError);
      }
      return snapshot ?? null;
    },
    enabled: focusId !== null && session?.roomId === roomId,
    gcTime: 0,
  });

  const paginate = useCallback(async (direction: Direction) => {
    const current = sessionRef.current;
    if (!current || paging === direction) return;
    if (direction === 'backward' ? current.pagination.hasReachedStart : forwardEnded(current)) return;
    setPaging(direction);
    try {
      const answer = await matrixApi.paginateFocusedTimeline(current.roomId, current.focusId, direction);
      if (sessionRef.current?.focusId !== current.focusId) return;
      // A focus the back end no longer knows answers with nothing: the pane keeps what it shows.
      if (!answer || !Array.isArray(answer.items)) return;
      sessionRef.current = answer;
      setSession(answer);
      setError(direction === 'forward'
        ? (answer.pagination.forwardPaginationError ?? answer.bridgeError ?? null)
        : (answer.pagination.backPaginationError ?? null));
    } catch (failure) {
      if (sessionRef.current?.focusId === current.focusId) setError(localizeCommandError(failure, t));
    } finally {
      setPaging(null);
    }
  }, [paging, t]);

  /** Writes the user's toggled reaction into the focus of the room, when it shows the message. */
  const patchReaction = useCallback((room: string, eventId: string, key: string, set: boolean, userId: string) => {
    const current = sessionRef.current;
    if (!current || current.roomId !== room) return;
    const next = patchFocusedReaction(current, eventId, key, set, userId);
    if (next === current) return;
    sessionRef.current = next;
    setSession(next);
  }, []);

  return { session, error, setError, paging, open, close, paginate, patchReaction };
}
