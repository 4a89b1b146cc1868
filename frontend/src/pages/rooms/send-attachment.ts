// Which send method an attachment of the composer takes: pictures go as images, everything else
// as files, into the thread when the composer writes in one.
import { matrixApi } from '../../api/matrix-api';
import type { AttachmentPayload } from '../../api/message-commands';

/** Sends the attachment; resolves with the back end's answer (the local echo's item id). */
export function sendAttachment(roomId: string, threadRootEventId: string | null, payload: AttachmentPayload) {
  const image = payload.mimeType.startsWith('image/');
  if (threadRootEventId) {
    return image
      ? matrixApi.sendThreadImageMessage(roomId, threadRootEventId, payload)
      : matrixApi.sendThreadFileMessage(roomId, threadRootEventId, payload);
  }
  return image ? matrixApi.sendImageMessage(roomId, payload) : matrixApi.sendFileMessage(roomId, payload);
}
