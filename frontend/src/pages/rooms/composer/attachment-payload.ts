// The upload payload of a composer attachment: its bytes as numbers and, for images, the size;
// for videos the size, length and poster frame when the video can be read.
import type { AttachmentPayload } from '../../../api/message-commands';
import { videoThumbnail } from './video-thumbnail';

async function fileBytes(file: File): Promise<number[]> {
  try {
    return Array.from(new Uint8Array(await file.arrayBuffer()));
  } catch {
    throw new Error('Unable to read file bytes');
  }
}

/** The natural size of an image file. */
export function imageSize(file: Blob): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(new Error('Unable to read image'));
    reader.onload = () => {
      // A reader that gave no data URL has nothing to show the image from.
      if (typeof reader.result !== 'string' || !reader.result.startsWith('data:')) {
        reject(new Error('Unable to read file preview'));
        return;
      }
      const image = new Image();
      image.onload = () =>
        image.naturalWidth > 0 && image.naturalHeight > 0
          ? resolve({ width: image.naturalWidth, height: image.naturalHeight })
          : reject(new Error('Unable to read image dimensions'));
      image.onerror = () => reject(new Error('Unable to read image dimensions'));
      image.src = reader.result;
    };
    reader.readAsDataURL(file);
  });
}

export async function attachmentPayload(file: File, knownSize?: { width?: number; height?: number }): Promise<AttachmentPayload> {
  const mimeType = file.type || 'application/octet-stream';
  const bytes = await fileBytes(file);
  const payload: AttachmentPayload = { filename: file.name, mimeType, bytes };
  if (mimeType.startsWith('image/')) {
    const size = knownSize?.width && knownSize.height ? { width: knownSize.width, height: knownSize.height } : await imageSize(file);
    payload.width = size.width;
    payload.height = size.height;
  } else if (mimeType.startsWith('video/')) {
    // A video that cannot be read here is still sent, as a file without a poster.
    try {
      Object.assign(payload, await videoThumbnail(file));
    } catch {
      // The reason is the step that failed; the upload goes on without the video fields.
    }
  }
  return payload;
}
