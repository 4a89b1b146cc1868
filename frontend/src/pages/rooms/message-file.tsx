// A file message: its kind's icon, name and size, or a video's poster; activating it fetches the
// file into the media store under its own name and shows it in the media preview window when the
// window can (documents, videos, text), or hands it to the system's application for it.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { Play } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasErrorCode, localizeCommandError, normalizeCommandError } from '../../api/command-errors';
import type { TFunction } from 'i18next';
import type { JsonValue } from '../../api/contract.generated';
import { callCommand, matrixApi, toAssetUrl } from '../../api/matrix-api';
import { bytesOf } from '../../lib/bytes';
import type { MediaPreviewPayload, MessageMedia, TimelineMessage } from '../../api/room-types';
import { Spinner } from '../../ui/spinner';
import { FileKindIcon } from './file-kind-icon';
import { downloadAttachment, kMaxImageBytes, mediaStorePath, mediaUri, revokeWithCache } from '../../data/media-bytes';
import { imageBox } from './timeline-rows';
import styles from './rooms.module.css';
import { queryKeys } from '../../data/query-keys';

/** Bytes as "B", "KB" or "MB": one decimal below 10, none from 10. */
export function formatFileSize(size: number | null | undefined): string | null {
  if (typeof size !== 'number' || !Number.isFinite(size) || size < 0) return null;
  if (size < 1024) return `${size} B`;
  const [value, unit] = size < 1024 * 1024 ? [size / 1024, 'KB'] : [size / (1024 * 1024), 'MB'];
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${unit}`;
}

const kDocx = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
// The workbook formats the spreadsheet viewer is offered for; a comma-separated file is text.
const kSheets = ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'application/vnd.ms-excel.sheet.macroenabled.12'];
const kSheetExtensions = ['xlsx', 'xlsm'];
const kVideoExtensions = ['mp4', 'm4v', 'mov', 'webm', 'ogv'];
const kTextExtensions = new Set([
  'c', 'cpp', 'cs', 'css', 'go', 'html', 'java', 'js', 'json', 'jsx', 'kt', 'md', 'php', 'py', 'rb', 'rs', 'sh', 'ts', 'tsx',
  'xml', 'yaml', 'yml', 'conf', 'csv', 'env', 'ini', 'log', 'properties', 'sql', 'toml', 'txt',
]);

export type FileViewer = 'docx' | 'xlsx' | 'pdf' | 'video' | 'text' | 'system';

/** How a file is shown once it is downloaded: by its extension or its MIME type. */
export function fileViewer(name: string, mimetype: string | null | undefined): FileViewer {
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  const type = (mimetype ?? '').split(';')[0].trim().toLowerCase();
  if (ext === 'docx' || type === kDocx) return 'docx';
  if (kSheetExtensions.includes(ext) || kSheets.includes(type)) return 'xlsx';
  if (ext === 'pdf' || type === 'application/pdf') return 'pdf';
  if (type.startsWith('video/') || kVideoExtensions.includes(ext)) return 'video';
  if (type.startsWith('text/') || type === 'application/json' || /(^|[/+])(xml|yaml)$/.test(type) || /x-yaml$/.test(type) || kTextExtensions.has(ext)) {
    return 'text';
  }
  return 'system';
}

const mentionsUtf8 = (error: unknown) => {
  const o = error && typeof error === 'object' ? (error as Record<string, unknown>) : {};
  const texts = [error, o.message, o.arg].map((v) => (typeof v === 'string' ? v : ''));
  if (error instanceof Error) texts.push(error.message);
  return texts.some((text) => /utf-?8/i.test(text));
};

/** Shows a downloaded file in the media preview window's viewer for it, or opens it with the system. */
export async function showDownloadedFile(preview: Omit<MediaPreviewPayload, 'viewerType' | 'src'>, viewer: FileViewer) {
  const { filePath } = preview;
  if (viewer === 'system') {
    await callCommand('open_local_file', { path: filePath });
  } else if (viewer === 'text') {
    const content = await matrixApi.readMediaTextFile(filePath);
    if (typeof content !== 'string') throw new Error('the file could not be read as text');
    await callCommand('open_media_preview_window', { payload: { ...preview, src: '', viewerType: 'text', content } });
  } else {
    // A video plays from its address; documents are read from the local file.
    const src = viewer === 'video' ? toAssetUrl(filePath) : '';
    await callCommand('open_media_preview_window', { payload: { ...preview, src, viewerType: viewer } });
  }
}

/** Downloads the file and shows or opens it; the file keeps the name the message gives it. */
async function openFile(roomId: string, message: TimelineMessage, media: MessageMedia, name: string, viewer: FileViewer) {
  const filePath = await downloadAttachment({ roomId, createdAtMs: message.originServerTs, media: { ...media, filename: name } });
  await showDownloadedFile({ title: name, filePath, mimeType: media.mimetype ?? null }, viewer);
}

const mxcPattern = /^mxc:\/\/[A-Za-z0-9.:-]+\/[A-Za-z0-9_-]+$/;

/** The poster of a video: its thumbnail, fetched into the media store first when it is a content URI. */
function posterQuery(roomId: string, message: TimelineMessage, media: MessageMedia, name: string) {
  const source = media.thumbnailSource ?? '';
  return {
    queryKey: queryKeys.messageMedia(roomId, source, 'video-thumbnail'),
    queryFn: async ({ client }: { client: QueryClient }) => {
      revokeWithCache(client);
      const mimetype = media.thumbnailMimetype || 'image/jpeg';
      // An encrypted thumbnail goes back with its encrypted file, so the back end decrypts it.
      const encryptedFile = (media.thumbnailEncryptedFile ?? null) as JsonValue | null;
      const path = mediaStorePath(source) ?? (mxcPattern.test(source)
        ? await matrixApi.downloadMessageMedia({
          roomId, mxcUri: source, createdAtMs: message.originServerTs, mimetype, filename: `${name}.thumbnail.jpg`, encryptedFile,
        })
        : null);
      if (typeof path !== 'string') throw new Error('the video has no usable thumbnail');
      const bytes = bytesOf(await matrixApi.readMediaFileBytes(path, kMaxImageBytes));
      if (!bytes) throw new Error('the thumbnail could not be read');
      return URL.createObjectURL(new Blob([bytes], { type: mimetype }));
    },
    staleTime: Infinity,
    retry: false,
  };
}

interface PosterProps {
  roomId: string;
  message: TimelineMessage;
  media: MessageMedia;
  name: string;
  label: string;
  disabled: boolean;
  busy: boolean;
  onOpen: () => void;
  onFailed: () => void;
}

function VideoPoster({ roomId, message, media, name, label, disabled, busy, onOpen, onFailed }: PosterProps) {
  const poster = useQuery(posterQuery(roomId, message, media, name));
  const failed = poster.isError;
  useEffect(() => {
    if (!failed) return;
    void matrixApi.logFrontend('warn', 'Failed to load video thumbnail').catch(() => {});
    onFailed();
  }, [failed, onFailed]);
  const box = imageBox(media.width, media.height);
  return (
    <button type="button" className={`${styles.image} ${styles.poster} ${disabled ? styles.inert : ''}`} aria-label={label}
      aria-busy={busy} style={{ width: box.width, height: box.height }} disabled={disabled} onClick={onOpen}>
      {poster.data ? <img src={poster.data} alt="" width={box.width} height={box.height} /> : <Spinner />}
      <span className={styles.playMark} aria-hidden="true"><Play size={20} /></span>
    </button>
  );
}

// What the media store's database or file system says when the disk is full.
const kDiskFullWords = /database or disk is full|no space left on device|\bENOSPC\b|SQLITE_FULL/i;

/**
 * The reason a file card adds to its failure: only a full disk and a file its key does not open
 * are named (in the user's words); any other failure is the card's own text alone.
 */
function shownReason(error: unknown, text: string, t: TFunction): string | null {
  const n = normalizeCommandError(error);
  if (hasErrorCode(error, 'DiskFull') || (n?.code === 'Storage' && kDiskFullWords.test(`${n.message ?? ''} ${n.arg ?? ''}`))) {
    return t('errors:DiskFull');
  }
  return hasErrorCode(error, 'AttachmentUndecryptable') ? text : null;
}

export function MessageFile({ message, roomId, media }: { message: TimelineMessage; roomId: string; media: MessageMedia }) {
  const { t } = useTranslation('message');
  const { t: tAny } = useTranslation();
  const [state, setState] = useState<'idle' | 'downloading' | 'failed'>('idle');
  const [failure, setFailure] = useState('');
  const name = media.filename || message.body || t('file.unknownName');
  const size = formatFileSize(media.size) ?? t('file.unknownSize');
  const usable = message.sendState !== 'failed' && mediaUri(media) !== null;
  const viewer = fileViewer(name, media.mimetype);
  const [posterFailed, setPosterFailed] = useState(false);
  const open = () => {
    if (state === 'downloading') return;
    setState('downloading');
    openFile(roomId, message, media, name, viewer).then(() => setState('idle'), (error: unknown) => {
      const logged = localizeCommandError(error, tAny);
      void matrixApi.logFrontend('warn', `Failed to download message media: ${logged}`).catch(() => {});
      const what = mentionsUtf8(error) ? 'file.previewEncodingFailed' : viewer === 'system' ? 'file.downloadFailed' : 'file.previewFailed';
      const reason = shownReason(error, logged, tAny);
      setFailure(reason ? t('file.failedBecause', { failure: t(what), reason }) : t(what));
      setState('failed');
    });
  };
  const label = t(viewer === 'system' ? 'file.download' : 'file.preview', { filename: name });
  if (viewer === 'video' && media.thumbnailSource && !posterFailed && state !== 'failed') {
    return (
      <VideoPoster roomId={roomId} message={message} media={media} name={name} label={label} disabled={!usable}
        busy={state === 'downloading'} onOpen={open} onFailed={() => setPosterFailed(true)} />
    );
  }
  return (
    <button type="button" className={styles.file} disabled={!usable} onClick={open} aria-label={label}>
      <FileKindIcon name={name} mimetype={media.mimetype} size={28} />
      <span className={styles.fileText}>
        <span className={styles.fileName}>{name}</span>
        <span className={styles.fileMeta} role={state === 'failed' ? 'alert' : undefined}>
          {state === 'downloading' ? t('file.downloading') : state === 'failed' ? failure : size}
        </span>
      </span>
    </button>
  );
}
