// The account's recently used emoji: read from the back end once per page (one request at a time),
// moved to the front at once when one is chosen, and told to the back end after.
import { useCallback, useSyncExternalStore } from 'react';
import { matrixApi } from '../../../api/matrix-api';
import { errorLogText } from '../../../api/command-errors';

export const kMaxRecentEmojis = 100;

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

function cleaned(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  for (const e of list) if (typeof e === 'string' && e && !seen.has(e)) seen.add(e);
  return [...seen].slice(0, kMaxRecentEmojis);
}

export class RecentEmojis {
  private list: string[] = [];
  private known = false;
  private request: Promise<void> | null = null;
  private readonly listeners = new Set<() => void>();

  get emojis(): string[] {
    return this.list;
  }

  /** Whether the back end has answered (so an empty list means none). */
  get isKnown(): boolean {
    return this.known;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  load(): Promise<void> {
    if (this.known) return Promise.resolve();
    this.request ??= matrixApi.getRecentEmojis().then(
      (answer) => {
        // What was chosen meanwhile stays in front.
        this.set(cleaned([...this.list, ...cleaned(answer)]));
        this.known = true;
      },
      (error: unknown) => {
        this.request = null;
        logFailure('Failed to load recent emojis')(error);
      },
    );
    return this.request;
  }

  use(emoji: string): void {
    this.set(cleaned([emoji, ...this.list]));
    matrixApi.addRecentEmoji(emoji).catch(logFailure('Failed to update recent emojis'));
  }

  private set(next: string[]) {
    this.list = next;
    for (const listener of [...this.listeners]) listener();
  }
}

const byUser = new Map<string, RecentEmojis>();
const kNone: string[] = [];

export function recentEmojisOf(userId: string): RecentEmojis {
  let recent = byUser.get(userId);
  if (!recent) byUser.set(userId, (recent = new RecentEmojis()));
  return recent;
}

export function useRecentEmojis(userId: string | null) {
  const recent = userId ? recentEmojisOf(userId) : null;
  const subscribe = useCallback((onChange: () => void) => recent?.subscribe(onChange) ?? (() => {}), [recent]);
  const emojis = useSyncExternalStore(subscribe, () => recent?.emojis ?? kNone);
  return { recent, emojis };
}
