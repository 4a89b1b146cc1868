// What each row of the timeline shows around its item: a time label, the start of a sender's
// group, and its height before it is measured. Each is read from the item and its neighbour
// alone, so only the rows on screen are ever worked out.
import type { TimelineItem, TimelineMessage } from '../../api/room-types';
import { itemKey } from './timeline-window';

/** A larger gap between two items (or a negative one) starts a new group with a time label. */
export const kGroupingGapMs = 120_000;

const isLocalEcho = (m: TimelineMessage) => m.sendState !== 'sent' || m.localOrigin === true;

function timeOf(item: TimelineItem): number {
  return item.kind === 'message' ? item.message.originServerTs : item.event.originServerTs;
}

function gapExceeded(previous: TimelineItem, item: TimelineItem): boolean {
  let gap: number;
  if (previous.kind === 'message' && item.kind === 'message' && isLocalEcho(previous.message) && isLocalEcho(item.message)) {
    gap = (item.message.displayOrderTs ?? item.message.originServerTs) - (previous.message.displayOrderTs ?? previous.message.originServerTs);
  } else {
    gap = timeOf(item) - timeOf(previous);
  }
  return gap > kGroupingGapMs || gap < 0;
}

export function hasTimeLabel(items: readonly TimelineItem[], index: number, serviceRoom = false): boolean {
  if (index === 0 || serviceRoom) return true;
  return gapExceeded(items[index - 1], items[index]);
}

export function startsGroup(items: readonly TimelineItem[], index: number): boolean {
  const item = items[index];
  if (item.kind !== 'message') return false;
  const previous = index > 0 ? items[index - 1] : undefined;
  if (previous?.kind === 'message' && previous.message.threadSummary) return true;
  if (item.message.suggestions) return false;
  if (!previous || previous.kind !== 'message') return true;
  const relay = (m: TimelineMessage) => (m.scheduleRelayDisplay as { createdBy?: string } | undefined)?.createdBy;
  if (previous.message.sender !== item.message.sender) return true;
  if (relay(previous.message) !== relay(item.message)) return true;
  return gapExceeded(previous, item);
}

/** The display box of an image: the longer side at most 320 px; an unknown side counts as 128. */
export function imageBox(width: unknown, height: unknown): { width: number; height: number } {
  const w = typeof width === 'number' && width > 0 ? width : 128;
  const h = typeof height === 'number' && height > 0 ? height : 128;
  const scale = Math.min(1, 320 / Math.max(w, h));
  return { width: Math.round(w * scale), height: Math.round(h * scale) };
}

// Estimates by item, with the neighbour they were worked out against: an update re-reads the
// estimates of the whole list, which then costs a lookup for every row that did not change.
const estimates = new WeakMap<TimelineItem, { previous: TimelineItem | undefined; serviceRoom: boolean; height: number }>();

export function estimateRowHeight(items: readonly TimelineItem[], index: number, serviceRoom = false): number {
  const item = items[index];
  if (!item) return 48;
  const previous = index > 0 ? items[index - 1] : undefined;
  const known = estimates.get(item);
  if (known && known.previous === previous && known.serviceRoom === serviceRoom) return known.height;
  const height = workOutHeight(items, index, item, serviceRoom);
  estimates.set(item, { previous, serviceRoom, height });
  return height;
}

function workOutHeight(items: readonly TimelineItem[], index: number, item: TimelineItem, serviceRoom: boolean): number {
  const label = hasTimeLabel(items, index, serviceRoom) ? 28 : 0;
  if (item.kind === 'stateEvent') return 48 + label;
  const m = item.message;
  let height = 12 + label + (startsGroup(items, index) ? 28 : 0);
  if (m.replySummary) height += 44;
  if (m.fileReference || m.taskReference) height += 44;
  if (m.nextStepSuggestions) height += 40;
  if (m.threadSummary) height += 88;
  const content = m.content;
  if (content?.kind === 'image') {
    height += imageBox(content.width, content.height).height;
  } else if (content?.kind === 'file') {
    height += 72;
  } else if (m.toolCall || m.reasoning || m.processSse || m.diff || m.tasks || m.askUser) {
    height += 96;
  } else {
    const lines = (m.body ?? '').split('\n').length;
    height += Math.min(160, Math.max(24, lines * 22));
  }
  return Math.max(48, height);
}

// The last pair of lists compared: an update asks for the same pair more than once (the tests of
// the view's items and its row metrics all go from the list before to the new one).
let compared: { a: readonly TimelineItem[]; b: readonly TimelineItem[]; shared: number } | null = null;

/** How many items at the start of two lists are the same objects. */
export function sharedStart(a: readonly TimelineItem[], b: readonly TimelineItem[]): number {
  if (compared && compared.a === a && compared.b === b) return compared.shared;
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a[i] === b[i]) i++;
  compared = { a, b, shared: i };
  return i;
}

/**
 * The key and the estimated height of each row, by index, kept from one list of items to the next:
 * rows before the first item that changed keep theirs (a row's estimate depends on its item and
 * the one before), so a message arriving at the end works out one row, not the whole history.
 */
export class RowMetrics {
  private items: readonly TimelineItem[] = [];
  private readonly keys: string[] = [];
  private readonly heights: number[] = [];
  /** The first row whose key or estimate changed since the list layout last took it. */
  private changedFrom = 0;
  private followed: object | null = null;
  private serviceRoom = false;

  update(items: readonly TimelineItem[], serviceRoom = false): void {
    if (items === this.items && serviceRoom === this.serviceRoom) return;
    // Every row of a service-notification room has a time label: a change of kind redoes them all.
    const from = serviceRoom === this.serviceRoom ? sharedStart(this.items, items) : 0;
    this.serviceRoom = serviceRoom;
    this.keys.length = from;
    this.heights.length = from;
    for (let i = from; i < items.length; i++) {
      this.keys.push(itemKey(items[i]));
      this.heights.push(estimateRowHeight(items, i, serviceRoom));
    }
    this.items = items;
    this.changedFrom = Math.min(this.changedFrom, from);
  }

  keyAt(index: number): string {
    return this.keys[index];
  }

  heightAt(index: number): number {
    return this.heights[index] ?? 48;
  }

  /** Brings the rows up to `items` and answers readers of them, new ones for each new list. */
  read(items: readonly TimelineItem[], serviceRoom = false): { keyAt: (index: number) => string; heightAt: (index: number) => number } {
    this.update(items, serviceRoom);
    return { keyAt: (index) => this.keyAt(index), heightAt: (index) => this.heightAt(index) };
  }

  /**
   * Lets the virtualiser lay out a new list from its first changed row on, not from the top.
   * Given a new row count or key reader (every new list), it lays every row out again: at 10,000
   * rows, more than the rest of an update's render. The rows before the first changed one keep
   * their keys and estimates here, and their measured sizes there (a new size marks its own row),
   * so its layout of them stands; the rebuild is told to start after them. Anything else that
   * moves every row (the padding, the gap, fewer rows, a cleared cache) still lays them all out.
   * The virtualiser's own names are read defensively: where they are missing, it is left as is.
   */
  follow(virtualizer: object): void {
    if (this.followed === virtualizer) return;
    const layout = virtualizer as Partial<VirtualizerLayout>;
    const { getMeasurementOptions, resizeItem, measure } = layout;
    if (typeof getMeasurementOptions !== 'function' || typeof resizeItem !== 'function' || typeof measure !== 'function'
      || !('pendingMin' in layout) || !('_singleLaneMeasurements' in layout)) return;
    this.followed = virtualizer;
    let built: LayoutOptions | null = null;
    // The first row resized since the layout last took a new list (a build in between leaves it
    // lower than needed, which only costs a longer rebuild).
    let resized = Infinity;
    layout.resizeItem = (index, size) => {
      resizeItem(index, size);
      if (typeof layout.pendingMin === 'number') resized = Math.min(resized, layout.pendingMin);
    };
    layout.measure = (...args) => {
      resized = 0;
      measure(...args);
    };
    layout.getMeasurementOptions = () => {
      const next = getMeasurementOptions();
      if (next === built) return next;
      const before = built;
      built = next;
      const from = Math.min(this.changedFrom, resized);
      this.changedFrom = Infinity;
      resized = Infinity;
      if (before && from > 0 && from <= before.count && next.count >= before.count && layout._singleLaneMeasurements
        && next.enabled && before.enabled && next.lanes === 1 && before.lanes === 1 && next.paddingStart === before.paddingStart
        && next.scrollMargin === before.scrollMargin && next.gap === before.gap) {
        layout.pendingMin = from;
        // Room for the rows to come: the layout would otherwise copy itself into a new array, one
        // row longer, on every message.
        const single = layout._singleLaneMeasurements as { flat?: unknown };
        if (single.flat instanceof Float64Array && single.flat.length < next.count * 2) {
          const grown = new Float64Array((next.count + 256) * 2);
          grown.set(single.flat);
          single.flat = grown;
        }
      }
      return next;
    };
  }
}

/** What the virtualiser lays its rows out by, as `RowMetrics.follow` reads it. */
interface LayoutOptions {
  count: number;
  paddingStart: number;
  scrollMargin: number;
  enabled: boolean;
  lanes: number;
  gap: number;
}

interface VirtualizerLayout {
  getMeasurementOptions: () => LayoutOptions;
  resizeItem: (index: number, size: number) => void;
  measure: (...args: unknown[]) => void;
  /** The first row the next layout starts from (null: the top). */
  pendingMin: number | null;
  _singleLaneMeasurements: unknown;
}

/**
 * Whether any item of a list passes a test, kept from one list to the next: only the items after
 * the start the list shares with the previous one are tested again.
 */
export class AnyItem {
  private items: readonly TimelineItem[] = [];
  private found = -1;

  constructor(private readonly test: (item: TimelineItem) => boolean) {}

  in(items: readonly TimelineItem[]): boolean {
    if (items !== this.items) {
      const from = sharedStart(this.items, items);
      if (this.found < 0 || this.found >= from) {
        this.found = -1;
        for (let i = from; i < items.length; i++) {
          if (this.test(items[i])) {
            this.found = i;
            break;
          }
        }
      }
      this.items = items;
    }
    return this.found >= 0;
  }
}

function pad(n: number) {
  return String(n).padStart(2, '0');
}

// The local calendar day as a count of days: a day of a daylight-saving change, 23 or 25 hours
// long, still counts as one.
function dayNumber(d: Date) {
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);
}

/** The time label above a row, in the interface language. */
export function formatTimeLabel(ts: number, language: string, now: number = Date.now()): string {
  const d = new Date(ts);
  const daysAgo = dayNumber(new Date(now)) - dayNumber(d);
  const zh = language.toLowerCase().startsWith('zh');
  const hours = d.getHours();
  const minutes = pad(d.getMinutes());
  let time: string;
  if (zh) {
    const part = hours < 6 ? '凌晨' : hours < 12 ? '上午' : hours < 18 ? '下午' : '晚上';
    const h12 = hours % 12 === 0 && hours !== 0 ? 12 : hours % 12;
    time = `${part} ${h12}:${minutes}`;
  } else {
    time = `${hours % 12 === 0 ? 12 : hours % 12}:${minutes} ${hours < 12 ? 'AM' : 'PM'}`;
  }
  const locale = zh ? 'zh-CN' : 'en-US';
  if (daysAgo === 0) return time;
  if (daysAgo === 1) return `${zh ? '昨天' : 'Yesterday'} ${time}`;
  if (daysAgo > 1 && daysAgo < 7) {
    const weekday = d.toLocaleDateString(locale, { weekday: zh ? 'short' : 'long' });
    return `${weekday} ${time}`;
  }
  const sameYear = d.getFullYear() === new Date(now).getFullYear();
  if (zh) return `${sameYear ? '' : `${d.getFullYear()}年`}${d.getMonth() + 1}月${d.getDate()}日 ${time}`;
  const month = d.toLocaleDateString('en-US', { month: 'short' });
  return sameYear ? `${month} ${d.getDate()} ${time}` : `${month} ${d.getDate()}, ${d.getFullYear()} ${time}`;
}
