// Renders the minutes as a paginated PDF: the Markdown laid out off-screen with inline styles, cut
// into A4 pages at block boundaries, each page drawn to a canvas, and the images assembled by a
// worker.
import html2canvas from 'html2canvas';
import { renderMarkdown } from '../../../ui/rich-text';
import type { BuildAnswer, BuildRequest } from './pdf-worker';
import {
  breakCandidates,
  kCaptureScale,
  kContentWidthPx,
  kMarginPx,
  kPageHeightPx,
  kPageWidthPx,
  slicePdfPages,
  type PdfPageSlice,
} from './layout';
import { applyPdfStyles } from './styles';

const kBuildFailed = 'PDF 生成失败';
const kWorkerFailed = 'PDF 生成 Worker 运行失败';

/** What the page needs of a worker: enough to send one request and hear one answer. */
export interface PdfWorkerPort {
  postMessage(message: BuildRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<BuildAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** Sends one build request and waits for its one answer; the worker is ended either way. */
export function runPdfWorker(worker: PdfWorkerPort, request: BuildRequest): Promise<Uint8Array> {
  return new Promise<Uint8Array>((resolve, reject) => {
    worker.onmessage = (event) => {
      worker.terminate();
      const answer = event.data as Partial<BuildAnswer> | null;
      if (answer?.type === 'generated' && answer.buffer instanceof ArrayBuffer) resolve(new Uint8Array(answer.buffer));
      else reject(new Error((answer?.type === 'error' && typeof answer.message === 'string' && answer.message) || kBuildFailed));
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || kWorkerFailed));
    };
    worker.postMessage(request);
  });
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function renderRoot(markdown: string): HTMLElement {
  const root = document.createElement('main');
  root.className = 'markdown-body';
  root.setAttribute('data-minutes-pdf-render-root', '');
  // Sanitised by the shared renderer, which takes no raw HTML.
  root.innerHTML = renderMarkdown(markdown);
  Object.assign(root.style, {
    position: 'fixed',
    left: '-10000px',
    top: '0',
    width: `${kContentWidthPx}px`,
    margin: '0',
    padding: '0',
    background: '#FFFFFF',
    fontFamily: 'sans-serif',
  });
  applyPdfStyles(root);
  return root;
}

/** One page: a white viewport showing the slice of a copy of `root`, the rest masked white. */
function pageViewport(root: HTMLElement, slice: PdfPageSlice): HTMLElement {
  const viewport = document.createElement('div');
  viewport.setAttribute('data-minutes-pdf-page-viewport', '');
  viewport.style.all = 'initial';
  Object.assign(viewport.style, {
    display: 'block',
    position: 'fixed',
    left: '-10000px',
    top: '0',
    width: `${kPageWidthPx}px`,
    height: `${kPageHeightPx}px`,
    background: '#FFFFFF',
    overflow: 'hidden',
  });
  const copy = root.cloneNode(true) as HTMLElement;
  copy.removeAttribute('data-minutes-pdf-render-root');
  Object.assign(copy.style, { position: 'absolute', left: `${kMarginPx}px`, top: `${kMarginPx - slice.offset}px` });
  const mask = (top: number, height: string) => {
    const m = document.createElement('div');
    Object.assign(m.style, { position: 'absolute', left: '0', right: '0', top: `${top}px`, height, background: '#FFFFFF' });
    return m;
  };
  // The previous page's end would otherwise show in the top margin, and the next page's start below.
  viewport.append(copy, mask(0, `${kMarginPx}px`), mask(kMarginPx + slice.height, `${kPageHeightPx - kMarginPx - slice.height}px`));
  return viewport;
}

async function drawPage(root: HTMLElement, slice: PdfPageSlice): Promise<string> {
  const viewport = pageViewport(root, slice);
  document.body.append(viewport);
  try {
    const canvas = await html2canvas(viewport, {
      backgroundColor: '#FFFFFF',
      width: kPageWidthPx,
      height: kPageHeightPx,
      windowWidth: kPageWidthPx,
      windowHeight: kPageHeightPx,
      scale: kCaptureScale,
      useCORS: true,
      onclone: (doc) => {
        doc.querySelectorAll('style, link[rel="stylesheet"]').forEach((el) => el.remove());
        doc.documentElement.setAttribute('style', 'display:block;background:#FFFFFF');
        doc.body.setAttribute('style', 'display:block;background:#FFFFFF;margin:0');
        const cloned = doc.querySelector<HTMLElement>('[data-minutes-pdf-page-viewport]');
        if (cloned) cloned.style.background = '#FFFFFF';
      },
    });
    return canvas.toDataURL('image/png');
  } finally {
    viewport.remove();
  }
}

const startWorker = (): PdfWorkerPort => new Worker(new URL('./pdf-worker.ts', import.meta.url), { type: 'module' });

/** The PDF of the minutes `markdown`, titled `title`. */
export async function renderMinutesPdf(markdown: string, title: string, worker: () => PdfWorkerPort = startWorker): Promise<Uint8Array> {
  const root = renderRoot(markdown);
  document.body.append(root);
  try {
    await document.fonts?.ready;
    await nextFrame();
    await nextFrame();
    const total = root.getBoundingClientRect().height;
    const pages = slicePdfPages(breakCandidates(root), total);
    const pageDataUrls: string[] = [];
    for (const slice of pages) pageDataUrls.push(await drawPage(root, slice));
    return await runPdfWorker(worker(), { type: 'build', title, pageDataUrls });
  } finally {
    root.remove();
  }
}
