// Answers to agent prompts are sent once. The first press disables the control before anything
// is sent; a second press while the send runs, or after it succeeded, does nothing; a retry after
// a failure sends the very content of the first press again, so the back end, which remembers
// the prompts it answered, gives back the first answer's item instead of answering twice. The
// state lives outside the row, so a row that scrolls away and back still shows the answer sent.
import { useCallback, useSyncExternalStore } from 'react';
import { commandErrorText } from '../../../api/command-errors';

export type SendStatus = 'idle' | 'sending' | 'sent' | 'failed';

interface Entry {
  status: SendStatus;
  content: unknown;
}

const kMaxEntries = 2000;
const entries = new Map<string, Entry>();
const listeners = new Set<() => void>();

function set(key: string, entry: Entry) {
  entries.delete(key);
  entries.set(key, entry);
  while (entries.size > kMaxEntries) entries.delete(entries.keys().next().value as string);
  for (const l of listeners) l();
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};

// The back end refuses an answer the room already holds from this account (sent from another
// device, or before a restart): the prompt is answered, as after a send of this window's own.
const kAnsweredBefore = /has already been (answered|sent)$/;
export function answeredBefore(error: unknown): boolean {
  const text = commandErrorText(error);
  return text !== undefined && kAnsweredBefore.test(text);
}

/** Forgets every answer (tests). */
export function resetSentAnswers() {
  entries.clear();
  for (const l of listeners) l();
}

/**
 * The status of the answer to `key` and its send: `build` makes the content at the first press
 * only; `run` sends it.
 */
export function useSendOnce<C>(key: string, run: (content: C) => Promise<unknown>) {
  const status = useSyncExternalStore(subscribe, () => entries.get(key)?.status ?? 'idle');
  const send = useCallback(
    (build: () => C) => {
      const current = entries.get(key);
      if (current && (current.status === 'sending' || current.status === 'sent')) return;
      const content = current ? (current.content as C) : build();
      set(key, { status: 'sending', content });
      run(content).then(
        () => set(key, { status: 'sent', content }),
        (error: unknown) => set(key, { status: answeredBefore(error) ? 'sent' : 'failed', content }),
      );
    },
    [key, run],
  );
  return { status, send };
}
