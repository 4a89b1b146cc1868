// The session entry ["session"] and the reads that fill it. In the main window the restore is
// the first writer: it runs once per page, and the login state is not read while it runs, so a
// read that started before the restore answered cannot overwrite what the restore found. Events
// that end or change the session cancel the reads still pending (see event-bridge.ts). The
// queries themselves are in queries.ts.
import type { QueryClient } from '@tanstack/react-query';
import { matrixApi } from '../api/matrix-api';
import type { Session } from '../api/types';
import { kNoSession } from './event-bridge';
import { queryKeys } from './query-keys';

/** Keeps a known avatar of the same user that the newer answer did not send again. */
export function keepAvatar(cached: Session | undefined, next: Session): Session {
  if (cached?.hasSession && next.hasSession && cached.userId === next.userId && cached.avatarUrl && !next.avatarUrl) {
    return { ...next, avatarUrl: cached.avatarUrl };
  }
  return next;
}

/** Writes a restore result into the session entry without losing a newer session. */
export function mergeRestoredSession(cached: Session | undefined, restored: Session): Session {
  if (cached?.hasSession && !restored.hasSession) return cached;
  return keepAvatar(cached, restored);
}

// The restore started as the page started; the page's first restore takes its answer.
interface EarlyRestore {
  answer: Promise<Session>;
  settled: Session | null;
  taken: boolean;
}
let early: EarlyRestore | null = null;

/**
 * Starts the main window's session restore before anything renders, beside the page's other
 * start-up reads: the restore query takes this answer instead of asking again.
 */
export function startSessionRestore(): void {
  if (early) return;
  const started: EarlyRestore = { answer: matrixApi.restoreSession(), settled: null, taken: false };
  started.answer.then(
    (session) => {
      started.settled = session;
    },
    () => {},
  );
  early = started;
}

/** The answer of the restore started with the page, or null while it runs (or none was started). */
export function earlyRestoreAnswer(): Session | null {
  return early?.settled ?? null;
}

export function resetEarlyRestoreForTests(): void {
  early = null;
}

export async function restoreSessionInto(client: QueryClient): Promise<Session> {
  try {
    const pending = early && !early.taken ? early.answer : matrixApi.restoreSession();
    if (early) early.taken = true;
    const restored = await pending;
    const merged = mergeRestoredSession(client.getQueryData<Session>(queryKeys.session()), restored);
    client.setQueryData(queryKeys.session(), merged);
    return merged;
  } catch (error) {
    if (!client.getQueryData<Session>(queryKeys.session())?.hasSession) {
      client.setQueryData(queryKeys.session(), kNoSession);
    }
    throw error;
  }
}
