// A PDF as one canvas per page, drawn at the zoom factor when the page comes near the view.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PreviewFailure, PreviewLoading, type DocumentPreviewProps } from './document-frame';
import { kDocumentMaxBytes } from './limits';
import { openPdf, type PdfDocument } from './pdf-library';
import { logWarning } from '../../api/frontend-log';

/** Pages within this distance of the view are drawn. */
const kDrawMargin = '1200px';

function PdfPage({
  doc,
  number,
  zoom,
  label,
  onFailed,
}: {
  doc: PdfDocument;
  number: number;
  zoom: number;
  label: string;
  onFailed: (error: unknown) => void;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = canvas.current;
    if (near || !el) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      rootMargin: kDrawMargin,
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [near]);

  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    let current = true;
    let task: { cancel: () => void; promise: Promise<void> } | null = null;
    doc.getPage(number).then(
      (page) => {
        if (!current) return;
        const viewport = page.getViewport({ scale: zoom });
        const ratio = window.devicePixelRatio || 1;
        el.width = Math.ceil(viewport.width * ratio);
        el.height = Math.ceil(viewport.height * ratio);
        el.style.width = `${viewport.width}px`;
        el.style.aspectRatio = `${viewport.width} / ${viewport.height}`;
        if (!near) return;
        task = page.render({
          canvas: el,
          viewport,
          transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
        });
        task.promise.catch((error: unknown) => {
          if (current && (error as { name?: string })?.name !== 'RenderingCancelledException') onFailed(error);
        });
      },
      (error: unknown) => current && onFailed(error),
    );
    return () => {
      current = false;
      task?.cancel();
    };
  }, [doc, number, zoom, near, onFailed]);

  return <canvas ref={canvas} className="doc-preview__page" role="img" aria-label={label} />;
}

export default function PdfPreview({ blob, title, errorText, zoom }: DocumentPreviewProps & { zoom: number }) {
  const { t } = useTranslation('message');
  const [state, setState] = useState<{ blob: Blob; doc?: PdfDocument; failed?: boolean } | null>(null);
  useEffect(() => {
    let current = true;
    if (blob.size > kDocumentMaxBytes) {
      queueMicrotask(() => current && setState({ blob, failed: true }));
      return () => {
        current = false;
      };
    }
    let loading: ReturnType<typeof openPdf> | null = null;
    blob
      .arrayBuffer()
      .then((buffer) => {
        if (!current) return null;
        loading = openPdf(new Uint8Array(buffer));
        return loading.promise;
      })
      .then(
        (doc) => current && doc && setState({ blob, doc }),
        (error: unknown) => {
          if (!current) return;
          logWarning('PDF preview failed', error);
          setState({ blob, failed: true });
        },
      );
    return () => {
      current = false;
      // Releases the document and its worker side.
      void loading?.destroy();
    };
  }, [blob]);

  const [pageFailed, setPageFailed] = useState<PdfDocument | null>(null);
  const shown = state?.blob === blob ? state : null;
  const loaded = shown?.doc ?? null;
  const onPageFailed = useCallback(
    (error: unknown) => {
      logWarning('PDF page failed', error);
      setPageFailed(loaded);
    },
    [loaded],
  );
  if (!shown) return <div className="doc-preview"><PreviewLoading label={title ? t('preview.loadingTitle', { title }) : t('preview.loadingPdf')} /></div>;
  if (shown.failed || !shown.doc || pageFailed === shown.doc) return <div className="doc-preview"><PreviewFailure text={errorText} /></div>;
  const doc = shown.doc;
  if (doc.numPages === 0) return <div className="doc-preview"><PreviewFailure text={t('preview.noPdfPages')} /></div>;
  return (
    <div className="doc-preview">
      <div className="doc-preview__scroll">
        <div className="doc-preview__pages">
          {Array.from({ length: doc.numPages }, (_, i) => (
            <PdfPage
              key={i}
              doc={doc}
              number={i + 1}
              zoom={zoom}
              label={t('preview.pdfPage', { title: title || 'PDF', page: i + 1 })}
              onFailed={onPageFailed}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
