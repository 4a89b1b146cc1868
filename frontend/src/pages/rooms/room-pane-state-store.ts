// What each room's page looked like when the user left it: which pane was in front, which side's
// width the layout honours, the open thread and the pane widths. Kept in the page's local storage
// for the 200 most recently written rooms; writes are gathered and saved a moment after the last
// change, a thread change at once, and everything when the page is hidden.
import { isValidWidths, type PaneWidths, type Side } from './split-layout-math';

export interface RoomPaneState {
  activePane: Side;
  roleHold: Side;
  threadRootEventId: string | null;
  paneWidths: PaneWidths | null;
  stackWidths: PaneWidths | null;
}

export type RoomPaneLayout = Omit<RoomPaneState, 'threadRootEventId'>;

export const kRoomPaneStatesKey = 'roomStackingPaneStates';
export const kMaxRoomPaneStates = 200;
export const kSaveDelayMs = 250;

export interface SaveTimer {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const kRealTimer: SaveTimer = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const isSide = (v: unknown): v is Side => v === 'left' || v === 'right';
const isWidths = (v: unknown): v is PaneWidths | null =>
  v === null || (typeof v === 'object' && isValidWidths(v as PaneWidths));

function readState(v: unknown, version: number): RoomPaneState | null {
  if (typeof v !== 'object' || v === null) return null;
  const s = v as Record<string, unknown>;
  const thread = version === 1 ? null : s.threadRootEventId;
  const paneWidths = s.paneWidths ?? null;
  const stackWidths = s.stackWidths ?? null;
  if (!isSide(s.activePane) || !isSide(s.roleHold) || !isWidths(paneWidths) || !isWidths(stackWidths)) return null;
  if (thread !== null && typeof thread !== 'string') return null;
  const widths = (w: PaneWidths | null) => (w ? { left: w.left, right: w.right } : null);
  return { activePane: s.activePane, roleHold: s.roleHold, threadRootEventId: thread, paneWidths: widths(paneWidths), stackWidths: widths(stackWidths) };
}

const sameWidths = (a: PaneWidths | null, b: PaneWidths | null) => a === b || (!!a && !!b && a.left === b.left && a.right === b.right);
const sameState = (a: RoomPaneState, b: RoomPaneState) =>
  a.activePane === b.activePane && a.roleHold === b.roleHold && a.threadRootEventId === b.threadRootEventId &&
  sameWidths(a.paneWidths, b.paneWidths) && sameWidths(a.stackWidths, b.stackWidths);

export class RoomPaneStateStore {
  private readonly rooms = new Map<string, RoomPaneState>();
  private pending: unknown = null;
  private dirty = false;

  constructor(
    private readonly storage: Storage | null,
    private readonly timer: SaveTimer = kRealTimer,
  ) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(storage?.getItem(kRoomPaneStatesKey) ?? 'null');
    } catch {
      return;
    }
    if (typeof parsed !== 'object' || parsed === null) return;
    const { version, rooms } = parsed as { version?: unknown; rooms?: unknown };
    if ((version !== 1 && version !== 2) || !Array.isArray(rooms)) return;
    for (const pair of rooms as unknown[]) {
      if (!Array.isArray(pair) || typeof pair[0] !== 'string' || !pair[0]) continue;
      const state = readState(pair[1], version);
      if (!state) continue;
      this.rooms.delete(pair[0]);
      this.rooms.set(pair[0], state);
    }
    this.trim();
    // An older layout is written again in the current one.
    if (version === 1) this.schedule();
  }

  get(roomId: string): RoomPaneState | null {
    return this.rooms.get(roomId) ?? null;
  }

  /** Takes the room's layout, keeping its thread; saves a moment later, or at once when asked. */
  updateLayout(roomId: string, layout: RoomPaneLayout, saveNow = false): void {
    const thread = this.rooms.get(roomId)?.threadRootEventId ?? null;
    if (this.put(roomId, { ...layout, threadRootEventId: thread })) {
      if (saveNow) this.flush();
      else this.schedule();
    }
  }

  /** Remembers the room's open thread (null: none) and saves at once. */
  setThreadRootEventId(roomId: string, threadRootEventId: string | null): void {
    const current = this.rooms.get(roomId);
    const base: RoomPaneState = current ?? { activePane: 'right', roleHold: 'right', threadRootEventId: null, paneWidths: null, stackWidths: null };
    if (this.put(roomId, { ...base, threadRootEventId })) this.flush();
  }

  /** Writes what is waiting now. */
  flush(): void {
    if (this.pending !== null) {
      this.timer.clear(this.pending);
      this.pending = null;
    }
    if (!this.dirty || !this.storage) return;
    this.dirty = false;
    try {
      this.storage.setItem(kRoomPaneStatesKey, JSON.stringify({ version: 2, rooms: [...this.rooms] }));
    } catch {
      // A full or unavailable storage keeps the states for this page only.
    }
  }

  private put(roomId: string, state: RoomPaneState): boolean {
    const current = this.rooms.get(roomId);
    if (current && sameState(current, state)) return false;
    this.rooms.delete(roomId);
    this.rooms.set(roomId, state);
    this.trim();
    this.dirty = true;
    return true;
  }

  private trim() {
    for (const roomId of [...this.rooms.keys()].slice(0, Math.max(0, this.rooms.size - kMaxRoomPaneStates))) this.rooms.delete(roomId);
  }

  private schedule() {
    this.dirty = true;
    if (this.pending !== null) this.timer.clear(this.pending);
    this.pending = this.timer.set(() => {
      this.pending = null;
      this.flush();
    }, kSaveDelayMs);
  }
}

let shared: RoomPaneStateStore | null = null;

/** The page's one store, saved when the page is hidden or left. */
export function roomPaneStates(): RoomPaneStateStore {
  if (shared) return shared;
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  const store = new RoomPaneStateStore(storage);
  shared = store;
  window.addEventListener('pagehide', () => store.flush());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') store.flush();
  });
  return store;
}

export interface ThreadChoiceInput {
  /** The route's `source` query parameter. */
  source: string | null;
  routedThread: string | null;
  entryThread: string | null;
  suppressRestore: boolean;
  stored: RoomPaneState | null;
}

export interface ThreadChoice {
  thread: string | null;
  /** The pane the route asks to bring forward, if any. */
  activation: Side | null;
  /** The stored thread was chosen: the address should name it. */
  replaceAddress: boolean;
}

/** Which thread a room opens with, and which pane a notification brings forward. */
export function chooseThread(input: ThreadChoiceInput): ThreadChoice {
  const fromNotification = input.source === 'notification';
  const activation: Side | null = fromNotification ? (input.routedThread ? 'right' : 'left') : null;
  if (input.routedThread) return { thread: input.routedThread, activation, replaceAddress: false };
  if (input.entryThread) return { thread: input.entryThread, activation, replaceAddress: false };
  if (input.suppressRestore || !input.stored?.threadRootEventId) return { thread: null, activation, replaceAddress: false };
  return { thread: input.stored.threadRootEventId, activation, replaceAddress: !fromNotification };
}
