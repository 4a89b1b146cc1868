// The poster frame of a video about to be sent: its size, its length and a JPEG of an early frame,
// so that the room shows the video at its size with a picture before anyone plays it.

/** How long loading and seeking together may take before the video goes without a poster. */
export const kVideoThumbnailTimeoutMs = 10_000;
/** The longer side of the poster at most; a smaller video is never enlarged. */
export const kVideoThumbnailMaxSide = 640;
const kSeekSeconds = 0.3;
const kJpegQuality = 0.82;

export interface VideoThumbnail {
  videoWidth: number;
  videoHeight: number;
  videoDurationMs: number | null;
  thumbnailBytes: number[];
  thumbnailMimeType: 'image/jpeg';
  thumbnailWidth: number;
  thumbnailHeight: number;
}

/** The poster's size: the longer side at most `kVideoThumbnailMaxSide`, each side at least 1. */
export function thumbnailSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, kVideoThumbnailMaxSide / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

// Waits for the video to be ready to draw: its metadata, then the seeked frame (or, for a video
// without a known length, its first frame).
function loadFrame(video: HTMLVideoElement, timeoutMs: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => finish(new Error('video thumbnail decode timed out')), timeoutMs);
    const finish = (error?: Error) => {
      clearTimeout(timer);
      video.onloadedmetadata = null;
      video.onloadeddata = null;
      video.onseeked = null;
      video.onerror = null;
      if (error) reject(error);
      else resolve();
    };
    video.onerror = () => finish(new Error('video thumbnail decode failed'));
    video.onloadedmetadata = () => {
      const duration = video.duration;
      if (Number.isFinite(duration) && duration > 0) {
        video.onseeked = () => finish();
        video.currentTime = Math.max(0, Math.min(kSeekSeconds, duration - 0.001));
      } else if (video.readyState >= 2) {
        finish();
      } else {
        video.onloadeddata = () => finish();
      }
    };
  });
}

function encode(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    try {
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('video thumbnail encoding failed'))), 'image/jpeg', kJpegQuality);
    } catch {
      reject(new Error('video thumbnail encoding failed'));
    }
  });
}

/** Reads the video's size, length and poster; rejects with the step that failed. */
export async function videoThumbnail(file: Blob, timeoutMs = kVideoThumbnailTimeoutMs): Promise<VideoThumbnail> {
  const url = URL.createObjectURL(file);
  const video = document.createElement('video');
  try {
    video.muted = true;
    video.preload = 'auto';
    video.playsInline = true;
    video.src = url;
    await loadFrame(video, timeoutMs);
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!(width > 0 && height > 0)) throw new Error('video dimensions unavailable');
    const size = thumbnailSize(width, height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('video thumbnail canvas unavailable');
    context.drawImage(video, 0, 0, size.width, size.height);
    const jpeg = await encode(canvas);
    const duration = video.duration;
    return {
      videoWidth: width,
      videoHeight: height,
      videoDurationMs: Number.isFinite(duration) && duration > 0 ? Math.round(duration * 1000) : null,
      thumbnailBytes: Array.from(new Uint8Array(await jpeg.arrayBuffer())),
      thumbnailMimeType: 'image/jpeg',
      thumbnailWidth: size.width,
      thumbnailHeight: size.height,
    };
  } finally {
    video.removeAttribute('src');
    URL.revokeObjectURL(url);
  }
}
