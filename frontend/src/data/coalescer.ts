// Limits a burst of events to one flush per window: the first event after a quiet window flushes
// at once, later ones wait for the end of the window and flush together.

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const kSystemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class Coalescer<T> {
  private pending = new Set<T>();
  private due = false;
  private timer: unknown = null;
  private lastFlush = -Infinity;

  constructor(
    private readonly windowMs: number,
    private readonly flushItems: (items: T[]) => void,
    private readonly clock: Clock = kSystemClock,
  ) {}

  add(items: Iterable<T>): void {
    for (const item of items) this.pending.add(item);
    this.due = true;
    if (this.timer !== null) return;
    const elapsed = this.clock.now() - this.lastFlush;
    if (elapsed >= this.windowMs) {
      this.flush();
    } else {
      this.timer = this.clock.setTimeout(() => {
        this.timer = null;
        this.flush();
      }, this.windowMs - elapsed);
    }
  }

  dispose(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.pending.clear();
    this.due = false;
  }

  private flush(): void {
    if (!this.due) return;
    const items = [...this.pending];
    this.pending.clear();
    this.due = false;
    this.lastFlush = this.clock.now();
    this.flushItems(items);
  }
}
