// The answers that src/bootstrap/early-reads.js asked for before the page's modules ran. Each is taken
// once; a read that is not there (another page, a test, or taken already) is asked as usual.

export interface EarlyReads {
  restore?: Promise<unknown>;
  accounts?: Promise<unknown>;
  language?: Promise<unknown>;
  theme?: Promise<unknown>;
}

declare global {
  interface Window {
    __TOVRA_EARLY_READS__?: EarlyReads;
  }
}

/** The early answer of `read`, once; undefined when none was asked or it was taken. */
export function takeEarlyRead<T>(read: keyof EarlyReads): Promise<T> | undefined {
  const reads = typeof window === 'undefined' ? undefined : window.__TOVRA_EARLY_READS__;
  const answer = reads?.[read];
  if (!reads || !answer) return undefined;
  reads[read] = undefined;
  return answer as Promise<T>;
}
