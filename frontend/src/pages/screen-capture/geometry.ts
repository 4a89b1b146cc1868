// The capture page's geometry: where the screenshot lands in the page, selections and shapes
// kept inside it, hit tests, the magnifier's place and the crop of the result. Page pixels
// throughout, except the crop, which is in the screenshot's own pixels.

export interface Point {
  x: number;
  y: number;
}
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
export type BoxShape = { kind: 'rect' | 'ellipse'; id: string } & Rect;
export interface ArrowShape {
  kind: 'arrow';
  id: string;
  start: Point;
  end: Point;
}
export type Annotation = BoxShape | ArrowShape;
export type Corner = 'nw' | 'ne' | 'sw' | 'se';

export const MIN_SIZE = 12;
export const HIT_RADIUS = 10;
export const MAGNIFIER = { width: 176, height: 194, zoomHeight: 128, zoom: 2.5, offset: 18, margin: 8 };

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** Where an image of `natural` size lands in a page of `page` size, drawn "contain". */
export function containRect(natural: { width: number; height: number }, page: { width: number; height: number }): Rect {
  if (natural.width <= 0 || natural.height <= 0 || page.width <= 0 || page.height <= 0) {
    return { x: 0, y: 0, width: 0, height: 0 };
  }
  const scale = Math.min(page.width / natural.width, page.height / natural.height);
  const width = natural.width * scale;
  const height = natural.height * scale;
  return { x: (page.width - width) / 2, y: (page.height - height) / 2, width, height };
}

export function clampPoint(p: Point, r: Rect): Point {
  return { x: clamp(p.x, r.x, r.x + r.width), y: clamp(p.y, r.y, r.y + r.height) };
}

export function contains(r: Rect, p: Point): boolean {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

/** The rectangle between two points, whichever way the drag went. */
export function normalize(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

export const bigEnough = (r: Rect, min = MIN_SIZE) => r.width >= min && r.height >= min;

export function corners(r: Rect): Record<Corner, Point> {
  return {
    nw: { x: r.x, y: r.y },
    ne: { x: r.x + r.width, y: r.y },
    sw: { x: r.x, y: r.y + r.height },
    se: { x: r.x + r.width, y: r.y + r.height },
  };
}

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

export function cornerAt(r: Rect, p: Point, radius = HIT_RADIUS): Corner | null {
  const all = corners(r);
  for (const c of ['nw', 'ne', 'sw', 'se'] as Corner[]) {
    if (distance(all[c], p) <= radius) return c;
  }
  return null;
}

const opposite: Record<Corner, Corner> = { nw: 'se', ne: 'sw', sw: 'ne', se: 'nw' };

/**
 * `r` with `corner` dragged to `p`: the opposite corner stays, each side keeps at least `min`,
 * and the rectangle stays inside `bounds`.
 */
export function resize(r: Rect, corner: Corner, p: Point, bounds: Rect, min = MIN_SIZE): Rect {
  const fixed = corners(r)[opposite[corner]];
  const q = clampPoint(p, bounds);
  const west = corner === 'nw' || corner === 'sw';
  const north = corner === 'nw' || corner === 'ne';
  const x = west ? Math.min(q.x, fixed.x - min) : Math.max(q.x, fixed.x + min);
  const y = north ? Math.min(q.y, fixed.y - min) : Math.max(q.y, fixed.y + min);
  return normalize(fixed, { x, y });
}

/** `r` moved by `d`, kept inside `bounds`. */
export function moveInside(r: Rect, d: Point, bounds: Rect): Rect {
  return {
    ...r,
    x: clamp(r.x + d.x, bounds.x, bounds.x + bounds.width - r.width),
    y: clamp(r.y + d.y, bounds.y, bounds.y + bounds.height - r.height),
  };
}

export function arrowBox(a: ArrowShape): Rect {
  return normalize(a.start, a.end);
}

function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length2 = dx * dx + dy * dy;
  const t = length2 === 0 ? 0 : clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0, 1);
  return distance(p, { x: a.x + t * dx, y: a.y + t * dy });
}

export type AnnotationHit =
  | { id: string; mode: 'move' }
  | { id: string; mode: 'corner'; corner: Corner }
  | { id: string; mode: 'start' | 'end' };

/** The topmost annotation at `p` and what a drag there does to it. */
export function hitAnnotation(annotations: Annotation[], p: Point): AnnotationHit | null {
  for (let i = annotations.length - 1; i >= 0; i--) {
    const a = annotations[i];
    if (a.kind === 'arrow') {
      if (distance(a.start, p) <= HIT_RADIUS) return { id: a.id, mode: 'start' };
      if (distance(a.end, p) <= HIT_RADIUS) return { id: a.id, mode: 'end' };
      if (distanceToSegment(p, a.start, a.end) <= HIT_RADIUS) return { id: a.id, mode: 'move' };
      continue;
    }
    const corner = cornerAt(a, p);
    if (corner) return { id: a.id, mode: 'corner', corner };
    if (a.kind === 'rect' ? contains(a, p) : insideEllipse(a, p)) return { id: a.id, mode: 'move' };
  }
  return null;
}

function insideEllipse(r: Rect, p: Point): boolean {
  const rx = r.width / 2;
  const ry = r.height / 2;
  if (rx <= 0 || ry <= 0) return false;
  const nx = (p.x - (r.x + rx)) / rx;
  const ny = (p.y - (r.y + ry)) / ry;
  return nx * nx + ny * ny <= 1;
}

/** `a` moved by `d`, kept inside `bounds` (an arrow by its bounding box). */
export function moveAnnotation(a: Annotation, d: Point, bounds: Rect): Annotation {
  if (a.kind !== 'arrow') return { ...a, ...moveInside(a, d, bounds) };
  const box = arrowBox(a);
  const moved = moveInside(box, d, bounds);
  const dx = moved.x - box.x;
  const dy = moved.y - box.y;
  return { ...a, start: { x: a.start.x + dx, y: a.start.y + dy }, end: { x: a.end.x + dx, y: a.end.y + dy } };
}

/** The magnifier's top-left corner for the pointer `p` in a page of `page` size. */
export function magnifierPosition(p: Point, page: { width: number; height: number }): Point {
  const { width, height, offset, margin } = MAGNIFIER;
  let x = p.x + offset;
  let y = p.y + offset;
  // Flipped to the pointer's left or top only when it would leave the page; flipped, it keeps
  // clear of the edge.
  if (x + width > page.width) x = Math.max(margin, p.x - offset - width);
  if (y + height > page.height) y = Math.max(margin, p.y - offset - height);
  return { x, y };
}

/** The screenshot's pixel under the page point `p`: floored and clamped to the image. */
export function samplePixel(p: Point, image: Rect, natural: { width: number; height: number }): Point {
  if (image.width <= 0 || image.height <= 0) return { x: 0, y: 0 };
  const x = Math.floor(((p.x - image.x) / image.width) * natural.width);
  const y = Math.floor(((p.y - image.y) / image.height) * natural.height);
  return { x: clamp(x, 0, natural.width - 1), y: clamp(y, 0, natural.height - 1) };
}

export const hexColor = (r: number, g: number, b: number) =>
  '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();

export interface Crop {
  rect: Rect;
  /** Screenshot pixels per page pixel, horizontally and vertically. */
  sx: number;
  sy: number;
}

/** The part of the screenshot under the selection, in the screenshot's pixels. */
export function cropRect(selection: Rect, image: Rect, natural: { width: number; height: number }): Crop {
  const sx = natural.width / image.width;
  const sy = natural.height / image.height;
  return {
    sx,
    sy,
    rect: {
      x: Math.max(0, Math.round((selection.x - image.x) * sx)),
      y: Math.max(0, Math.round((selection.y - image.y) * sy)),
      width: Math.min(natural.width, Math.round(selection.width * sx)),
      height: Math.min(natural.height, Math.round(selection.height * sy)),
    },
  };
}

export const PNG_DATA_URL = 'data:image/png;base64,';
