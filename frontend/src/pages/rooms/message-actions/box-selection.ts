// Selecting messages by dragging a box over the timeline: a primary press on empty list space
// that moves 6 px starts the box; on release the forwardable rows the box's vertical range
// crosses are selected. Near the list's top or bottom edge the list scrolls along.
import { createContext, useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import type { TimelineMessage } from '../../../api/room-types';

/** Selects the messages a box covered in a pane; provided by the page that owns selection mode. */
export type BoxSelect = (pane: { roomId: string; threadRootEventId: string | null }, messages: TimelineMessage[]) => void;
export const BoxSelectionContext = createContext<BoxSelect | null>(null);

export const kStartDistance = 6;
export const kMinBoxSide = 10;
export const kEdgeZone = 48;
export const kMaxEdgeStep = 20;

/** Presses on these never start a box: controls, links, editable text, and what is marked so. */
const kIgnored = 'a, button, input, textarea, select, label, [contenteditable="true"], [role="button"], [data-box-select-ignore], [data-message-bubble]';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Whether a press on `target` may start a box (scrollbar presses are told by the caller). */
export function startsBox(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(kIgnored) === null;
}

/** The box between two points. */
export function boxBetween(a: { x: number; y: number }, b: { x: number; y: number }): Box {
  return { left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** The rows (by index) whose extent crosses the box's vertical range; none for a box under 10 by 10 px. */
export function rowsInBox(rows: readonly { index: number; start: number; end: number }[], box: Box): number[] {
  if (box.width < kMinBoxSide || box.height < kMinBoxSide) return [];
  const bottom = box.top + box.height;
  return rows.filter((r) => r.end > box.top && r.start < bottom).map((r) => r.index);
}

/**
 * The rows' extents in content coordinates: where a row is drawn, as drawn (the list's own
 * measurements can trail a row that just grew); elsewhere as the list measured it.
 */
export function rowExtents(content: HTMLElement | null, measured: readonly { index: number; start: number; end: number }[]) {
  const drawn = new Map<number, { start: number; end: number }>();
  if (content) {
    const top = content.getBoundingClientRect().top;
    for (const el of content.querySelectorAll<HTMLElement>(':scope > [data-index]')) {
      const r = el.getBoundingClientRect();
      if (r.height > 0) drawn.set(Number(el.dataset.index), { start: r.top - top, end: r.bottom - top });
    }
  }
  return measured.map((m) => ({ index: m.index, ...(drawn.get(m.index) ?? { start: m.start, end: m.end }) }));
}

/** How far the list scrolls this frame for a pointer at `y` in a list spanning `top` to `bottom`. */
export function edgeStep(y: number, top: number, bottom: number): number {
  if (y < top + kEdgeZone) return -Math.round(kMaxEdgeStep * Math.min(1, (top + kEdgeZone - y) / kEdgeZone));
  if (y > bottom - kEdgeZone) return Math.round(kMaxEdgeStep * Math.min(1, (y - (bottom - kEdgeZone)) / kEdgeZone));
  return 0;
}

interface Options {
  scrollRef: RefObject<HTMLElement | null>;
  /** The element the rows are placed in; box coordinates are relative to it. */
  contentRef: RefObject<HTMLElement | null>;
  /** The rows' extents in content coordinates. */
  rows: () => readonly { index: number; start: number; end: number }[];
  onSelect: ((indexes: number[]) => void) | null;
}

interface Drag {
  pointerId: number;
  origin: { x: number; y: number };
  client: { x: number; y: number };
  started: boolean;
}

export function useBoxSelection({ scrollRef, contentRef, rows, onSelect }: Options) {
  const drag = useRef<Drag | null>(null);
  const frame = useRef<number | null>(null);
  const [box, setBox] = useState<Box | null>(null);
  const latest = useRef({ rows, onSelect });
  useLayoutEffect(() => {
    latest.current = { rows, onSelect };
  });

  const contentPoint = useCallback((client: { x: number; y: number }) => {
    const rect = contentRef.current?.getBoundingClientRect();
    return rect ? { x: client.x - rect.left, y: client.y - rect.top } : client;
  }, [contentRef]);

  const stop = useCallback(() => {
    drag.current = null;
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    document.body.style.removeProperty('cursor');
    setBox(null);
  }, []);

  useEffect(() => {
    const redraw = () => {
      const d = drag.current;
      if (d?.started) setBox(boxBetween(d.origin, contentPoint(d.client)));
    };
    // Scrolls while the pointer rests near an edge; the box follows the content.
    const scrollLoop = () => {
      frame.current = null;
      const d = drag.current;
      const list = scrollRef.current;
      if (!d?.started || !list) return;
      const rect = list.getBoundingClientRect();
      const step = edgeStep(d.client.y, rect.top, rect.bottom);
      if (step !== 0) {
        list.scrollTop += step;
        redraw();
        frame.current = requestAnimationFrame(scrollLoop);
      }
    };
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d || e.pointerId !== d.pointerId) return;
      d.client = { x: e.clientX, y: e.clientY };
      if (!d.started) {
        const at = contentPoint(d.client);
        if (Math.hypot(at.x - d.origin.x, at.y - d.origin.y) < kStartDistance) return;
        d.started = true;
        document.body.style.cursor = 'crosshair';
        window.getSelection()?.removeAllRanges();
      }
      e.preventDefault();
      redraw();
      if (frame.current === null) frame.current = requestAnimationFrame(scrollLoop);
    };
    const up = (e: PointerEvent) => {
      const d = drag.current;
      if (!d || e.pointerId !== d.pointerId) return;
      const started = d.started;
      const finalBox = boxBetween(d.origin, contentPoint({ x: e.clientX, y: e.clientY }));
      stop();
      if (!started) return;
      // The click that ends a box is the box's, not the row's under it.
      const swallow = (click: MouseEvent) => {
        click.stopPropagation();
        click.preventDefault();
      };
      window.addEventListener('click', swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
      latest.current.onSelect?.(rowsInBox(latest.current.rows(), finalBox));
    };
    const cancel = (e: PointerEvent) => {
      if (drag.current && e.pointerId === drag.current.pointerId) stop();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && drag.current?.started) {
        e.preventDefault();
        e.stopPropagation();
        stop();
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('keydown', key, { capture: true });
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('keydown', key, { capture: true });
    };
  }, [contentPoint, scrollRef, stop]);

  useEffect(() => stop, [stop]);

  const onPointerDown = useCallback((e: ReactPointerEvent<HTMLElement>) => {
    if (!latest.current.onSelect || e.button !== 0 || !startsBox(e.target)) return;
    // A press on the list's own scrollbar scrolls.
    const list = e.currentTarget;
    const rect = list.getBoundingClientRect();
    if (list.clientWidth > 0 && e.clientX - rect.left >= list.clientLeft + list.clientWidth) return;
    const client = { x: e.clientX, y: e.clientY };
    drag.current = { pointerId: e.pointerId, origin: contentPoint(client), client, started: false };
  }, [contentPoint]);

  return { onPointerDown, box };
}
