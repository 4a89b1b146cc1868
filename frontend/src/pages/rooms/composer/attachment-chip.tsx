// An attachment inside the composer's document: an image thumbnail or a file name and size.
import type { KeyboardEvent, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { RenderElementProps } from 'slate-react';
import { callCommand, matrixApi } from '../../../api/matrix-api';
import { errorLogText } from '../../../api/command-errors';
import { formatSize } from '../../../shared/format-size';
import type { AttachmentElement } from './document';

const base64 = (bytes: Uint8Array) => {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
};

/**
 * Shows an attached picture in the media preview window. The chip's preview address belongs to
 * this page, so the window gets the picture as a data address.
 */
export async function previewAttachedImage(file: File): Promise<void> {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    await callCommand('open_media_preview_window', {
      payload: {
        viewerType: 'image',
        title: file.name,
        src: `data:${file.type || 'application/octet-stream'};base64,${base64(bytes)}`,
        filePath: '',
        mimeType: file.type || null,
      },
    });
  } catch (error) {
    void matrixApi.logFrontend('error', `Failed to open image preview: ${errorLogText(error)}`).catch(() => {});
  }
}

interface Props {
  attributes: RenderElementProps['attributes'];
  element: AttachmentElement;
  previewUrl: string;
  failed: boolean;
  /** Offered for pasted text that may go back into the text. */
  onConvertToText?: () => void;
  /** Opens an image chip's picture in the media preview window. */
  onPreview?: () => void;
  children: ReactNode;
}

export function AttachmentChip({ attributes, element, previewUrl, failed, onConvertToText, onPreview, children }: Props) {
  const { t } = useTranslation('room');
  const previewKey = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    onPreview?.();
  };
  return (
    <span {...attributes} contentEditable={false} className={`composer-chip ${element.type}${failed ? ' failed' : ''}`} data-attachment-id={element.attachmentId}>
      {element.type === 'image' && previewUrl ? (
        onPreview ? (
          <span role="button" tabIndex={0} className="composer-chip-preview"
            aria-label={t('attachment.previewImage', { name: element.filename })}
            onDoubleClick={(e) => {
              e.preventDefault();
              onPreview();
            }}
            onKeyDown={previewKey}>
            <img src={previewUrl} alt={element.filename} />
          </span>
        ) : (
          <img src={previewUrl} alt={element.filename} />
        )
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
