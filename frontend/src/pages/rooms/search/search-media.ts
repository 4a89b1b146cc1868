// The media of a search hit: opening the full media in the media preview window (or with the
// system's application).
import { matrixApi } from '../../../api/matrix-api';
import { fileViewer, showDownloadedFile } from '../message-file';
import type { SearchResult } from './search-model';

export { fileKind, type FileKind } from '../file-kind';

const mxcPattern = /^mxc:\/\/[A-Za-z0-9.:-]+\/[A-Za-z0-9_-]+$/;

export const searchFileName = (result: SearchResult) => result.filename || result.body;

/** Downloads the hit's media and shows it: images and videos in their viewers, files by type. */
export async function openSearchMedia(roomId: string, result: SearchResult): Promise<void> {
  const url = result.media?.url;
  if (typeof url !== 'string' || !mxcPattern.test(url)) throw new Error('the message has no usable media source');
  const title = searchFileName(result);
  const filePath = await matrixApi.downloadMessageMedia({
    roomId, mxcUri: url, createdAtMs: result.originServerTs, mimetype: result.mimetype ?? null, filename: title,
  });
  const preview = { title, filePath, mimeType: result.mimetype ?? null, width: result.media?.width ?? null, height: result.media?.height ?? null };
  if (result.msgtype === 'm.image') return void (await matrixApi.openMediaPreviewWindow({ ...preview, viewerType: 'image' }));
  if (result.msgtype === 'm.video') return void (await matrixApi.openMediaPreviewWindow({ ...preview, viewerType: 'video' }));
  await showDownloadedFile(preview, fileViewer(title, result.mimetype));
}
