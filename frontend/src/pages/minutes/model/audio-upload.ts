// The audio upload batch as the upload dialog reads it, and its small rules: accepted files,
// sizes, durations and the error categories.
import { errorCode } from './errors';
import { isObject, num, text } from './types';

export const kMaxUploadFiles = 5;
export const kAudioExtensions = ['mp3', 'm4a', 'wav', 'webm', 'flac', 'ogg', 'aac'];
export const kActiveUploadStatuses = new Set(['adding', 'uploading', 'analyzing', 'retrying']);

export interface UploadFile {
  clientFileId: string;
  displayName: string;
  sizeBytes: number;
  durationMs: number | null;
  status: string;
  errorCode: string | null;
}

export interface UploadBatch {
  draftId: string | null;
  files: UploadFile[];
}

export function readUploadBatch(raw: unknown): UploadBatch | null {
  if (!isObject(raw)) return null;
  const files = (Array.isArray(raw.files) ? raw.files : []).filter(isObject).flatMap((f): UploadFile[] => {
    const clientFileId = text(f.clientFileId);
    if (!clientFileId) return [];
    return [{
      clientFileId,
      displayName: text(f.displayName) ?? clientFileId,
      sizeBytes: num(f.sizeBytes) ?? 0,
      durationMs: num(f.durationMs),
      status: text(f.status) ?? 'selected',
      errorCode: text(f.errorCode),
    }];
  });
  return { draftId: text(raw.draftId), files };
}

const extensionOf = (path: string) => {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
};

/** The paths to add to a batch of `held` files, and how many were left out for which reason. */
export function acceptAudioPaths(paths: string[], held: number): { take: string[]; unsupported: number; overLimit: number } {
  const supported = paths.filter((p) => kAudioExtensions.includes(extensionOf(p)));
  const free = Math.max(0, kMaxUploadFiles - held);
  const take = supported.slice(0, free);
  return { take, unsupported: paths.length - supported.length, overLimit: supported.length - take.length };
}

/**
 * The local paths of dropped files: the file URIs of the drag's URI list (what the desktop's file
 * managers give), else the paths the shell put on the files. Other addresses are not files here.
 */
export function droppedPaths(data: { getData(format: string): string; files?: ArrayLike<File> | null }): string[] {
  const fromUris = data
    .getData('text/uri-list')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line.startsWith('file://'))
    .flatMap((line) => {
      try {
        const url = new URL(line);
        if (url.host !== '' && url.host !== 'localhost') return [];
        const path = decodeURIComponent(url.pathname);
        return path.startsWith('/') && !path.includes('\0') ? [path] : [];
      } catch {
        return [];
      }
    });
  if (fromUris.length > 0) return fromUris;
  return Array.from(data.files ?? []).flatMap((f) => {
    const path = (f as File & { path?: unknown }).path;
    return typeof path === 'string' && path.length > 0 ? [path] : [];
  });
}

export function formatSize(bytes: number): string {
  const KiB = 1024;
  const MiB = KiB * 1024;
  const GiB = MiB * 1024;
  if (bytes >= GiB) return `${(bytes / GiB).toFixed(1)} GB`;
  if (bytes >= MiB) return `${(bytes / MiB).toFixed(1)} MB`;
  if (bytes >= KiB) return `${Math.round(bytes / KiB)} KB`;
  return `${bytes} B`;
}

/** h:mm:ss or m:ss of the rounded seconds. */
export function uploadDuration(ms: number): string {
  const total = Math.round(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export type UploadErrorCategory = 'expired' | 'network' | 'invalid' | 'limit' | 'storage' | 'forbidden' | 'auth' | 'confirm';

const kCategories: [UploadErrorCategory, string[]][] = [
  ['expired', ['OFFLINE_UPLOAD_SESSION_EXPIRED', 'OFFLINE_DRAFT_NOT_FOUND']],
  ['network', ['MINUTES_NETWORK', 'NATIVE_UPLOAD_FAILED', 'OFFLINE_UPLOAD_PART_MISSING']],
  ['invalid', ['OFFLINE_UPLOAD_SIZE_MISMATCH', 'MINUTES_INVALID_ARGUMENT']],
  ['limit', ['OFFLINE_UPLOAD_LIMIT_EXCEEDED']],
  ['storage', ['MINUTES_NATIVE_STORAGE']],
  ['forbidden', ['FORBIDDEN']],
  ['auth', ['UNAUTHORIZED']],
  ['confirm', ['OFFLINE_DRAFT_NOT_READY', 'OFFLINE_DRAFT_CONFIRM_MISMATCH', 'OFFLINE_UPLOAD_CONFIRM_MISMATCH']],
];

export function uploadErrorCategory(codeOrError: unknown): UploadErrorCategory | null {
  const code = typeof codeOrError === 'string' ? codeOrError : errorCode(codeOrError);
  return kCategories.find(([, codes]) => codes.includes(code))?.[0] ?? null;
}
