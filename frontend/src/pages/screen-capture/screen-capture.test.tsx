import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import {
  containRect,
  magnifierPosition,
  resize,
  samplePixel,
} from './geometry';
import { screenshotFile } from '../../shared/screen-capture';
import { ScreenCapturePage, ScreenCaptureWindow, capturePayload } from './screen-capture-page';

const SESSION = '0b7c1c4e-3a52-4c1e-9d3e-2f1e5b7a9c10';
const SHOT = 'data:image/png;base64,c2hvdA==';
const RESULT = 'data:image/png;base64,cmVzdWx0';

let ipc: IpcDouble;
let drawn: unknown[][];

// A canvas that records what is drawn on it and encodes to a fixed PNG data URL, and images that
// decode at once to the size the test gives them.
function fakeCanvasAndImages(natural: { width: number; height: number }) {
  drawn = [];
  const ctx = new Proxy(
    {},
    {
      get: (_target, key: string) => {
        if (key === 'getImageData') return () => ({ data: [0x12, 0xab, 0xff, 0xff] });
        if (key === 'drawImage') return (...args: unknown[]) => drawn.push(args.slice(1));
        return () => undefined;
      },
      set: () => true,
    },
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx as never);
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue(RESULT);
  class DecodedImage {
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    naturalWidth = natural.width;
    naturalHeight = natural.height;
    set src(_value: string) {
      queueMicrotask(() => this.onload?.());
    }
  }
  vi.stubGlobal('Image', DecodedImage);
}

beforeEach(() => {
  ipc = installIpcDouble({
    windowLabel: 'screen-capture-0',
    handlers: {
      screen_capture_ready: () => null,
      screen_capture_cancel: () => null,
      screen_capture_complete: () => null,
      screen_capture_cursor_position: () => ({ x: 790, y: 590, inside: true }),
      app_log_frontend: () => null,
    },
  });
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 800 });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 600 });
});
afterEach(() => {
  ipc.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});


// Mounts the page with a screenshot of `natural` size shown on an 800 × 600 page.
async function mount(natural = { width: 1600, height: 1200 }, showMagnifier = false, sizedLate = false) {
  fakeCanvasAndImages(natural);
  // A window that takes its size only after the page has rendered, without a resize event.
  if (sizedLate) Object.defineProperty(window, 'innerWidth', { configurable: true, value: 40 });
  const view = render(
    <I18nextProvider i18n={i18n}>
      <ScreenCapturePage payload={{ sessionId: SESSION, dataUrl: SHOT, scaleFactor: 2, showMagnifier }} />
    </I18nextProvider>,
  );
  if (sizedLate) Object.defineProperty(window, 'innerWidth', { configurable: true, value: 800 });
  const img = view.container.querySelector('img')!;
  Object.defineProperty(img, 'naturalWidth', { value: natural.width });
  Object.defineProperty(img, 'naturalHeight', { value: natural.height });
  fireEvent.load(img);
  // Ready is told once the screenshot has decoded.
  await waitFor(() => expect(ipc.callsOf('screen_capture_ready')).toHaveLength(1));
  // Only what the result draws counts.
  drawn.length = 0;
  return view.container.querySelector('[data-page="screen-capture"]')!;
}

function drag(page: Element, from: [number, number], to: [number, number]) {
  fireEvent.pointerDown(page, { button: 0, clientX: from[0], clientY: from[1], pointerId: 1 });
  fireEvent.pointerMove(page, { clientX: to[0], clientY: to[1], pointerId: 1 });
  fireEvent.pointerUp(page, { button: 0, clientX: to[0], clientY: to[1], pointerId: 1 });
}

describe('screen capture window', () => {
  it('reports ready once the screenshot has decoded and cancels on Escape', async () => {
    await mount();
    expect(ipc.callsOf('screen_capture_ready')).toEqual([{ sessionId: SESSION }]);
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(ipc.callsOf('screen_capture_cancel')).toEqual([{ sessionId: SESSION }]));
    expect(ipc.callsOf('screen_capture_complete')).toEqual([]);
  });

  it('cancels on Escape while an input method reports composing', async () => {
    await mount();
    fireEvent.keyDown(window, { key: 'Escape', isComposing: true });
    await waitFor(() => expect(ipc.callsOf('screen_capture_cancel')).toEqual([{ sessionId: SESSION }]));
  });

  it('makes a selection only of at least 12 × 12 pixels', async () => {
    const page = await mount();
    drag(page, [100, 100], [111, 140]);
    expect(screen.queryByRole('toolbar')).toBeNull();
    // Enter without a selection does nothing: the one hand-back is the later selection's.
    fireEvent.keyDown(window, { key: 'Enter' });
    drag(page, [100, 100], [112, 112]);
    expect(screen.getByRole('toolbar')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Use screenshot' })).toBeEnabled();
    fireEvent.keyDown(window, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('screen_capture_complete')).toHaveLength(1));
    expect(ipc.callsOf('screen_capture_complete')[0]).toMatchObject({ payload: { width: 24, height: 24 } });
  });

  it('takes the window size it has once the screenshot is shown', async () => {
    const page = await mount({ width: 800, height: 600 }, false, true);
    drag(page, [500, 300], [700, 500]);
    expect(screen.getByRole('toolbar')).toBeInTheDocument();
  });

  it('crops the screenshot at its own resolution and hands the PNG back', async () => {
    // 1600 × 1200 shown as 800 × 600: every page pixel is two screenshot pixels.
    const page = await mount();
    drag(page, [100, 50], [200, 100]);
    fireEvent.keyDown(window, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('screen_capture_complete')).toEqual([
      { payload: { sessionId: SESSION, dataUrl: RESULT, width: 200, height: 100, scaleFactor: 2 } },
    ]));
    expect(drawn).toEqual([[200, 100, 200, 100, 0, 0, 200, 100]]);
  });

  it('drops a too short arrow, keeps a rectangle and removes it with Delete', async () => {
    const page = await mount();
    drag(page, [100, 100], [400, 400]);
    fireEvent.click(screen.getByRole('button', { name: 'Add arrow' }));
    drag(page, [150, 150], [161, 150]);
    expect(page.querySelectorAll('[data-annotation]')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Draw rectangle' }));
    drag(page, [150, 150], [250, 220]);
    expect(page.querySelectorAll('[data-annotation="rect"]')).toHaveLength(1);
    fireEvent.keyDown(window, { key: 'Delete' });
    await waitFor(() => expect(page.querySelectorAll('[data-annotation]')).toHaveLength(0));
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(page.querySelectorAll('[data-annotation]')).toHaveLength(0);
  });

  it('shows the magnifier with the pixel under the pointer until a selection exists', async () => {
    const page = await mount({ width: 800, height: 600 }, true);
    await waitFor(() => expect(page.querySelector('[data-magnifier]')?.textContent).toContain('XY 790, 590'));
    const magnifier = page.querySelector('[data-magnifier]') as HTMLElement;
    expect(magnifier.textContent).toContain('RGB #12ABFF');
    // Near the bottom right corner it sits left of and above the pointer.
    expect(magnifier.style.left).toBe(`${790 - 18 - 176}px`);
    expect(magnifier.style.top).toBe(`${590 - 18 - 194}px`);
    drag(page, [100, 100], [300, 300]);
    await waitFor(() => expect(page.querySelector('[data-magnifier]')).toBeNull());
  });
});

describe('screen capture failures', () => {
  const logged = () => ipc.callsOf('app_log_frontend');

  it('logs a screenshot that fails to decode and never reports the window ready', async () => {
    fakeCanvasAndImages({ width: 800, height: 600 });
    const view = render(
      <I18nextProvider i18n={i18n}>
        <ScreenCapturePage payload={{ sessionId: SESSION, dataUrl: SHOT, scaleFactor: 1, showMagnifier: true }} />
      </I18nextProvider>,
    );
    fireEvent.error(view.container.querySelector('img')!);
    await waitFor(() => expect(logged()).toEqual([{ level: 'error', message: 'The screenshot could not be decoded' }]));
    expect(ipc.callsOf('screen_capture_ready')).toEqual([]);
    expect(ipc.callsOf('screen_capture_cursor_position')).toEqual([]);
  });

  it('logs a failed hand-back and lets the user finish again', async () => {
    ipc.handle('screen_capture_complete', () => {
      throw { code: 'ScreenCaptureFailed', message: 'the session is gone' };
    });
    const page = await mount();
    drag(page, [100, 100], [300, 300]);
    fireEvent.keyDown(window, { key: 'Enter' });
    // (The test page has no clipboard: that failure is logged as a warning.)
    await waitFor(() => expect(logged().filter((line) => line.level === 'error')).toEqual([
      { level: 'error', message: 'Failed to finish the screen capture: the session is gone' },
    ]));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Use screenshot' })).toBeEnabled());
    fireEvent.keyDown(window, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('screen_capture_complete')).toHaveLength(2));
  });

  it('logs a run of failed cursor reads once, at debug level, and keeps polling', async () => {
    ipc.handle('screen_capture_cursor_position', () => {
      throw 'no pointer';
    });
    await mount({ width: 800, height: 600 }, true);
    await waitFor(() => expect(ipc.callsOf('screen_capture_cursor_position').length).toBeGreaterThan(2));
    expect(logged()).toEqual([{ level: 'debug', message: 'Failed to read the cursor position: no pointer' }]);
  });
});

describe('screen capture geometry', () => {
  it('resizing a selection stops 12 px before its opposite edge and inside the image', () => {
    const image = { x: 0, y: 0, width: 800, height: 600 };
    const sel = { x: 100, y: 100, width: 200, height: 100 };
    expect(resize(sel, 'nw', { x: 500, y: 120 }, image)).toEqual({ x: 288, y: 120, width: 12, height: 80 });
    expect(resize(sel, 'se', { x: 900, y: 700 }, image)).toEqual({ x: 100, y: 100, width: 700, height: 500 });
  });

  it('places the image "contain" and samples its own pixels', () => {
    const image = containRect({ width: 1000, height: 1000 }, { width: 800, height: 600 });
    expect(image).toEqual({ x: 100, y: 0, width: 600, height: 600 });
    expect(samplePixel({ x: 100, y: 0 }, image, { width: 1000, height: 1000 })).toEqual({ x: 0, y: 0 });
    expect(samplePixel({ x: 799, y: 599 }, image, { width: 1000, height: 1000 })).toEqual({ x: 999, y: 998 });
    expect(magnifierPosition({ x: 10, y: 10 }, { width: 800, height: 600 })).toEqual({ x: 28, y: 28 });
  });

  it.each([
    // Right to the page's edge: stays right of and below the pointer.
    [{ x: 800 - 18 - 176, y: 600 - 18 - 194 }, { x: 800 - 176, y: 600 - 194 }],
    // One pixel more would leave the page: flips left and up.
    [{ x: 800 - 18 - 175, y: 600 - 18 - 193 }, { x: 800 - 18 - 175 - 18 - 176, y: 600 - 18 - 193 - 18 - 194 }],
    // Flipped near the top left corner: kept 8 px from the edge.
    [{ x: 150, y: 150 }, { x: 150 + 18, y: 150 + 18 }],
  ])('places the magnifier for the pointer %o at %o in an 800 × 600 page', (pointer, at) => {
    expect(magnifierPosition(pointer, { width: 800, height: 600 })).toEqual(at);
  });

  it('keeps a flipped magnifier 8 px from the edge of a small page', () => {
    expect(magnifierPosition({ x: 190, y: 200 }, { width: 200, height: 210 })).toEqual({ x: 8, y: 8 });
  });

  it('names the result file by local time and takes only PNG data URLs', async () => {
    const when = new Date(2026, 0, 5, 9, 7, 3);
    const file = screenshotFile('data:image/png;base64,iVBORw==', when);
    expect(file.name).toBe('screenshot-260105-090703.png');
    expect(file.type).toBe('image/png');
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(new Uint8Array([0x89, 0x50, 0x4e, 0x47]));
    expect(() => screenshotFile('data:image/jpeg;base64,AA==', when)).toThrow('screen capture must be a PNG data URL');
  });

  it.each([[0.5], [1.25], [0], ['2']])('hands the scale factor %s back as it came', (scaleFactor) => {
    expect(capturePayload({ sessionId: 's', dataUrl: SHOT, scaleFactor })?.scaleFactor).toBe(scaleFactor);
  });

  it('takes its one payload from the initial global and installs no receive function', () => {
    const w = window as unknown as Record<string, unknown>;
    w.__MessengerScreenCapture_initialPayload__ = { sessionId: 's', dataUrl: SHOT, scaleFactor: 1 };
    try {
      const view = render(
        <I18nextProvider i18n={i18n}>
          <ScreenCaptureWindow />
        </I18nextProvider>,
      );
      expect(view.container.querySelector('[data-page="screen-capture"]')).not.toBeNull();
      expect(w.__MessengerScreenCapture_receive__).toBeUndefined();
      view.unmount();
    } finally {
      delete w.__MessengerScreenCapture_initialPayload__;
    }
  });

  it('renders nothing without an initial payload', () => {
    const view = render(
      <I18nextProvider i18n={i18n}>
        <ScreenCaptureWindow />
      </I18nextProvider>,
    );
    expect(view.container.innerHTML).toBe('');
  });

  it('reads the payload and renders nothing without one', () => {
    expect(capturePayload(null)).toBeNull();
    expect(capturePayload({ sessionId: 's', dataUrl: SHOT })).toEqual({
      sessionId: 's', dataUrl: SHOT, scaleFactor: undefined, showMagnifier: true,
    });
    expect(capturePayload({ sessionId: 's', dataUrl: SHOT, scaleFactor: 2, showMagnifier: false })?.showMagnifier).toBe(false);
  });
});
