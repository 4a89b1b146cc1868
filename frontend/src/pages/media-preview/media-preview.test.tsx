import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import {
  fitScale,
  kDocumentMaxBytes,
  mediaPreview,
  pdfZoomStep,
  startingMode,
  wheelFactor,
  zoomScroll,
} from './media-preview-model';
import { kCloseRequestedEvent, MediaPreviewPage } from './media-preview-page';
import { makeDocx, makeXlsx } from '../../testing/document-fixtures';

// The PDF library needs a canvas and a worker (the browser suite draws real pages): a document
// of one page stands in for it and keeps the bytes it was given.
const pdfBytes = vi.hoisted(() => ({ last: null as Uint8Array | null }));
vi.mock('../../ui/documents/pdf-library', () => ({
  openPdf: (data: Uint8Array) => {
    pdfBytes.last = data;
    const page = { getViewport: () => ({ width: 100, height: 100 }), render: () => ({ promise: Promise.resolve(), cancel: () => {} }) };
    return { promise: Promise.resolve({ numPages: 1, getPage: () => Promise.resolve(page) }), destroy: () => Promise.resolve() };
  },
}));

const kGlobals = payloadGlobals('MediaPreview');
type Globals = Record<string, unknown>;
let ipc: IpcDouble;
let bytes: Uint8Array;
let createUrl: { mock: { calls: unknown[][] } };

beforeEach(() => {
  bytes = new Uint8Array([1, 2, 3]);
  ipc = installIpcDouble({
    windowLabel: 'media-preview',
    handlers: {
      complete_media_preview_close: () => null,
      detect_local_file_app: () => 'Document Viewer',
      media_read_file_bytes: () => bytes.buffer,
      media_reveal_in_folder: () => null,
    },
  });
  createUrl = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:tovra://localhost/1');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
});
afterEach(() => {
  ipc.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
  vi.restoreAllMocks();
});

function mount(initial: unknown) {
  (window as unknown as Globals)[kGlobals.initial] = initial;
  return render(
    <I18nextProvider i18n={i18n}>
      <AuxiliaryPage page="media-preview" globals={kGlobals} normalize={mediaPreview}>
        {(preview) => <MediaPreviewPage preview={preview} />}
      </AuxiliaryPage>
    </I18nextProvider>,
  );
}
const receive = (payload: unknown) =>
  act(() => ((window as unknown as Globals)[kGlobals.receive] as (p: unknown) => void)(payload));

describe('media preview payloads', () => {
  it('need the source of content their viewer shows', () => {
    const cases: [unknown, boolean][] = [
      [{ viewerType: 'image', title: '', src: 'https://x/a.png' }, true],
      [{ viewerType: 'image', title: '', src: '' }, false],
      [{ viewerType: 'image', title: '', src: '', filePath: '/m/a.png' }, false],
      [{ viewerType: 'video', title: '', src: 'blob:x' }, true],
      [{ viewerType: 'video', title: '', src: '', filePath: '/m/a.mp4' }, false],
      [{ viewerType: 'text', title: '', src: '', content: '' }, true],
      [{ viewerType: 'text', title: '', src: '' }, false],
      [{ viewerType: 'pdf', title: '', src: '', contentBase64: 'AAEC' }, true],
      [{ viewerType: 'docx', title: '', src: '', filePath: '/m/a.docx' }, true],
      [{ viewerType: 'xlsx', title: '', src: '' }, false],
      [{ viewerType: 'IMAGE', title: '', src: 'x' }, false],
      [{ viewerType: 'gif', title: '', src: 'x' }, false],
      [null, false],
    ];
    for (const [raw, valid] of cases) expect(mediaPreview(raw) !== null, JSON.stringify(raw)).toBe(valid);
  });
});

describe('image arithmetic', () => {
  it('starts tall images at actual size and others fitted', () => {
    expect(startingMode({ width: 400, height: 4000 }, { width: 800, height: 600 })).toBe('actual');
    expect(startingMode({ width: 4000, height: 400 }, { width: 800, height: 600 })).toBe('fit');
    expect(startingMode({ width: 100, height: 400 }, { width: 800, height: 600 })).toBe('fit');
    expect(fitScale({ width: 100, height: 100 }, { width: 800, height: 600 })).toBe(1);
    expect(fitScale({ width: 1600, height: 600 }, { width: 800, height: 600 })).toBe(0.5);
  });

  it('zooms by the wheel within its limits, keeping the point under the pointer', () => {
    expect(wheelFactor(3, 1)).toBeCloseTo(Math.exp(-0.096), 10);
    expect(wheelFactor(1, 2)).toBeCloseTo(1 / 1.35, 10);
    expect(wheelFactor(-1, 2)).toBeCloseTo(1.35, 10);
    expect(zoomScroll({ left: 0, top: 0 }, { x: 100, y: 50 }, 1, 2)).toEqual({ left: 100, top: 50 });
  });

  it('steps PDF zoom by a fifth within 0.2 and 5', () => {
    expect(pdfZoomStep(1, 1)).toBe(1.2);
    expect(pdfZoomStep(0.2, -1)).toBe(0.2);
    expect(pdfZoomStep(4.9, 1)).toBe(5);
    expect(pdfZoomStep(0.3, -1)).toBe(0.2);
  });
});

describe('image gestures', () => {
  const image = { viewerType: 'image', title: 'cat.png', src: 'https://x/cat.png', width: 400, height: 300 };

  it('pinches from the zoom at the gesture\'s start, with the web view\'s gestures and with two fingers', async () => {
    const view = mount(image);
    await screen.findByText('100%');
    const viewport = view.container.querySelector('.media-preview__viewport')!;
    const gesture = (type: string, scale: number) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      Object.assign(e, { scale, clientX: 10, clientY: 10 });
      act(() => void viewport.dispatchEvent(e));
    };
    gesture('gesturestart', 1);
    gesture('gesturechange', 1.5);
    expect(await screen.findByText('150%')).toBeInTheDocument();
    gesture('gesturechange', 2);
    expect(await screen.findByText('200%')).toBeInTheDocument();
    gesture('gestureend', 2);
    fireEvent.touchStart(viewport, { touches: [{ clientX: 0, clientY: 0 }, { clientX: 100, clientY: 0 }] });
    fireEvent.touchMove(viewport, { touches: [{ clientX: 0, clientY: 0 }, { clientX: 150, clientY: 0 }] });
    expect(await screen.findByText('300%')).toBeInTheDocument();
  });

  it('fits a zoomed image to the window, by the button and by a double click', async () => {
    // 2048 × 1536 fits a 1024 × 768 window at half size.
    const view = mount({ ...image, width: 2048, height: 1536 });
    await screen.findByText('50%');
    const viewport = view.container.querySelector('.media-preview__viewport')!;
    const percent = () => view.container.querySelector('.media-preview__percent')!.textContent;
    fireEvent.click(screen.getByRole('button', { name: 'Zoom in' }));
    await waitFor(() => expect(percent()).toBe('63%'));
    fireEvent.click(screen.getByRole('button', { name: 'Fit to window' }));
    await waitFor(() => expect(percent()).toBe('50%'));
    expect(screen.getByRole('button', { name: 'Actual size' })).toBeInTheDocument();
    fireEvent.doubleClick(viewport);
    await waitFor(() => expect(percent()).toBe('100%'));
    expect(screen.getByRole('button', { name: 'Fit to window' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Zoom out' }));
    await waitFor(() => expect(percent()).toBe('80%'));
    fireEvent.doubleClick(viewport);
    await waitFor(() => expect(percent()).toBe('50%'));
    expect(screen.getByRole('button', { name: 'Actual size' })).toBeInTheDocument();
  });

  it('offers the grab cursor and panning only when the image overflows', async () => {
    const first = mount(image);
    await screen.findByText('100%');
    expect(first.container.querySelector('.media-preview__viewport--pannable')).toBeNull();
    first.unmount();
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockReturnValue(2000);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(500);
    const second = mount(image);
    await waitFor(() => expect(second.container.querySelector('.media-preview__viewport--pannable')).not.toBeNull());
  });
});

describe('media preview window', () => {
  it('says when it has nothing to show, and ignores an unknown payload later', async () => {
    mount({ viewerType: 'gif', src: 'x' });
    expect(screen.getByText('No media selected.')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Media preview' })).toBeInTheDocument();
    receive({ viewerType: 'text', title: ' ', src: '', content: 'hello\nworld' });
    expect(screen.getByRole('heading', { name: 'File' })).toBeInTheDocument();
    receive({ viewerType: 'nope', title: 'x', src: 'x' });
    expect(screen.getByText(/hello/)).toBeInTheDocument();
  });

  it('puts the image controls in the header', async () => {
    mount({ viewerType: 'image', title: 'Chart', src: 'https://x/a.png' });
    const zoomIn = await screen.findByRole('button', { name: 'Zoom in' });
    const header = document.querySelector('header.media-preview__header')!;
    expect(header.contains(zoomIn)).toBe(true);
    expect(header.contains(screen.getByRole('button', { name: 'Zoom out' }))).toBe(true);
    expect(document.querySelector('main')!.contains(zoomIn)).toBe(false);
  });

  it('wraps text only when asked, and starts unwrapped for every new payload', async () => {
    const view = mount({ viewerType: 'text', title: 'notes.txt', src: '', content: 'a long line' });
    const pre = () => view.container.querySelector('pre')!;
    expect(pre()).not.toHaveClass('media-preview__text--wrap');
    fireEvent.click(screen.getByRole('switch', { name: 'Word wrap' }));
    expect(pre()).toHaveClass('media-preview__text--wrap');
    receive({ viewerType: 'text', title: 'other.txt', src: '', content: 'b' });
    expect(pre()).not.toHaveClass('media-preview__text--wrap');
  });

  it('shows an image from its address, reading no bytes, and reveals its local file', async () => {
    const src = 'asset://localhost/%2Fmedia%2Fcat.png';
    const view = mount({ viewerType: 'image', title: 'cat.png', src, filePath: '/media/cat.png', mimeType: 'image/png' });
    await waitFor(() => expect(view.container.querySelector('img')?.getAttribute('src')).toBe(src));
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([]);
    expect(screen.getByText('100%')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Open containing folder' }));
    await waitFor(() => expect(ipc.callsOf('media_reveal_in_folder')).toEqual([{ path: '/media/cat.png' }]));
  });

  it('only logs a failed opening elsewhere and a failed reveal', async () => {
    bytes = new Uint8Array(kDocumentMaxBytes + 1);
    ipc.handle('app_log_frontend', () => null);
    ipc.handle('open_local_file', () => Promise.reject({ code: 'Io', message: 'no application for .pdf' }));
    ipc.handle('media_reveal_in_folder', () => Promise.reject({ code: 'Io', message: 'no file manager' }));
    mount({ viewerType: 'pdf', title: 'big.pdf', src: '', filePath: '/m/big.pdf' });
    const shown = (await screen.findByText(/PDF preview supports files up to 16 MB/)).closest('main')!.textContent;
    fireEvent.click(screen.getByRole('button', { name: 'Open with “Document Viewer”' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open containing folder' }));
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual(expect.arrayContaining([
      { level: 'warn', message: 'open file with application failed: no application for .pdf' },
      { level: 'warn', message: 'reveal file failed: no file manager' },
    ])));
    expect(screen.getByText(/PDF preview supports files up to 16 MB/).closest('main')!.textContent).toBe(shown);
  });

  it('refuses documents above 16 MB and shows one of exactly 16 MB', async () => {
    bytes = new Uint8Array(kDocumentMaxBytes + 1);
    mount({ viewerType: 'pdf', title: 'big.pdf', src: '', filePath: '/m/big.pdf' });
    expect(await screen.findByText(/PDF preview supports files up to 16 MB/)).toBeInTheDocument();
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([{ path: '/m/big.pdf', maxBytes: kDocumentMaxBytes }]);
    expect(screen.getByRole('button', { name: 'Open with “Document Viewer”' })).toBeInTheDocument();

    bytes = new Uint8Array(kDocumentMaxBytes);
    receive({ viewerType: 'pdf', title: 'ok.pdf', src: '', filePath: '/m/ok.pdf', mimeType: 'text/html' });
    await waitFor(() => expect(document.querySelector('canvas.doc-preview__page')).not.toBeNull());
    expect(pdfBytes.last?.byteLength).toBe(kDocumentMaxBytes);
    // Nothing of a document becomes an address the page could navigate to.
    expect(createUrl.mock.calls).toHaveLength(0);
  });

  it('says "Loading…" while a document file is read', async () => {
    let finish: (value: ArrayBuffer) => void = () => {};
    ipc.handle('media_read_file_bytes', () => new Promise<ArrayBuffer>((resolve) => { finish = resolve; }));
    mount({ viewerType: 'pdf', title: 'slow.pdf', src: '', filePath: '/m/slow.pdf' });
    await waitFor(() => expect(document.querySelector('.media-preview__message')?.textContent).toBe(' Loading…'));
    await act(async () => finish(bytes.buffer as ArrayBuffer));
    await waitFor(() => expect(document.querySelector('canvas.doc-preview__page')).not.toBeNull());
  });

  it('reads a DOCX within the bound too, and fails to load a larger one without a size text', async () => {
    bytes = new Uint8Array(kDocumentMaxBytes + 1);
    mount({ viewerType: 'docx', title: 'big.docx', src: '', filePath: '/m/big.docx' });
    expect(await screen.findByText('Failed to load preview.')).toBeInTheDocument();
    expect(screen.queryByText(/preview supports files up to 16 MB/)).toBeNull();
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([{ path: '/m/big.docx', maxBytes: kDocumentMaxBytes }]);

    // The back end refuses a file above the bound with its too-large error.
    ipc.handle('media_read_file_bytes', () => {
      throw { code: 'InvalidArgument', message: 'PREVIEW_TOO_LARGE' };
    });
    receive({ viewerType: 'xlsx', title: 'huge.xlsx', src: '', filePath: '/m/huge.xlsx' });
    expect(await screen.findByText('Spreadsheet preview supports files up to 16 MB. Open this file with a system app.')).toBeInTheDocument();
  });

  it('shows a workbook and a document from their bytes', async () => {
    bytes = await makeXlsx({ Budget: { B2: 'Rent', C2: 1200 } });
    mount({ viewerType: 'xlsx', title: 'budget.xlsx', src: '', filePath: '/m/budget.xlsx' });
    expect(await screen.findByRole('cell', { name: 'Rent' })).toBeInTheDocument();
    expect(screen.getByRole('cell', { name: '1200' })).toBeInTheDocument();
    // Spreadsheets and documents have no reveal button.
    expect(screen.queryByRole('button', { name: 'Open containing folder' })).toBeNull();

    receive({ viewerType: 'docx', title: 'notes.docx', src: '', contentBase64: btoa(String.fromCharCode(...(await makeDocx({ paragraphs: ['Meeting notes'] })))) });
    expect(await screen.findByText('Meeting notes')).toBeInTheDocument();
  });

  it.each([
    ['a CSV file', { title: 'export.csv', filePath: '/m/7f3a' }],
    ['a tab-separated file named by its type', { title: 'export', filePath: '/m/7f3a', mimeType: 'text/tab-separated-values' }],
    ['a workspace CSV file', { title: 'Q3', contentBase64: btoa('a,b\n'), openWith: { provider: 'p', workspaceId: 'w', path: 'data/q3.CSV' } }],
    ['a macro workbook', { title: 'model.xlsm', filePath: '/m/model.xlsm' }],
    ['an old binary workbook', { title: 'old.xls', filePath: '/m/old.xls' }],
    ['a workbook', { title: 'budget.xlsx', filePath: '/m/budget.xlsx' }],
  ])('asks for the application of the spreadsheet viewer for %s', async (_, payload) => {
    ipc.handle('detect_local_file_app', (args) => ((args as { extension: string }).extension === 'xlsx' ? 'Workbook App' : 'Other App'));
    mount({ viewerType: 'xlsx', src: '', ...payload });
    expect(await screen.findByRole('button', { name: 'Open with “Workbook App”' })).toBeInTheDocument();
    expect(ipc.callsOf('detect_local_file_app')).toEqual([{ extension: 'xlsx' }]);
  });

  it('tries an image and a video again when a new payload names the same address', async () => {
    const src = 'asset://localhost/%2Fm%2Fa.png';
    const view = mount({ viewerType: 'image', title: 'a.png', src });
    fireEvent.error(view.container.querySelector('img')!);
    expect(screen.getByText('Failed to load preview.')).toBeInTheDocument();
    receive({ viewerType: 'image', title: 'a.png', src });
    expect(view.container.querySelector('img')).not.toBeNull();

    receive({ viewerType: 'video', title: 'clip', src: 'blob:tovra://localhost/v' });
    fireEvent.error(view.container.querySelector('video')!);
    expect(screen.getByText('Failed to load preview.')).toBeInTheDocument();
    receive({ viewerType: 'video', title: 'clip', src: 'blob:tovra://localhost/v' });
    expect(view.container.querySelector('video')).not.toBeNull();
  });

  it('starts an image afresh when a new payload gives it another size', async () => {
    const src = 'asset://localhost/%2Fm%2Ftall.png';
    mount({ viewerType: 'image', title: 'tall.png', src, width: 4000, height: 4000 });
    fireEvent.click(await screen.findByRole('button', { name: 'Zoom in' }));
    const zoomed = screen.getByText(/^\d+%$/).textContent;
    receive({ viewerType: 'image', title: 'tall.png', src, width: 400, height: 4000 });
    await waitFor(() => expect(screen.getByText(/^\d+%$/).textContent).toBe('100%'));
    expect(zoomed).not.toBe('100%');
  });

  it('shows a video without a poster, whatever poster the payload names', async () => {
    mount({ viewerType: 'video', title: 'clip', src: 'blob:tovra://localhost/v', posterSrc: 'data:image/jpeg;base64,/9j/4A==' });
    const video = await waitFor(() => {
      const found = document.querySelector('video');
      expect(found).not.toBeNull();
      return found!;
    });
    expect(video.getAttribute('poster')).toBeNull();
  });

  it('pauses the video and lets the back end close when the close request comes', async () => {
    const pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
    const { unmount } = mount({ viewerType: 'video', title: 'clip', src: 'blob:tovra://localhost/v' });
    act(() => void window.dispatchEvent(new CustomEvent(kCloseRequestedEvent)));
    await waitFor(() => expect(ipc.callsOf('complete_media_preview_close')).toHaveLength(1));
    expect(pause).toHaveBeenCalled();
    unmount();
  });
});
