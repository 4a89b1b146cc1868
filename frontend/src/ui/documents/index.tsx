// The document previews, each fetched from its own module when first shown.
import { lazy, Suspense } from 'react';
import { PreviewBoundary, PreviewLoading } from './document-frame';

const PdfPreview = lazy(() => import('./pdf-preview'));
const SpreadsheetPreview = lazy(() => import('./spreadsheet-preview'));
const DocxPreview = lazy(() => import('./docx-preview'));

export type DocumentKind = 'pdf' | 'spreadsheet' | 'docx';

export function DocumentPreview({
  kind,
  blob,
  title,
  errorText,
  loadingText,
  zoom = 1,
}: {
  kind: DocumentKind;
  blob: Blob;
  title: string;
  errorText: string;
  /** Shown while the preview's module loads. */
  loadingText: string;
  zoom?: number;
}) {
  const props = { blob, title, errorText };
  return (
    <PreviewBoundary text={errorText} resetKey={blob}>
      <Suspense fallback={<div className="doc-preview"><PreviewLoading label={loadingText} /></div>}>
        {kind === 'pdf' ? <PdfPreview {...props} zoom={zoom} /> : kind === 'spreadsheet' ? <SpreadsheetPreview {...props} /> : <DocxPreview {...props} />}
      </Suspense>
    </PreviewBoundary>
  );
}
