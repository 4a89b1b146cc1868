// The capture window: one display's screenshot filling the page, a region selected on it with
// the mouse, annotated with arrows, rectangles and ellipses, and handed back (or cancelled).
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { logDebug, logError, logWarning } from '../../api/frontend-log';
import { callCommand } from '../../api/matrix-api';
import {
  MAGNIFIER,
  MIN_SIZE,
  PNG_DATA_URL,
  bigEnough,
  clampPoint,
  containRect,
  contains,
  cornerAt,
  corners,
  cropRect,
  hexColor,
  hitAnnotation,
  magnifierPosition,
  moveAnnotation,
  moveInside,
  normalize,
  resize,
  samplePixel,
  type Annotation,
  type AnnotationHit,
  type Corner,
  type Point,
  type Rect,
} from './geometry';

export interface CapturePayload {
  sessionId: string;
  dataUrl: string;
  /** The display's pixel ratio, handed back to the back end as it came. */
  scaleFactor: unknown;
  showMagnifier: boolean;
}

const kInitialPayloadGlobal = '__MessengerScreenCapture_initialPayload__';

export function capturePayload(raw: unknown): CapturePayload | null {
  if (raw === null || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.sessionId !== 'string' || typeof r.dataUrl !== 'string') return null;
  return {
    sessionId: r.sessionId,
    dataUrl: r.dataUrl,
    scaleFactor: r.scaleFactor,
    showMagnifier: r.showMagnifier !== false,
  };
}

type Tool = 'select' | 'arrow' | 'rect' | 'ellipse';

type Drag =
  | { kind: 'select'; from: Point }
  | { kind: 'resize'; corner: Corner }
  | { kind: 'move'; last: Point }
  | { kind: 'draw'; tool: Exclude<Tool, 'select'>; from: Point }
  | { kind: 'annotation'; hit: AnnotationHit; last: Point };

const STROKE = '#ff3030';
const ACTIVE = '#ff4d4f';
const FILL = 'rgba(255,48,48,0.08)';
const POLL_MS = 32;
// The toolbar's buttons draw in the theme's popover colours: the page's own text colour is light in
// the dark theme, and the bar is no longer white there.
const TOOL_BUTTON = {
  width: 36, height: 36, border: 0, borderRadius: 6, fontSize: 18, lineHeight: '36px', padding: 0, cursor: 'pointer', color: 'var(--popover-foreground)',
} as const;

function pageSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

const newId = () =>
  typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : String(Math.random());

function drawShape(ctx: CanvasRenderingContext2D, a: Annotation, origin: Point, sx: number, sy: number) {
  const s = Math.min(sx, sy);
  ctx.strokeStyle = STROKE;
  ctx.fillStyle = FILL;
  ctx.lineWidth = Math.max(2, 3 * s);
  ctx.lineCap = 'round';
  if (a.kind === 'arrow') {
    const x1 = (a.start.x - origin.x) * sx;
    const y1 = (a.start.y - origin.y) * sy;
    const x2 = (a.end.x - origin.x) * sx;
    const y2 = (a.end.y - origin.y) * sy;
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    ctx.stroke();
    const angle = Math.atan2(y2 - y1, x2 - x1);
    const head = 12 * s;
    ctx.beginPath();
    ctx.moveTo(x2, y2);
    ctx.lineTo(x2 - head * Math.cos(angle - Math.PI / 6), y2 - head * Math.sin(angle - Math.PI / 6));
    ctx.lineTo(x2 - head * Math.cos(angle + Math.PI / 6), y2 - head * Math.sin(angle + Math.PI / 6));
    ctx.closePath();
    ctx.fillStyle = STROKE;
    ctx.fill();
    return;
  }
  const x = (a.x - origin.x) * sx;
  const y = (a.y - origin.y) * sy;
  const w = a.width * sx;
  const h = a.height * sy;
  ctx.beginPath();
  if (a.kind === 'rect') ctx.rect(x, y, w, h);
  else ctx.ellipse(x + w / 2, y + h / 2, w / 2, h / 2, 0, 0, Math.PI * 2);
  ctx.fill();
  ctx.stroke();
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('the screenshot could not be decoded'));
    image.src = src;
  });
}

/** The selected part of the screenshot with its annotations, as a PNG data URL. */
export async function renderResult(
  dataUrl: string,
  selection: Rect,
  image: Rect,
  annotations: Annotation[],
): Promise<{ dataUrl: string; width: number; height: number }> {
  const source = await loadImage(dataUrl);
  const natural = { width: source.naturalWidth, height: source.naturalHeight };
  const { rect, sx, sy } = cropRect(selection, image, natural);
  const canvas = document.createElement('canvas');
  canvas.width = rect.width;
  canvas.height = rect.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2D canvas');
  ctx.drawImage(source, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
  for (const a of annotations) drawShape(ctx, a, { x: selection.x, y: selection.y }, sx, sy);
  const out = canvas.toDataURL('image/png');
  if (!out.startsWith(PNG_DATA_URL)) throw new Error('the result could not be encoded as PNG');
  return { dataUrl: out, width: rect.width, height: rect.height };
}

async function copyToClipboard(dataUrl: string) {
  try {
    const blob = await (await fetch(dataUrl)).blob();
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
  } catch (error) {
    logWarning('Failed to copy the screenshot to the clipboard', error);
  }
}

function ShapeView({ a, active }: { a: Annotation; active: boolean }) {
  const stroke = active ? ACTIVE : STROKE;
  if (a.kind === 'arrow') {
    const angle = Math.atan2(a.end.y - a.start.y, a.end.x - a.start.x);
    const head = (d: number) =>
      `${a.end.x - 14 * Math.cos(angle + d)},${a.end.y - 14 * Math.sin(angle + d)}`;
    return (
      <g data-annotation={a.kind}>
        <line x1={a.start.x} y1={a.start.y} x2={a.end.x} y2={a.end.y} stroke={stroke} strokeWidth={4} strokeLinecap="round" />
        <polygon points={`${a.end.x},${a.end.y} ${head(-Math.PI / 6)} ${head(Math.PI / 6)}`} fill={stroke} />
        {active && [a.start, a.end].map((p, i) => <circle key={i} cx={p.x} cy={p.y} r={5} fill="#fff" stroke={stroke} />)}
      </g>
    );
  }
  const handles = active ? Object.values(corners(a)) : [];
  return (
    <g data-annotation={a.kind}>
      {a.kind === 'rect' ? (
        <rect x={a.x} y={a.y} width={a.width} height={a.height} stroke={stroke} strokeWidth={3} fill={FILL} />
      ) : (
        <ellipse cx={a.x + a.width / 2} cy={a.y + a.height / 2} rx={a.width / 2} ry={a.height / 2} stroke={stroke} strokeWidth={3} fill={FILL} />
      )}
      {handles.map((p, i) => <circle key={i} cx={p.x} cy={p.y} r={5} fill="#fff" stroke={stroke} />)}
    </g>
  );
}

/**
 * The window's content. Each capture session opens new windows, so the payload the back end set
 * before the page loaded is the only one: nothing is received later.
 */
export function ScreenCaptureWindow() {
  const [payload] = useState(() => capturePayload((window as unknown as Record<string, unknown>)[kInitialPayloadGlobal]));
  return payload ? <ScreenCapturePage payload={payload} /> : null;
}

export function ScreenCapturePage({ payload }: { payload: CapturePayload }) {
  const { t } = useTranslation('room');
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [page, setPage] = useState(pageSize);
  const [selection, setSelection] = useState<Rect | null>(null);
  const [draft, setDraft] = useState<Rect | null>(null);
  const [preview, setPreview] = useState<Annotation | null>(null);
  const [tool, setTool] = useState<Tool>('select');
  const [annotations, setAnnotations] = useState<Annotation[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [finishing, setFinishing] = useState(false);
  const [pointer, setPointer] = useState<Point | null>(null);
  const [pointerInside, setPointerInside] = useState(false);
  const [pixelHex, setPixelHex] = useState('#000000');
  const [dragging, setDragging] = useState(false);
  const drag = useRef<Drag | null>(null);
  const finishingRef = useRef(false);
  const pixels = useRef<CanvasRenderingContext2D | null>(null);

  const image = useMemo(
    () => (natural ? containRect(natural, page) : { x: 0, y: 0, width: 0, height: 0 }),
    [natural, page],
  );

  // The pointer's position, and the screenshot's colour under it for the magnifier.
  const track = useCallback(
    (p: Point) => {
      setPointer(p);
      if (!natural) return;
      const px = samplePixel(p, image, natural);
      const data = pixels.current?.getImageData(px.x, px.y, 1, 1).data;
      if (data) setPixelHex(hexColor(data[0], data[1], data[2]));
    },
    [image, natural],
  );

  useEffect(() => {
    const onResize = () => setPage(pageSize());
    // The window may have taken its size between the first render and now.
    onResize();
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const onImageLoad = (event: React.SyntheticEvent<HTMLImageElement>) => {
    const img = event.currentTarget;
    setPage(pageSize());
    setNatural({ width: img.naturalWidth || 1, height: img.naturalHeight || 1 });
    try {
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      ctx?.drawImage(img, 0, 0);
      pixels.current = ctx;
    } catch {
      pixels.current = null;
    }
    void callCommand('screen_capture_ready', { sessionId: payload.sessionId }).catch((error: unknown) =>
      logWarning('Failed to report the screen capture window ready', error),
    );
  };

  const cancel = useCallback(() => {
    void callCommand('screen_capture_cancel', { sessionId: payload.sessionId }).catch((error: unknown) =>
      logWarning('Failed to cancel the screen capture', error),
    );
  }, [payload.sessionId]);

  const finish = useCallback(async () => {
    if (!selection || finishingRef.current || !natural) return;
    finishingRef.current = true;
    setFinishing(true);
    try {
      const result = await renderResult(payload.dataUrl, selection, image, annotations);
      await copyToClipboard(result.dataUrl);
      await callCommand('screen_capture_complete', {
        payload: {
          sessionId: payload.sessionId,
          dataUrl: result.dataUrl,
          width: result.width,
          height: result.height,
          scaleFactor: payload.scaleFactor as number,
        },
      });
    } catch (error) {
      logError('Failed to finish the screen capture', error);
    } finally {
      finishingRef.current = false;
      setFinishing(false);
    }
  }, [selection, natural, payload, image, annotations]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        cancel();
      } else if ((event.key === 'Delete' || event.key === 'Backspace') && activeId) {
        event.preventDefault();
        event.stopPropagation();
        setAnnotations((list) => list.filter((a) => a.id !== activeId));
        setActiveId(null);
      } else if (event.key === 'Enter' && selection && !finishingRef.current) {
        event.preventDefault();
        event.stopPropagation();
        void finish();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [cancel, finish, activeId, selection]);

  // The magnifier follows the pointer also before the window has any pointer event.
  const magnifierWanted = payload.showMagnifier && !selection && !dragging && natural !== null;
  useEffect(() => {
    if (!magnifierWanted) return;
    let stopped = false;
    let failing = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const at = await callCommand('screen_capture_cursor_position', {});
        failing = false;
        if (!stopped) {
          setPointerInside(at.inside);
          if (at.inside) track({ x: at.x, y: at.y });
        }
      } catch (error) {
        // Polled every 32 ms: a run of failures is one line, not thirty a second.
        if (!failing) logDebug('Failed to read the cursor position', error);
        failing = true;
      }
      if (!stopped) timer = setTimeout(() => void poll(), POLL_MS);
    };
    void poll();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [magnifierWanted, track]);

  const at = (event: PointerEvent) => clampPoint({ x: event.clientX, y: event.clientY }, { x: 0, y: 0, ...page });

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !natural || finishingRef.current) return;
    const p = at(event);
    (event.target as Element).setPointerCapture?.(event.pointerId);
    setDragging(true);
    if (!selection) {
      if (!contains(image, p)) return;
      drag.current = { kind: 'select', from: p };
      setDraft({ ...p, width: 0, height: 0 });
      return;
    }
    const corner = cornerAt(selection, p);
    if (corner) {
      drag.current = { kind: 'resize', corner };
      return;
    }
    const hit = hitAnnotation(annotations, p);
    if (hit) {
      setActiveId(hit.id);
      drag.current = { kind: 'annotation', hit, last: p };
      return;
    }
    if (tool !== 'select' && contains(image, p)) {
      drag.current = { kind: 'draw', tool, from: p };
      return;
    }
    if (contains(selection, p)) {
      setActiveId(null);
      drag.current = { kind: 'move', last: p };
    }
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const p = at(event);
    track(p);
    setPointerInside(true);
    const d = drag.current;
    if (!d) return;
    if (d.kind === 'select') {
      setDraft(normalize(d.from, clampPoint(p, image)));
    } else if (d.kind === 'resize' && selection) {
      setSelection(resize(selection, d.corner, p, image));
    } else if (d.kind === 'move' && selection) {
      setSelection(moveInside(selection, { x: p.x - d.last.x, y: p.y - d.last.y }, image));
      drag.current = { ...d, last: p };
    } else if (d.kind === 'draw') {
      const q = clampPoint(p, image);
      setPreview(
        d.tool === 'arrow'
          ? { kind: 'arrow', id: 'preview', start: d.from, end: q }
          : { kind: d.tool, id: 'preview', ...normalize(d.from, q) },
      );
    } else if (d.kind === 'annotation') {
      const delta = { x: p.x - d.last.x, y: p.y - d.last.y };
      const q = clampPoint(p, image);
      setAnnotations((list) =>
        list.map((a) => {
          if (a.id !== d.hit.id) return a;
          if (d.hit.mode === 'move') return moveAnnotation(a, delta, image);
          if (a.kind === 'arrow') return d.hit.mode === 'start' ? { ...a, start: q } : { ...a, end: q };
          if (d.hit.mode === 'corner') return { ...a, ...resize(a, d.hit.corner, p, image, 1) };
          return a;
        }),
      );
      drag.current = { ...d, last: p };
    }
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    setDragging(false);
    if (!d) return;
    const p = at(event);
    if (d.kind === 'select') {
      const rect = normalize(d.from, clampPoint(p, image));
      setDraft(null);
      if (bigEnough(rect)) setSelection(rect);
    } else if (d.kind === 'draw') {
      const q = clampPoint(p, image);
      setPreview(null);
      const id = newId();
      const shape: Annotation =
        d.tool === 'arrow'
          ? { kind: 'arrow', id, start: d.from, end: q }
          : { kind: d.tool, id, ...normalize(d.from, q) };
      const keep =
        shape.kind === 'arrow'
          ? Math.hypot(shape.end.x - shape.start.x, shape.end.y - shape.start.y) >= MIN_SIZE
          : bigEnough(shape);
      if (keep) {
        setAnnotations((list) => [...list, shape]);
        setActiveId(id);
      }
    }
  };

  const onDoubleClick = (event: React.MouseEvent) => {
    if (selection && contains(selection, { x: event.clientX, y: event.clientY })) void finish();
  };

  const shade = draft ?? selection;
  const showMagnifier = magnifierWanted && pointerInside && pointer !== null && natural !== null;
  const toolbar = selection ? toolbarPosition(selection, page) : null;
  const cursor = finishing ? 'wait' : tool !== 'select' ? 'crosshair' : 'default';

  return (
    <div
      data-page="screen-capture"
      style={{ position: 'fixed', inset: 0, overflow: 'hidden', cursor, userSelect: 'none', background: '#000' }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onDoubleClick={onDoubleClick}
    >
      <img
        src={payload.dataUrl}
        alt=""
        draggable={false}
        onLoad={onImageLoad}
        onError={() => logError('The screenshot could not be decoded')}
        style={{ position: 'absolute', left: image.x, top: image.y, width: image.width || '100%', height: image.height || '100%', objectFit: 'contain' }}
      />
      <svg width={page.width} height={page.height} style={{ position: 'absolute', inset: 0 }}>
        {shade && (
          <>
            <defs>
              <mask id="capture-hole">
                <rect width={page.width} height={page.height} fill="#fff" />
                <rect x={shade.x} y={shade.y} width={shade.width} height={shade.height} fill="#000" />
              </mask>
            </defs>
            <rect width={page.width} height={page.height} fill="rgba(0,0,0,0.48)" mask="url(#capture-hole)" />
            <rect data-selection="" x={shade.x} y={shade.y} width={shade.width} height={shade.height} fill="none" stroke="#1677ff" strokeWidth={2} />
            {Object.values(corners(shade)).map((c, i) => <circle key={i} cx={c.x} cy={c.y} r={6} fill="#fff" stroke="#1677ff" />)}
          </>
        )}
        {annotations.map((a) => <ShapeView key={a.id} a={a} active={a.id === activeId} />)}
        {preview && <ShapeView a={preview} active={false} />}
      </svg>
      {showMagnifier && pointer && natural && (
        <Magnifier pointer={pointer} page={page} image={image} dataUrl={payload.dataUrl} hex={pixelHex} />
      )}
      {toolbar && (
        <div
          role="toolbar"
          onPointerDown={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
          style={{ position: 'absolute', left: toolbar.x, top: toolbar.y, maxWidth: 324, height: 56, display: 'flex', gap: 4, alignItems: 'center', padding: '0 8px', background: 'var(--popover)', color: 'var(--popover-foreground)', border: '1px solid var(--border)', borderRadius: 8, boxShadow: '0 2px 8px rgba(0,0,0,0.3)' }}
        >
          {(
            [
              ['select', t('screenCapture.select'), '\u2B1A'],
              ['arrow', t('screenCapture.arrow'), '\u2197'],
              ['rect', t('screenCapture.rectangle'), '\u25AD'],
              ['ellipse', t('screenCapture.ellipse'), '\u25EF'],
            ] as [Tool, string, string][]
          ).map(([id, label, glyph]) => (
            <button
              key={id}
              type="button"
              aria-label={label}
              title={label}
              aria-pressed={tool === id}
              onClick={() => setTool(id)}
              style={{ ...TOOL_BUTTON, background: tool === id ? 'var(--accent)' : 'transparent', color: tool === id ? 'var(--accent-foreground)' : TOOL_BUTTON.color }}
            >
              {glyph}
            </button>
          ))}
          <span role="separator" style={{ width: 1, height: 24, background: 'var(--border)' }} />
          <button type="button" aria-label={t('screenCapture.cancel')} title={t('screenCapture.cancel')} onClick={cancel} style={{ ...TOOL_BUTTON, background: 'transparent' }}>
            {'\u2715'}
          </button>
          <button
            type="button"
            className="primary"
            disabled={finishing}
            onClick={() => void finish()}
            style={{ height: 36, padding: '0 12px', border: 0, borderRadius: 6, background: 'var(--primary)', color: 'var(--primary-foreground)', whiteSpace: 'nowrap', cursor: 'pointer' }}
          >
            {t('screenCapture.confirm')}
          </button>
        </div>
      )}
    </div>
  );
}

function toolbarPosition(selection: Rect, page: { width: number; height: number }): Point {
  const width = Math.min(324, page.width - 16);
  const height = 56;
  const x = Math.min(Math.max(8, selection.x + selection.width - width), page.width - width - 8);
  let y = selection.y + selection.height + 12;
  if (y + height > page.height - 8) y = selection.y - 12 - height;
  if (y < 8) y = Math.min(page.height - height - 8, selection.y + selection.height - height - 12);
  return { x, y: Math.max(8, y) };
}

function Magnifier(props: { pointer: Point; page: { width: number; height: number }; image: Rect; dataUrl: string; hex: string }) {
  const { pointer, page, image, dataUrl, hex } = props;
  const box = magnifierPosition(pointer, page);
  const zoom = MAGNIFIER.zoom;
  const bgX = MAGNIFIER.width / 2 - (pointer.x - image.x) * zoom;
  const bgY = MAGNIFIER.zoomHeight / 2 - (pointer.y - image.y) * zoom;
  return (
    <div
      data-magnifier=""
      style={{ position: 'absolute', left: box.x, top: box.y, width: MAGNIFIER.width, height: MAGNIFIER.height, pointerEvents: 'none', background: '#222', color: '#fff', font: '12px monospace', border: '1px solid #fff' }}
    >
      <div
        style={{ position: 'relative', height: MAGNIFIER.zoomHeight, backgroundImage: `url(${dataUrl})`, backgroundRepeat: 'no-repeat', backgroundSize: `${image.width * zoom}px ${image.height * zoom}px`, backgroundPosition: `${bgX}px ${bgY}px`, imageRendering: 'pixelated' }}
      >
        <div style={{ position: 'absolute', left: MAGNIFIER.width / 2, top: 0, bottom: 0, width: 1, background: '#00ff00' }} />
        <div style={{ position: 'absolute', top: MAGNIFIER.zoomHeight / 2, left: 0, right: 0, height: 1, background: '#00ff00' }} />
      </div>
      <div style={{ padding: '4px 8px' }}>
        <div>XY {`${Math.round(pointer.x)}, ${Math.round(pointer.y)}`}</div>
        <div>RGB {hex}</div>
      </div>
    </div>
  );
}
