// A DOCX document rendered into its own scrollable container.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PreviewFailure, PreviewLoading, type DocumentPreviewProps } from './document-frame';
import { renderDocx } from './docx-document';
import { logWarning } from '../../api/frontend-log';

export default function DocxPreview({ blob, title, errorText }: DocumentPreviewProps) {
  const { t } = useTranslation('message');
  const container = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<{ blob: Blob; failed: boolean } | null>(null);
  useEffect(() => {
    let current = true;
    const el = container.current;
    renderDocx(blob).then(
      (rendered) => {
        if (!current || !el) return;
        el.replaceChildren(rendered);
        setState({ blob, failed: false });
      },
      (error: unknown) => {
        if (!current) return;
        logWarning('document preview failed', error);
        setState({ blob, failed: true });
      },
    );
    return () => {
      current = false;
      el?.replaceChildren();
    };
  }, [blob]);
  const shown = state?.blob === blob ? state : null;
  return (
    <div className="doc-preview">
      <div ref={container} className="doc-preview__docx" />
      {!shown && <PreviewLoading label={title ? t('preview.loadingTitle', { title }) : t('preview.loadingDocument')} />}
      {shown?.failed && <PreviewFailure text={errorText} />}
    </div>
  );
}
