// The chips of the quick-entry strip: which threads it shows first, how wide each chip is, how
// many fit, and a title cut in the middle to fit its chip.
import { activityTs, mentionsUser, type ThreadSummary } from './thread-model';

export const kChipMin = 100;
export const kChipMax = 168;
export const kChipGap = 7;
/** Paddings and border of a chip around its title. */
const kChipChrome = 16 + 2;
const kEllipsis = '…';

/** Threads that mention the user, then those the user took part in, then the rest; newest first in each. */
export function stripOrder(threads: readonly ThreadSummary[]): ThreadSummary[] {
  const seen = new Set<string>();
  const unique = threads.filter((s) => !seen.has(s.threadRootEventId) && !!seen.add(s.threadRootEventId));
  const group = (s: ThreadSummary) => (mentionsUser(s) ? 0 : s.currentUserParticipated ? 1 : 2);
  return unique.sort((a, b) => group(a) - group(b) || activityTs(b) - activityTs(a) ||
    (a.threadRootEventId < b.threadRootEventId ? -1 : a.threadRootEventId > b.threadRootEventId ? 1 : 0));
}

export const chipWidth = (titleWidth: number, badgeWidth: number) =>
  Math.min(kChipMax, Math.max(kChipMin, Math.ceil(titleWidth) + kChipChrome + badgeWidth));

/**
 * The widths of the chips that show, left to right in a strip `stripWidth` wide. When fewer than
 * three fit at their own width, the first three (or all, when fewer) share the strip, if each then
 * gets at least the smallest width.
 */
export function layoutChips(widths: readonly number[], stripWidth: number): number[] {
  const shown: number[] = [];
  let used = 0;
  for (const w of widths) {
    const next = used + (shown.length ? kChipGap : 0) + w;
    if (next > stripWidth) break;
    shown.push(w);
    used = next;
  }
  const wanted = Math.min(3, widths.length);
  if (shown.length < wanted) {
    const share = Math.min(kChipMax, Math.floor((stripWidth - kChipGap * (wanted - 1)) / wanted));
    if (share >= kChipMin) return Array.from({ length: wanted }, () => share);
  }
  return shown;
}

/**
 * The title as it fits `room` pixels: whole, or the longest start that fits with "…" and a short
 * end (none after a start under 3 characters, 1 after 3 or 4, 2 after 5 or more); "…" alone when
 * nothing fits.
 */
export function fitTitle(title: string, room: number, measure: (text: string) => number): string {
  if (measure(title) <= room) return title;
  const chars = [...title];
  for (let n = chars.length - 1; n >= 1; n--) {
    const start = chars.slice(0, n).join('').trimEnd();
    const startLength = [...start].length;
    if (startLength === 0) continue;
    const endLength = startLength < 3 ? 0 : startLength < 5 ? 1 : 2;
    const end = endLength ? chars.slice(-endLength).join('') : '';
    const text = `${start}${kEllipsis}${end}`;
    if (measure(text) <= room) return text;
  }
  return kEllipsis;
}

export interface PopoverMeasure {
  /** The height the popover's content asks for. */
  natural: number;
  /** The header and filters above the list, and the list's paddings. */
  header: number;
  paddings: number;
  tallestRow: number;
  /** The room's height (or the window's space), before the margin. */
  space: number;
  /** The height already locked while the popover is open; 0 at first. */
  locked: number;
}

/**
 * The thread popover's height: its content's, at least five rows' worth and at most the room's
 * space, and never lower than before while it stays open, so it does not jump as the list
 * changes under it.
 */
export function lockedPopoverHeight(m: PopoverMeasure): number {
  const min = m.header + m.paddings + 5 * m.tallestRow + 2;
  const limit = Math.max(120, m.space - 16);
  const natural = Math.min(Math.max(m.natural, min), limit);
  return Math.min(limit, Math.max(m.locked, natural));
}
