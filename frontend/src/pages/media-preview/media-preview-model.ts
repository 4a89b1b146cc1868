// The media preview's payload and the arithmetic of its image viewer, apart from React.

export type ViewerType = 'image' | 'video' | 'text' | 'pdf' | 'xlsx' | 'docx';
const kViewerTypes: readonly ViewerType[] = ['image', 'video', 'text', 'pdf', 'xlsx', 'docx'];

export interface OpenWith {
  provider: string;
  workspaceId: string;
  path: string;
  [key: string]: unknown;
}

export interface MediaPreview {
  viewerType: ViewerType;
  title: string;
  src: string;
  filePath: string | null;
  mimeType: string | null;
  width: number | null;
  height: number | null;
  content: string | null;
  contentBase64: string | null;
  openWith: OpenWith | null;
}

export { kDocumentMaxBytes } from '../../ui/documents/limits';
export const kMinScale = 0.05;
export const kMaxScale = 8;
export const kZoomStep = 1.25;
export const kPdfMinZoom = 0.2;
export const kPdfMaxZoom = 5;

const text = (v: unknown) => (typeof v === 'string' ? v : null);
const positive = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null);

export const isDocument = (type: ViewerType) => type === 'pdf' || type === 'xlsx' || type === 'docx';

/** The extension whose desktop application "Open with" names: the viewer's own. */
export const openWithExtension = (preview: MediaPreview): string => preview.viewerType;

/** A payload the window can show, or null: each viewer needs its own source of content. */
export function mediaPreview(raw: unknown): MediaPreview | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const viewerType = kViewerTypes.find((t) => t === r.viewerType);
  if (!viewerType) return null;
  const openWith =
    r.openWith && typeof r.openWith === 'object' && !Array.isArray(r.openWith) ? (r.openWith as OpenWith) : null;
  const preview: MediaPreview = {
    viewerType,
    title: text(r.title) ?? '',
    src: text(r.src) ?? '',
    filePath: text(r.filePath) || null,
    mimeType: text(r.mimeType),
    width: positive(r.width),
    height: positive(r.height),
    content: text(r.content),
    contentBase64: text(r.contentBase64),
    openWith,
  };
  if (viewerType === 'image' || viewerType === 'video') return preview.src ? preview : null;
  if (viewerType === 'text') return preview.content !== null ? preview : null;
  return preview.contentBase64 !== null || preview.filePath ? preview : null;
}

export const clampScale = (scale: number) => Math.min(kMaxScale, Math.max(kMinScale, scale));

/** The scale that fits the image into the viewport, never above 1. */
export function fitScale(image: { width: number; height: number }, viewport: { width: number; height: number }) {
  return Math.min(viewport.width / image.width, viewport.height / image.height, 1);
}

/** Tall images that would shrink below half their size start at actual size. */
export function startingMode(image: { width: number; height: number }, viewport: { width: number; height: number }) {
  return image.height / image.width >= 3 && fitScale(image, viewport) < 0.5 ? 'actual' : 'fit';
}

/** The zoom factor of one wheel event with Ctrl or Cmd held. */
export function wheelFactor(deltaY: number, deltaMode: number) {
  const pixels = deltaMode === 1 ? deltaY * 16 : deltaMode === 2 ? deltaY * 800 : deltaY;
  return Math.min(1.35, Math.max(1 / 1.35, Math.exp(-0.002 * pixels)));
}

/** The scroll offsets that keep the image point under (x, y) of the viewport where it was. */
export function zoomScroll(
  scroll: { left: number; top: number },
  point: { x: number; y: number },
  from: number,
  to: number,
) {
  const ratio = to / from;
  return { left: (scroll.left + point.x) * ratio - point.x, top: (scroll.top + point.y) * ratio - point.y };
}

export const pdfZoomStep = (zoom: number, direction: 1 | -1) =>
  Math.min(kPdfMaxZoom, Math.max(kPdfMinZoom, Math.round((zoom + direction * 0.2) * 10) / 10));

/** Standard Base64 into bytes; null when it is not Base64. */
export function decodeBase64(data: string): Uint8Array | null {
  try {
    const binary = atob(data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}
