// Opening a picture of a timeline in the media preview window: its bytes are fetched to a local
// file first (decrypted where the room is encrypted), then the window shows that file.
import { useCallback } from 'react';
import { errorLogText } from '../../api/command-errors';
import { callCommand, matrixApi, toAssetUrl } from '../../api/matrix-api';
import type { MessageMedia, TimelineMessage } from '../../api/room-types';
import { downloadAttachment } from '../../data/media-bytes';

export function useImagePreview(roomId: string): (message: TimelineMessage) => void {
  return useCallback((m: TimelineMessage) => {
    const content = m.content;
    if (content?.kind !== 'image' || !content.media || typeof content.media !== 'object') return;
    const media = content.media as MessageMedia;
    downloadAttachment({ roomId, createdAtMs: m.originServerTs, media, body: m.body })
      .then((filePath) => callCommand('open_media_preview_window', { payload: {
        viewerType: 'image', title: m.body ?? '', src: toAssetUrl(filePath), filePath, mimeType: media.mimetype ?? null,
        width: (content.width as number | null | undefined) ?? media.width ?? null,
        height: (content.height as number | null | undefined) ?? media.height ?? null,
      } }))
      .catch((error: unknown) => void matrixApi.logFrontend('warn', `Failed to open image preview: ${errorLogText(error)}`).catch(() => {}));
  }, [roomId]);
}
