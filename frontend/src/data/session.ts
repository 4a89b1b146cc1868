// The session entry ["session"] and the reads that fill it. In the main window the restore is
// the first writer: it runs once per page, and the login state is not read while it runs, so a
// read that started before the restore answered cannot overwrite what the restore found. Events
// that end or change the session cancel the reads still pending (see event-bridge.ts). The
// queries themselves are in queries.ts.
import type { QueryClient } from '@tanstack/react-query';
import { matrixApi } from '../api/matrix-api';
import type { SavedAccount, Session } from '../api/types';
import { takeEarlyRead } from '../api/early-reads';
import { queryKeys } from './query-keys';

/** The session entry when no one is signed in. */
export const kNoSession: Session = {
  hasSession: false,
  homeserver: null,
  userId: null,
  displayName: null,
  avatarUrl: null,
  emailAddress: null,
};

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

// The restore started as the page started, and the saved accounts read once it found no session;
// the page's first restore takes their answers.
interface EarlyRestore {
  answer: Promise<Session>;
  settled: Session | null;
  accounts: Promise<unknown>;
  savedAccounts: readonly SavedAccount[] | null;
  taken: boolean;
}
let early: EarlyRestore | null = null;

/**
 * Starts the main window's session restore before anything renders, beside the page's other
 * start-up reads; when it finds no session the saved accounts are read at once, for the sign-in
 * page. The restore query takes these answers instead of asking again.
 */
export function startSessionRestore(): void {
  if (early) return;
  const answer = takeEarlyRead<Session>('restore') ?? matrixApi.restoreSession();
  const earlyAccounts = takeEarlyRead<readonly SavedAccount[] | null>('accounts');
  const started: EarlyRestore = { answer, settled: null, accounts: answer, savedAccounts: null, taken: false };
  started.accounts = answer
    .then(async (session) => {
      started.settled = session;
      if (session.hasSession) return;
      started.savedAccounts = (await (earlyAccounts ?? matrixApi.listAccounts())) ?? [];
    })
    .catch(() => {});
  early = started;
}

/**
 * Settles once the first frame can show what the early start found: at once while the restore
 * still runs (the page then shows its progress), else once the saved accounts of a start
 * without a session are read.
 */
export function earlyStartRead(): Promise<unknown> {
  return early?.settled && !early.settled.hasSession ? early.accounts : Promise.resolve();
}

/**
 * Writes what the early start has already found into a new page cache: the restore's answer (so
 * the restore query does not ask again) and the saved accounts of a start without a session.
 */
export function seedEarlyStart(client: QueryClient): void {
  if (!early?.settled || early.taken) return;
  early.taken = true;
  client.setQueryData(queryKeys.session(), early.settled);
  client.setQueryData(queryKeys.sessionRestore(), early.settled);
  if (early.savedAccounts) client.setQueryData(queryKeys.accounts(), early.savedAccounts);
}

/**
 * The saved accounts the early start read for a start without a session, once read, for the
 * page's first restore; null when it read none or they were taken already.
 */
export async function takeEarlySavedAccounts(): Promise<readonly SavedAccount[] | null> {
  const started = early;
  if (!started) return null;
  await started.accounts;
  const saved = started.savedAccounts;
  started.savedAccounts = null;
  return saved;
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
