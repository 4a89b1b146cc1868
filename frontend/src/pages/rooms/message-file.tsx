// A file message: its name and size; activating it fetches the file into the media store and
// opens it with the system's application.
import { FileIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { MessageMedia, TimelineMessage } from '../../api/room-types';
import { downloadAttachment, mediaUri } from './media-bytes';
import styles from './rooms.module.css';

/** Bytes as "B", "KB" or "MB": one decimal below 10, none from 10. */
export function formatFileSize(size: number | null | undefined): string | null {
  if (typeof size !== 'number' || !Number.isFinite(size) || size < 0) return null;
  if (size < 1024) return `${size} B`;
  const [value, unit] = size < 1024 * 1024 ? [size / 1024, 'KB'] : [size / (1024 * 1024), 'MB'];
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${unit}`;
}

export function MessageFile({ message, roomId, media }: { message: TimelineMessage; roomId: string; media: MessageMedia }) {
  const { t } = useTranslation('timeline');
  const [state, setState] = useState<'idle' | 'downloading' | 'failed'>('idle');
  const name = media.filename || message.body || t('file.unknownName');
  const size = formatFileSize(media.size) ?? t('file.unknownSize');
  const usable = message.sendState !== 'failed' && mediaUri(media) !== null;
  const open = () => {
    if (state === 'downloading') return;
    setState('downloading');
    downloadAttachment({ roomId, createdAtMs: message.originServerTs, media })
      .then((path) => matrixApi.openLocalFile(path))
      .then(() => setState('idle'), (error: unknown) => {
        void matrixApi.logFrontend('warn', `Failed to download message media: ${String(error)}`).catch(() => {});
        setState('failed');
      });
  };
  return (
    <button type="button" className={styles.file} disabled={!usable} onClick={open}
      aria-label={t('file.download', { filename: name })}>
      <FileIcon size={28} aria-hidden="true" />
      <span className={styles.fileText}>
        <span className={styles.fileName}>{name}</span>
        <span className={styles.fileMeta}>
          {state === 'downloading' ? t('file.downloading') : state === 'failed' ? t('file.downloadFailed') : size}
        </span>
      </span>
    </button>
  );
}
