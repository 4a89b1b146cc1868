// Which send method a message of the room page takes: into the thread when it is written in one,
// and for an attachment, pictures as images and everything else as files.
import { matrixApi } from '../../api/matrix-api';
import type { AttachmentPayload, TextMessageContent } from '../../api/message-commands';

/** Sends the text; resolves with the back end's answer (the local echo's item id). */
export function sendText(roomId: string, threadRootEventId: string | null, content: TextMessageContent) {
  return threadRootEventId
    ? matrixApi.sendThreadTextMessage(roomId, threadRootEventId, content)
    : matrixApi.sendTextMessage(roomId, content);
}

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
