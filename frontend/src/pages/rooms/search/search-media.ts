// The media of a search hit: opening the full media in the media preview window (or with the
// system's application).
import { callCommand, matrixApi, toAssetUrl } from '../../../api/matrix-api';
import { showDownloadedFile, type FileViewer } from '../message-file';
import type { SearchResult } from './search-model';
import { pictureFile } from './search-thumbnail';
import { errorLogText } from '../../../api/command-errors';

export { fileKind, type FileKind } from '../file-kind';

const mxcPattern = /^mxc:\/\/[A-Za-z0-9.:-]+\/[A-Za-z0-9_-]+$/;
const kDocx = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const kWorkbooks = ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'application/vnd.ms-excel.sheet.macroenabled.12'];
const kTextExtensions = new Set([
  'c', 'cpp', 'cs', 'css', 'csv', 'go', 'h', 'hpp', 'html', 'java', 'js', 'json', 'jsx', 'kt', 'md', 'php', 'py', 'rb', 'rs', 'sh',
  'ts', 'tsx', 'tsv', 'xml', 'yaml', 'yml', 'conf', 'env', 'ini', 'log', 'properties', 'sql', 'toml', 'txt',
]);

export const searchFileName = (result: SearchResult) => result.filename || result.body;

/**
 * The viewer of a file hit: Word and Excel workbooks, PDF and video by extension or type; other
 * text-like files (CSV and TSV among them, and an old binary .xls is not one) as text; anything
 * else goes to the system's application.
 */
export function searchFileViewer(name: string, mimetype: string | null | undefined): FileViewer {
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  const type = (mimetype ?? '').split(';')[0].trim().toLowerCase();
  if (ext === 'docx' || type === kDocx) return 'docx';
  if (ext === 'xlsx' || ext === 'xlsm' || kWorkbooks.includes(type)) return 'xlsx';
  if (ext === 'pdf' || type === 'application/pdf') return 'pdf';
  if (type.startsWith('video/')) return 'video';
  if (type.startsWith('text/') || type === 'application/json' || /(^|[/+])(xml|yaml)$/.test(type) || /x-yaml$/.test(type) || kTextExtensions.has(ext)) {
    return 'text';
  }
  return 'system';
}

/** The address of a video hit's thumbnail for the viewer's poster; none when it has no picture. */
async function posterOf(roomId: string, result: SearchResult): Promise<string | null> {
  try {
    const file = await pictureFile(roomId, result);
    return toAssetUrl(file.path);
  } catch (error) {
    void matrixApi.logFrontend('warn', `Video poster not available: ${errorLogText(error)}`).catch(() => {});
    return null;
  }
}

/** Downloads the hit's media and shows it: images and videos in their viewers, files by type. */
export async function openSearchMedia(roomId: string, result: SearchResult): Promise<void> {
  const url = result.media?.url;
  if (typeof url !== 'string' || !mxcPattern.test(url)) throw new Error('the message has no usable media source');
  const title = searchFileName(result);
  const filePath = await matrixApi.downloadMessageMedia({
    roomId, mxcUri: url, createdAtMs: result.originServerTs, mimetype: result.mimetype ?? null, filename: title,
  });
  const preview = { title, filePath, mimeType: result.mimetype ?? null, width: result.media?.width ?? null, height: result.media?.height ?? null };
  if (result.msgtype === 'm.image') return void (await callCommand('open_media_preview_window', { payload: { ...preview, src: toAssetUrl(filePath), viewerType: 'image' } }));
  if (result.msgtype === 'm.video') {
    const posterSrc = await posterOf(roomId, result);
    return void (await callCommand('open_media_preview_window', { payload: { ...preview, src: toAssetUrl(filePath), viewerType: 'video', posterSrc } }));
  }
  await showDownloadedFile(preview, searchFileViewer(title, result.mimetype));
}
