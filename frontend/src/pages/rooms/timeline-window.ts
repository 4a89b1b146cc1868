// The data model of a timeline pane: a window of items, oldest first, that an update changes only
// at its live end. The first read takes every item the back end holds; a live update reads the
// newest items (a short tail) and splices them in where the tail overlaps the window, so its cost
// depends on the tail, not on how much history the user has paged in. Paging back reads the
// window once more with the older page included: from the homeserver, or, where the back end
// already holds items before the window's first (a burst read short), from those.
import { replaceEqualDeep } from '@tanstack/react-query';
import type { TimelineItem, TimelinePagination, TimelineSnapshot } from '../../api/room-types';

/** How many of the newest items a live update reads. */
export const kLiveTail = 100;
/**
 * How far back from the newest item an update re-reads at most to keep the rows on screen current
 * (edits, reactions, a message decrypted late); rows further back are re-read when paged in.
 */
export const kMaxFreshDepth = 1000;
/** How many earlier events one backward page asks the homeserver for. */
export const kPageSize = 50;

export interface TimelineWindow {
  items: TimelineItem[];
  pagination: TimelinePagination;
  latestLiveEventId: string | null;
  /**
   * The back end holds items before the window's first: the window's start is not the
   * timeline's, and the page before it is read from the back end, not the homeserver.
   */
  moreHeld?: boolean;
}

export const kEmptyPagination: TimelinePagination = {
  isBackPaginating: false,
  hasReachedStart: false,
  backPaginationError: null,
};

/**
 * The stable key of an item: a local echo and its remote echo share the render key, so the row
 * stays mounted when the server confirms it.
 */
const keys = new WeakMap<TimelineItem, string>();

export function itemKey(item: TimelineItem): string {
  let key = keys.get(item);
  if (key === undefined) keys.set(item, (key = workOutKey(item)));
  return key;
}

function workOutKey(item: TimelineItem): string {
  if (item.kind === 'stateEvent') return `event:${item.event.eventId ?? item.event.itemId}`;
  const m = item.message;
  if (m.renderKey) return m.renderKey;
  if (m.sendState === 'sent' && m.eventId) return `event:${m.eventId}`;
  return `local:${m.itemId}`;
}

/** Whether two values read from JSON are the same, without building anything. */
function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(x);
  if (keys.length !== Object.keys(y).length) return false;
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (!Object.hasOwn(y, key) || !sameJson(x[key], y[key])) return false;
  }
  return true;
}

/**
 * The item as it is read now, keeping the object it replaces when nothing in it changed (most
 * items of a tail read), or the parts of it that did not.
 */
function keepUnchanged(old: TimelineItem, item: TimelineItem): TimelineItem {
  return sameJson(old, item) ? old : replaceEqualDeep(old, item);
}

/** The window a read gives: with a limit it came back full at, the back end may hold more before it. */
function windowOf(snapshot: TimelineSnapshot, limit: number | null): TimelineWindow {
  const items = Array.isArray(snapshot.items) ? snapshot.items : [];
  const pagination = snapshot.pagination ?? kEmptyPagination;
  const moreHeld = limit !== null && items.length > 0 && items.length >= limit;
  return {
    items,
    // The start of the timeline is not the window's while items before it are held.
    pagination: moreHeld && pagination.hasReachedStart ? { ...pagination, hasReachedStart: false } : pagination,
    latestLiveEventId: snapshot.latestLiveEventId ?? null,
    ...(moreHeld ? { moreHeld } : {}),
  };
}

/**
 * Splices a tail read into the window. The tail's oldest item is looked up from the window's end;
 * everything from there on is replaced by the tail, whose unchanged items keep the window's
 * objects (so their rows are not drawn again). Null when the tail does not overlap the window:
 * more items arrived than the tail holds, and a longer read is needed.
 */
export function spliceTail(window: TimelineWindow, tail: TimelineSnapshot): TimelineWindow | null {
  const fresh = windowOf(tail, null);
  if (window.items.length === 0 || fresh.items.length === 0) return fresh;
  // The tail's own items mostly give way to the window's: their keys are worked out, not kept.
  const firstKey = workOutKey(fresh.items[0]);
  // Only the newest part of the window can hold the tail's start; stop after a tail's worth of
  // misses past its length so that a window of any size costs the same.
  const stop = Math.max(0, window.items.length - fresh.items.length - kLiveTail * 4);
  let at = -1;
  for (let i = window.items.length - 1; i >= stop; i--) {
    if (itemKey(window.items[i]) === firstKey) {
      at = i;
      break;
    }
  }
  if (at < 0) return null;
  const kept = window.items.slice(0, at);
  const byKey = new Map<string, TimelineItem>();
  for (let i = at; i < window.items.length; i++) byKey.set(itemKey(window.items[i]), window.items[i]);
  for (const item of fresh.items) {
    const old = byKey.get(workOutKey(item));
    kept.push(old ? keepUnchanged(old, item) : item);
  }
  // What the back end holds before the window is still before it.
  const pagination = window.moreHeld && fresh.pagination.hasReachedStart ? { ...fresh.pagination, hasReachedStart: false } : fresh.pagination;
  return {
    items: kept,
    pagination: replaceEqualDeep(window.pagination, pagination),
    latestLiveEventId: fresh.latestLiveEventId,
    ...(window.moreHeld ? { moreHeld: true } : {}),
  };
}

/** Reads the newest `limit` items, or every item for null. */
export type SnapshotReader = (limit: number | null) => Promise<TimelineSnapshot>;

/** The tail an update reads when the rows on screen start `depth` items before the newest. */
export function tailFor(depth: number): number {
  return Math.min(kMaxFreshDepth, Math.max(kLiveTail, Math.ceil(depth) + 20));
}

/**
 * Brings a window up to date. A pane without items reads every item the back end holds; one with
 * items reads the tail (longer while the user reads further back, up to a bound) and splices it
 * in; when the tail does not reach back into the window (a burst longer than the tail), it reads
 * four times as many until it does or the whole timeline came back.
 */
export async function refreshWindow(previous: TimelineWindow | undefined, read: SnapshotReader, depth = 0): Promise<TimelineWindow> {
  if (!previous || previous.items.length === 0) return windowOf(await read(null), null);
  let limit = tailFor(depth);
  for (;;) {
    const snapshot = await read(limit);
    const spliced = spliceTail(previous, snapshot);
    if (spliced) return spliced;
    const items = Array.isArray(snapshot.items) ? snapshot.items : [];
    if (items.length < limit || limit >= previous.items.length + kLiveTail * 64) return windowOf(snapshot, limit);
    limit *= 4;
  }
}

/** Reads the window again with one more page of history (after a backward pagination). */
export async function extendWindow(previous: TimelineWindow | undefined, read: SnapshotReader): Promise<TimelineWindow> {
  const loaded = previous?.items.length ?? 0;
  const limit = Math.max(kLiveTail, loaded + kPageSize);
  const snapshot = await read(limit);
  const next = windowOf(snapshot, limit);
  if (!previous) return next;
  // Keep the objects of items that did not change, so the rows already drawn stay as they are.
  const byKey = new Map(previous.items.map((item) => [itemKey(item), item] as const));
  const items = next.items.map((item) => {
    const old = byKey.get(itemKey(item));
    return old ? keepUnchanged(old, item) : item;
  });
  // A page that brought nothing (the homeserver had nothing yet, or its page was already on its
  // way) leaves the window as it was: the view asks once per window, so it does not ask again and
  // again for the same rows.
  const same = items.length === previous.items.length && items.every((item, i) => item === previous.items[i])
    && next.latestLiveEventId === previous.latestLiveEventId && next.moreHeld === previous.moreHeld
    && sameJson(next.pagination, previous.pagination);
  return same ? previous : { ...next, items };
}
