// An attachment inside the composer's document: an image thumbnail or a file name and size.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { RenderElementProps } from 'slate-react';
import { formatSize } from '../../../shared/format-size';
import type { AttachmentElement } from './document';

interface Props {
  attributes: RenderElementProps['attributes'];
  element: AttachmentElement;
  previewUrl: string;
  failed: boolean;
  /** Offered for pasted text that may go back into the text. */
  onConvertToText?: () => void;
  children: ReactNode;
}

export function AttachmentChip({ attributes, element, previewUrl, failed, onConvertToText, children }: Props) {
  const { t } = useTranslation('room');
  return (
    <span {...attributes} contentEditable={false} className={`composer-chip ${element.type}${failed ? ' failed' : ''}`} data-attachment-id={element.attachmentId}>
      {element.type === 'image' && previewUrl ? (
        <img src={previewUrl} alt={element.filename} />
      ) : (
        <span className="composer-chip-name">
          {element.filename} <small>{formatSize(element.size)}</small>
        </span>
      )}
      {onConvertToText && (
        <button type="button" className="composer-chip-action" onClick={onConvertToText}>
          {t('attachment.convertToText')}
        </button>
      )}
      {failed && (
        <span role="img" className="composer-chip-error" aria-label={t('attachment.uploadFailed')}>
          !
        </span>
      )}
      {children}
    </span>
  );
}
