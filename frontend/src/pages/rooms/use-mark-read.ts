// Sends the read marker as the user reads: the newest live event, once, while the list is at its
// bottom in a visible, focused window. A failure is retried after 1, 2 and 4 seconds, then left
// until a newer event comes or the window is focused again.
import { useCallback, useEffect, useRef, useState } from 'react';
import { matrixApi } from '../../api/matrix-api';
import { errorLogText } from '../../api/command-errors';
import { useWindowFocused } from '../../frame/window-focus';

export const kMarkReadRetries = 3;

export interface MarkReadInput {
  candidate: string | null;
  hasItems: boolean;
  atBottom: boolean;
  markRead: (() => Promise<unknown>) | undefined;
  /** The sync status ("idle", "syncing", "error", "offline"); a return to syncing tries again. */
  syncStatus?: string;
}

/** The page is visible and the window has the focus, as the shell reports it. */
function useWindowReading(): boolean {
  const focused = useWindowFocused();
  const visible = () => document.visibilityState === 'visible';
  const [shown, setShown] = useState(visible);
  useEffect(() => {
    const update = () => setShown(visible());
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return shown && focused;
}

export function useMarkRead({ candidate, hasItems, atBottom, markRead, syncStatus }: MarkReadInput): void {
  const reading = useWindowReading();
  const done = useRef(new Set<string>());
  const gaveUp = useRef(new Set<string>());
  const running = useRef(false);
  const retry = useRef<{ event: string; attempts: number; timer: ReturnType<typeof setTimeout> | null }>({ event: '', attempts: 0, timer: null });
  const [tick, setTick] = useState(0);

  const attempt = useCallback(() => setTick((n) => n + 1), []);
  const rearm = useCallback(() => {
    const r = retry.current;
    if (r.timer) clearTimeout(r.timer);
    retry.current = { event: '', attempts: 0, timer: null };
    gaveUp.current.clear();
  }, []);

  // These run before the attempt below, which the same changes run again.
  // Focus regained: whatever was given up on may be tried again.
  useEffect(() => {
    if (reading) rearm();
  }, [reading, rearm]);

  // So may it once the sync works again after failing or going offline.
  const lastSync = useRef(syncStatus);
  useEffect(() => {
    const before = lastSync.current;
    lastSync.current = syncStatus;
    if (syncStatus === 'syncing' && (before === 'error' || before === 'offline')) rearm();
  }, [syncStatus, rearm]);

  useEffect(() => {
    if (!markRead || !candidate || !hasItems || !atBottom || !reading) return;
    if (done.current.has(candidate) || gaveUp.current.has(candidate) || running.current || retry.current.timer) return;
    if (retry.current.event !== candidate) retry.current = { event: candidate, attempts: 0, timer: null };
    running.current = true;
    markRead().then(
      () => {
        running.current = false;
        done.current.add(candidate);
        // A newer event may have come while this one was being marked.
        attempt();
      },
      (error: unknown) => {
        running.current = false;
        void matrixApi.logFrontend('warn', `Failed to mark timeline read: ${errorLogText(error)}`).catch(() => {});
        const r = retry.current;
        r.attempts += 1;
        if (r.attempts > kMarkReadRetries) {
          gaveUp.current.add(candidate);
          return;
        }
        r.timer = setTimeout(() => {
          r.timer = null;
          attempt();
        }, 1000 * 2 ** (r.attempts - 1));
      },
    );
  }, [candidate, hasItems, atBottom, reading, markRead, tick, attempt, syncStatus]);

  useEffect(() => () => {
    if (retry.current.timer) clearTimeout(retry.current.timer);
  }, []);
}
