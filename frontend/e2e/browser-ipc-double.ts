// The IPC double for pages in a real browser: injected before the page's own scripts, it stands
// in for the shell's bridge. Each command answers from a table the test sets (and may change
// while the page runs); a command without an entry rejects like one without a back-end body.

export type Answer = { value: unknown } | { reject: unknown } | { pending: true };

export interface BrowserDouble {
  answers: Record<string, Answer>;
  calls: { command: string; args: Record<string, unknown> }[];
  /** Every string the page was given or gave: answers, call arguments, event payloads. */
  fixtureTexts: Set<string>;
  /** The keys of the objects among them. */
  fixtureKeys: Set<string>;
  fire(event: string, payload?: unknown): void;
}

declare global {
  interface Window {
    __E2E__: BrowserDouble;
  }
}

/** Runs in the page (serialised by the browser driver); must not close over anything. */
export function installBrowserDouble(answers: Record<string, Answer>): void {
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  let nextId = 1;
  const fixtureTexts = new Set<string>();
  const fixtureKeys = new Set<string>();
  const collect = (value: unknown): void => {
    if (typeof value === 'string') fixtureTexts.add(value);
    else if (typeof value === 'number' || typeof value === 'boolean') fixtureTexts.add(String(value));
    else if (Array.isArray(value)) value.forEach(collect);
    else if (value && typeof value === 'object') {
      // Keys too: a page may show the content as it stands (an account's JSON data).
      for (const [k, v] of Object.entries(value)) {
        fixtureKeys.add(k);
        collect(v);
      }
    }
  };
  const collectAnswer = (answer: Answer | undefined) => {
    if (answer && 'value' in answer) collect(answer.value);
    if (answer && 'reject' in answer) collect(answer.reject);
  };
  Object.values(answers).forEach(collectAnswer);
  const double: BrowserDouble = {
    answers,
    calls: [],
    fixtureTexts,
    fixtureKeys,
    fire(event, payload) {
      collect(payload);
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, id: nextId++, payload });
    },
  };
  window.__E2E__ = double;
  (window as unknown as { __TOVRA__: unknown }).__TOVRA__ = {
    label: 'main',
    invoke(command: string, args: Record<string, unknown> = {}) {
      double.calls.push({ command, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
      collect(args);
      const answer = double.answers[command];
      collectAnswer(answer);
      if (!answer) {
        const missing = `Command ${command} not found`;
        fixtureTexts.add(missing);
        return Promise.reject(missing);
      }
      if ('pending' in answer) return new Promise(() => {});
      if ('reject' in answer) return Promise.reject(answer.reject);
      return Promise.resolve(structuredClone(answer.value));
    },
    listen(event: string, handler: (e: unknown) => void) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => void set.delete(handler));
    },
    emit() {},
  };
}
