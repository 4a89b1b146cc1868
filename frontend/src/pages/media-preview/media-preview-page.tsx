// One image, video, text or document at a time, with the controls of its kind, the buttons to
// open the file elsewhere, and the close that the back end hands to the page first.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { logWarning } from '../../api/frontend-log';
import { callCommand, matrixApi } from '../../api/matrix-api';
import { bytesOf } from '../../lib/bytes';
import { Spinner } from '../../ui/spinner';
import { DocumentPreview } from '../../ui/documents';
import { isTooLarge } from '../../ui/documents/limits';
import {
  clampScale,
  decodeBase64,
  fitScale,
  isDocument,
  kDocumentMaxBytes,
  kMaxScale,
  kMinScale,
  kZoomStep,
  openWithExtension,
  pdfZoomStep,
  startingMode,
  wheelFactor,
  zoomScroll,
  type MediaPreview,
} from './media-preview-model';
import './media-preview.css';

export const kCloseRequestedEvent = 'messenger-media-preview-close-requested';

const logFailure = (what: string) => (error: unknown) => logWarning(what, error);

/** Pauses the video of the page, if any; errors are of no interest. */
function pauseVideo() {
  for (const video of document.querySelectorAll('video')) {
    try {
      video.pause();
    } catch {
      // nothing to pause
    }
  }
}

/** The close protocol: the back end's request, and Escape, pause the video first. */
function useCloseProtocol() {
  useEffect(() => {
    const onClose = () => {
      pauseVideo();
      callCommand('complete_media_preview_close').catch(logFailure('complete media preview close failed'));
    };
    const onHidden = () => document.visibilityState === 'hidden' && pauseVideo();
    const onEscape = (event: KeyboardEvent) => event.key === 'Escape' && pauseVideo();
    window.addEventListener(kCloseRequestedEvent, onClose);
    document.addEventListener('visibilitychange', onHidden);
    window.addEventListener('pagehide', pauseVideo);
    document.addEventListener('keydown', onEscape, true);
    return () => {
      window.removeEventListener(kCloseRequestedEvent, onClose);
      document.removeEventListener('visibilitychange', onHidden);
      window.removeEventListener('pagehide', pauseVideo);
      document.removeEventListener('keydown', onEscape, true);
    };
  }, []);
}

/**
 * A document's bytes as a blob: the payload's Base64, else read from `filePath` within the bound
 * (its previewer takes untrusted bytes).
 */
function useFileBytes(preview: MediaPreview, wanted: boolean) {
  const [state, setState] = useState<{
    key: MediaPreview;
    blob?: Blob;
    tooLarge?: boolean;
    failed?: boolean;
  } | null>(null);
  useEffect(() => {
    if (!wanted) return;
    let current = true;
    const finish = (bytes: Uint8Array | null) => {
      if (!current) return;
      if (!bytes) return setState({ key: preview, failed: true });
      if (bytes.byteLength > kDocumentMaxBytes) return setState({ key: preview, tooLarge: true });
      // A PDF is shown as a PDF whatever type the payload claims: a blob of this page's origin
      // must never become a document that runs scripts.
      const type = preview.viewerType === 'pdf' ? 'application/pdf' : preview.mimeType || 'application/octet-stream';
      setState({ key: preview, blob: new Blob([bytes as BlobPart], { type }) });
    };
    if (preview.contentBase64 !== null) {
      queueMicrotask(() => finish(decodeBase64(preview.contentBase64!)));
    } else if (preview.filePath) {
      matrixApi.readMediaFileBytes(preview.filePath, kDocumentMaxBytes).then(
        (bytes) => finish(bytesOf(bytes)),
        (error: unknown) => {
          if (!current) return;
          const tooLarge = isTooLarge(error);
          setState({ key: preview, tooLarge, failed: !tooLarge });
        },
      );
    }
    return () => {
      current = false;
    };
  }, [preview, wanted]);
  return state && state.key === preview ? state : null;
}

function ImageView({ src, preview, controlsSlot }: { src: string; preview: MediaPreview; controlsSlot: HTMLElement | null }) {
  const { t } = useTranslation('message');
  const viewport = useRef<HTMLDivElement>(null);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [view, setView] = useState<{ src: string; scale: number; mode: 'fit' | 'actual' | 'zoom'; chosen: boolean }>({
    src,
    scale: 1,
    mode: 'fit',
    chosen: false,
  });
  // The load error belongs to one payload: a new payload tries the image again.
  const [failed, setFailed] = useState<MediaPreview | null>(null);
  const current = view.src === src ? view : { src, scale: 1, mode: 'fit' as const, chosen: false };
  const size =
    preview.width && preview.height ? { width: preview.width, height: preview.height } : natural;
  const viewportSize = () => ({
    width: viewport.current?.clientWidth || window.innerWidth,
    height: viewport.current?.clientHeight || window.innerHeight,
  });

  // The starting mode, once per image.
  useLayoutEffect(() => {
    if (!size || current.chosen) return;
    const vp = viewportSize();
    const mode = startingMode(size, vp);
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setView({ src, mode, scale: mode === 'actual' ? 1 : fitScale(size, vp), chosen: true });
    if (viewport.current) {
      viewport.current.scrollTop = 0;
      viewport.current.scrollLeft = mode === 'actual' ? Math.max(0, (size.width - vp.width) / 2) : 0;
    }
  }, [size?.width, size?.height, src, current.chosen]); // eslint-disable-line react-hooks/exhaustive-deps

  const zoomTo = useCallback(
    (scale: number, point?: { x: number; y: number }) => {
      const el = viewport.current;
      const next = clampScale(scale);
      setView((v) => ({ ...v, src, scale: next, mode: 'zoom', chosen: true }));
      if (el) {
        const at = point ?? { x: el.clientWidth / 2, y: el.clientHeight / 2 };
        const scroll = zoomScroll({ left: el.scrollLeft, top: el.scrollTop }, at, current.scale, next);
        requestAnimationFrame(() => {
          el.scrollLeft = scroll.left;
          el.scrollTop = scroll.top;
        });
      }
    },
    [current.scale, src],
  );

  const scrollAfter = useRef<{ left: number; top: number } | null>(null);
  const toggleMode = () => {
    if (!size) return;
    const vp = viewportSize();
    // The button reads "Fit to window" in every mode but fit (a user zoom included): only a
    // fitted image goes to actual size.
    const actual = current.mode === 'fit';
    setView({ src, mode: actual ? 'actual' : 'fit', scale: actual ? 1 : fitScale(size, vp), chosen: true });
    // Scrolled once the image has its new size (the old canvas would hold the offsets back).
    scrollAfter.current = { left: actual ? Math.max(0, (size.width - vp.width) / 2) : 0, top: 0 };
  };
  useLayoutEffect(() => {
    const el = viewport.current;
    const scroll = scrollAfter.current;
    if (!el || !scroll) return;
    scrollAfter.current = null;
    el.scrollLeft = scroll.left;
    el.scrollTop = scroll.top;
  });

  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      const box = el.getBoundingClientRect();
      zoomTo(current.scale * wheelFactor(event.deltaY, event.deltaMode), {
        x: event.clientX - box.left,
        y: event.clientY - box.top,
      });
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [current.scale, zoomTo]);

  // Pinch gestures (the web view's gesture events, or two fingers on a touch screen) scale from
  // the zoom at the gesture's start around the gesture's point.
  const scaleNow = useRef(current.scale);
  const pinch = useRef<{ gesture: number | null; touch: { scale: number; distance: number } | null }>({ gesture: null, touch: null });
  useEffect(() => {
    scaleNow.current = current.scale;
  }, [current.scale]);
  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const state = pinch.current;
    const pointOf = (x: number, y: number) => {
      const box = el.getBoundingClientRect();
      return { x: x - box.left, y: y - box.top };
    };
    const onGestureStart = (event: Event) => {
      event.preventDefault();
      state.gesture = scaleNow.current;
    };
    const onGestureChange = (event: Event) => {
      const gesture = event as Event & { scale?: number; clientX?: number; clientY?: number };
      if (state.gesture === null || typeof gesture.scale !== 'number') return;
      event.preventDefault();
      zoomTo(state.gesture * gesture.scale, pointOf(gesture.clientX ?? 0, gesture.clientY ?? 0));
    };
    const onGestureEnd = () => (state.gesture = null);
    const spread = (e: TouchEvent) => Math.hypot(e.touches[0].clientX - e.touches[1].clientX, e.touches[0].clientY - e.touches[1].clientY);
    const onTouchStart = (e: TouchEvent) => {
      state.touch = e.touches.length === 2 ? { scale: scaleNow.current, distance: spread(e) } : null;
    };
    const onTouchMove = (e: TouchEvent) => {
      const touch = state.touch;
      if (!touch || e.touches.length !== 2 || touch.distance === 0) return;
      e.preventDefault();
      const mid = pointOf((e.touches[0].clientX + e.touches[1].clientX) / 2, (e.touches[0].clientY + e.touches[1].clientY) / 2);
      zoomTo(touch.scale * (spread(e) / touch.distance), mid);
    };
    const onTouchEnd = (e: TouchEvent) => {
      if (e.touches.length < 2) state.touch = null;
    };
    el.addEventListener('gesturestart', onGestureStart);
    el.addEventListener('gesturechange', onGestureChange);
    el.addEventListener('gestureend', onGestureEnd);
    el.addEventListener('touchstart', onTouchStart, { passive: true });
    el.addEventListener('touchmove', onTouchMove, { passive: false });
    el.addEventListener('touchend', onTouchEnd);
    return () => {
      el.removeEventListener('gesturestart', onGestureStart);
      el.removeEventListener('gesturechange', onGestureChange);
      el.removeEventListener('gestureend', onGestureEnd);
      el.removeEventListener('touchstart', onTouchStart);
      el.removeEventListener('touchmove', onTouchMove);
      el.removeEventListener('touchend', onTouchEnd);
    };
  }, [zoomTo]);

  const drag = useRef<{ x: number; y: number; left: number; top: number } | null>(null);
  const shown = size
    ? { width: Math.max(1, Math.floor(size.width * current.scale)), height: Math.max(1, Math.floor(size.height * current.scale)) }
    : null;

  // Panning, and its grab cursor, only when the image does not fit the viewport.
  const [pannable, setPannable] = useState(false);
  useLayoutEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const check = () => setPannable(el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight);
    check();
    window.addEventListener('resize', check);
    return () => window.removeEventListener('resize', check);
  }, [shown?.width, shown?.height]);

  if (failed === preview) return <p className="media-preview__message">{t('preview.failed')}</p>;
  return (
    <div className="media-preview__image-pane">
      {controlsSlot && createPortal(
      <div className="media-preview__image-controls">
        <button type="button" onClick={() => zoomTo(current.scale / kZoomStep)} disabled={current.scale <= kMinScale}>
          {t('preview.zoomOut')}
        </button>
        <span className="media-preview__percent">{Math.round(current.scale * 100)}%</span>
        <button type="button" onClick={() => zoomTo(current.scale * kZoomStep)} disabled={current.scale >= kMaxScale}>
          {t('preview.zoomIn')}
        </button>
        <button type="button" onClick={toggleMode}>
          {current.mode === 'fit' ? t('preview.actualSize') : t('preview.fitToWindow')}
        </button>
      </div>,
      controlsSlot,
      )}
      <div
        ref={viewport}
        className={pannable ? 'media-preview__viewport media-preview__viewport--pannable' : 'media-preview__viewport'}
        onDoubleClick={toggleMode}
        onPointerDown={(e) => {
          const el = viewport.current;
          if (e.button !== 0 || !el || !pannable) return;
          drag.current = { x: e.clientX, y: e.clientY, left: el.scrollLeft, top: el.scrollTop };
        }}
        onPointerMove={(e) => {
          const el = viewport.current;
          if (!drag.current || !el) return;
          el.scrollLeft = drag.current.left - (e.clientX - drag.current.x);
          el.scrollTop = drag.current.top - (e.clientY - drag.current.y);
        }}
        onPointerUp={() => (drag.current = null)}
      >
        <img
          src={src}
          alt={preview.title}
          draggable={false}
          style={shown ? { width: shown.width, height: shown.height } : undefined}
          onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
          onError={() => setFailed(preview)}
        />
      </div>
    </div>
  );
}

export function MediaPreviewPage({ preview }: { preview: MediaPreview | null }) {
  const { t } = useTranslation('message');
  const { t: tCommon } = useTranslation('common');
  useCloseProtocol();
  const [wrap, setWrap] = useState<{ key: MediaPreview | null; on: boolean }>({ key: null, on: false });
  const [pdfZoom, setPdfZoom] = useState<{ key: MediaPreview | null; zoom: number }>({ key: null, zoom: 1 });
  const [appName, setAppName] = useState<{ type: string; name: string | null } | null>(null);
  const [videoFailed, setVideoFailed] = useState<MediaPreview | null>(null);
  // The image's controls stand in the header.
  const [imageControls, setImageControls] = useState<HTMLElement | null>(null);
  const file = useFileBytes(preview ?? kNone, !!preview && isDocument(preview.viewerType));

  const docType = preview && isDocument(preview.viewerType) ? openWithExtension(preview) : null;
  useEffect(() => {
    if (!docType) return;
    let current = true;
    callCommand('detect_local_file_app', { extension: docType }).then(
      (name) => current && setAppName({ type: docType, name: name || null }),
      () => current && setAppName({ type: docType, name: null }),
    );
    return () => {
      current = false;
    };
  }, [docType]);

  if (!preview) {
    return (
      <div className="media-preview">
        <header className="media-preview__header">
          <h1 className="media-preview__title">{t('preview.title')}</h1>
        </header>
        <main className="media-preview__body">
          <p className="media-preview__message">{t('preview.empty')}</p>
        </main>
      </div>
    );
  }
  const wrapOn = wrap.key === preview && wrap.on;
  const zoom = pdfZoom.key === preview ? pdfZoom.zoom : 1;
  const title = preview.title.trim() || (preview.viewerType === 'text' ? t('file.unknownName') : t('preview.media'));
  const app = appName && appName.type === docType ? appName.name : null;

  const openElsewhere = () => {
    const opening = preview.openWith
      ? callCommand('bridge_explorer_save_file', {
          ...preview.openWith,
          reveal: false,
          temporary: true,
        }).then(
          (path) => callCommand('open_local_file', { path }),
        )
      : callCommand('open_local_file', { path: preview.filePath! });
    void opening.catch(logFailure('open file with application failed'));
  };

  let body: ReactNode;
  const loadingOrFailed = () =>
    !file ? (
      <div className="media-preview__message">
        <Spinner /> {tCommon('loading')}
      </div>
    ) : file.tooLarge && preview.viewerType !== 'docx' ? (
      <p className="media-preview__message">
        {preview.viewerType === 'xlsx' ? t('file.xlsxTooLarge') : t('file.pdfTooLarge')}
      </p>
    ) : (
      // A DOCX above the read bound has no size text of its own: it is a load failure.
      <p className="media-preview__message">{t('preview.failed')}</p>
    );
  if (preview.viewerType === 'image') {
    const src = preview.src;
    // A new address or a new stated size starts the image afresh.
    body = <ImageView key={`${preview.width ?? ''}x${preview.height ?? ''} ${src}`} src={src} preview={preview} controlsSlot={imageControls} />;
  } else if (preview.viewerType === 'video') {
    const src = preview.src;
    body = videoFailed === preview ? (
      <p className="media-preview__message">{t('preview.failed')}</p>
    ) : (
      <video
        className="media-preview__video"
        src={src}
        controls
        autoPlay
        playsInline
        preload="metadata"
        onError={() => setVideoFailed(preview)}
      >
        <track kind="captions" />
      </video>
    );
  } else if (preview.viewerType === 'text') {
    body = <pre className={`media-preview__text${wrapOn ? ' media-preview__text--wrap' : ''}`}>{preview.content}</pre>;
  } else if (!file?.blob) {
    body = loadingOrFailed();
  } else {
    body = (
      <DocumentPreview
        kind={preview.viewerType === 'xlsx' ? 'spreadsheet' : preview.viewerType === 'docx' ? 'docx' : 'pdf'}
        blob={file.blob}
        title={preview.title.trim()}
        errorText={t('file.previewFailed')}
        zoom={zoom}
      />
    );
  }

  return (
    <div className="media-preview">
      <header className="media-preview__header">
        <h1 className="media-preview__title">{title || t('preview.title')}</h1>
        <span className="media-preview__spacer" />
        {preview.viewerType === 'image' && <div className="media-preview__header-slot" ref={setImageControls} />}
        {preview.viewerType === 'text' && (
          <label className="media-preview__switch">
            <input
              type="checkbox"
              role="switch"
              checked={wrapOn}
              onChange={(e) => setWrap({ key: preview, on: e.target.checked })}
            />
            {t('preview.wordWrap')}
          </label>
        )}
        {preview.viewerType === 'pdf' && (
          <>
            <button type="button" disabled={zoom <= 0.2} onClick={() => setPdfZoom({ key: preview, zoom: pdfZoomStep(zoom, -1) })}>
              {t('preview.zoomOut')}
            </button>
            <button
              type="button"
              // The name keeps the percentage it shows, so that speech and sight agree.
              aria-label={`${t('preview.resetZoom')} ${Math.round(zoom * 100)}%`}
              disabled={zoom === 1}
              onClick={() => setPdfZoom({ key: preview, zoom: 1 })}
            >
              {Math.round(zoom * 100)}%
            </button>
            <button type="button" disabled={zoom >= 5} onClick={() => setPdfZoom({ key: preview, zoom: pdfZoomStep(zoom, 1) })}>
              {t('preview.zoomIn')}
            </button>
          </>
        )}
        {isDocument(preview.viewerType) && (preview.filePath || preview.openWith) && (
          <button type="button" onClick={openElsewhere}>
            {app ? t('file.openWithApp', { app }) : t('file.openWithSystemApp')}
          </button>
        )}
        {preview.viewerType !== 'xlsx' && preview.viewerType !== 'docx' && (
          <button
            type="button"
            disabled={!preview.filePath}
            onClick={() => void callCommand('media_reveal_in_folder', { path: preview.filePath! }).catch(logFailure('reveal file failed'))}
          >
            {t('preview.openContainingFolder')}
          </button>
        )}
      </header>
      <main className="media-preview__body">{body}</main>
    </div>
  );
}

const kNone: MediaPreview = {
  viewerType: 'text',
  title: '',
  src: '',
  filePath: null,
  mimeType: null,
  width: null,
  height: null,
  content: '',
  contentBase64: null,
  openWith: null,
};
