// The document previews, each fetched from its own module when first shown.
import { lazy, Suspense } from 'react';
import { useTranslation } from 'react-i18next';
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
  /** Shown while the preview's module loads; without it, the preview's own loading text. */
  loadingText?: string;
  zoom?: number;
}) {
  const { t } = useTranslation('message');
  const props = { blob, title, errorText };
  const fallbackLabel =
    loadingText ??
    (title
      ? t('preview.loadingTitle', { title })
      : t(kind === 'pdf' ? 'preview.loadingPdf' : kind === 'spreadsheet' ? 'preview.loadingSpreadsheet' : 'preview.loadingDocument'));
  return (
    <PreviewBoundary text={errorText} resetKey={blob}>
      <Suspense fallback={<div className="doc-preview"><PreviewLoading label={fallbackLabel} /></div>}>
        {kind === 'pdf' ? <PdfPreview {...props} zoom={zoom} /> : kind === 'spreadsheet' ? <SpreadsheetPreview {...props} /> : <DocxPreview {...props} />}
      </Suspense>
    </PreviewBoundary>
  );
}
