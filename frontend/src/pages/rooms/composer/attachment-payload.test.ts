import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { attachmentPayload, imageSize } from './attachment-payload';
import { kVideoThumbnailTimeoutMs, thumbnailSize } from './video-thumbnail';

// The video element the payload reads, with the media facts a real decoder would give it.
let video: HTMLVideoElement;
let drawn: { width: number; height: number } | null;
let revoke: ReturnType<typeof vi.spyOn>;
const realCreate = document.createElement.bind(document);

function media(el: HTMLVideoElement, facts: { duration?: number; width?: number; height?: number; readyState?: number }) {
  Object.defineProperty(el, 'duration', { configurable: true, get: () => facts.duration ?? NaN });
  Object.defineProperty(el, 'videoWidth', { configurable: true, get: () => facts.width ?? 0 });
  Object.defineProperty(el, 'videoHeight', { configurable: true, get: () => facts.height ?? 0 });
  Object.defineProperty(el, 'readyState', { configurable: true, get: () => facts.readyState ?? 1 });
}

beforeEach(() => {
  video = undefined as unknown as HTMLVideoElement;
  drawn = null;
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:video');
  revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  vi.spyOn(document, 'createElement').mockImplementation((tag: string, options?: ElementCreationOptions) => {
    const el = realCreate(tag, options);
    if (tag === 'video') video = el as HTMLVideoElement;
    return el;
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    return { drawImage: () => void (drawn = { width: this.width, height: this.height }) } as unknown as CanvasRenderingContext2D;
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done: BlobCallback, type?: string) => {
    done(new Blob([new Uint8Array([0xff, 0xd8, 0xff])], { type }));
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const clip = () => new File([new Uint8Array([1, 2, 3])], 'clip.mp4', { type: 'video/mp4' });
// Waits until the payload has made its video and listens to it: a decoder's event comes only then.
const settle = () => vi.waitFor(() => {
  expect(video?.onloadedmetadata).toBeTypeOf('function');
  expect(video.onerror).toBeTypeOf('function');
});

describe('attachment payload of a video', () => {
  it('carries the size, length and a JPEG poster of a frame 0.3 s in, at most 640 px', async () => {
    const sending = attachmentPayload(clip());
    await settle();
    media(video, { duration: 12.3456, width: 1920, height: 1080 });
    expect(video.muted).toBe(true);
    video.onloadedmetadata?.(new Event('loadedmetadata'));
    expect(video.currentTime).toBeCloseTo(0.3);
    video.onseeked?.(new Event('seeked'));
    expect(await sending).toEqual({
      filename: 'clip.mp4', mimeType: 'video/mp4', bytes: [1, 2, 3],
      videoWidth: 1920, videoHeight: 1080, videoDurationMs: 12346,
      thumbnailBytes: [0xff, 0xd8, 0xff], thumbnailMimeType: 'image/jpeg', thumbnailWidth: 640, thumbnailHeight: 360,
    });
    expect(drawn).toEqual({ width: 640, height: 360 });
    expect(revoke).toHaveBeenCalledWith('blob:video');
  });

  it('seeks a very short video to just before its end and takes an unknown length as none', async () => {
    const short = attachmentPayload(clip());
    await settle();
    media(video, { duration: 0.1, width: 320, height: 240 });
    video.onloadedmetadata?.(new Event('loadedmetadata'));
    expect(video.currentTime).toBeCloseTo(0.099);
    video.onseeked?.(new Event('seeked'));
    expect(await short).toMatchObject({ videoDurationMs: 100, thumbnailWidth: 320, thumbnailHeight: 240 });

    const live = attachmentPayload(clip());
    await settle();
    media(video, { duration: Infinity, width: 200, height: 100, readyState: 1 });
    video.onloadedmetadata?.(new Event('loadedmetadata'));
    video.onloadeddata?.(new Event('loadeddata'));
    expect(await live).toMatchObject({ videoWidth: 200, videoDurationMs: null });
  });

  it.each([
    ['fails to decode', () => {
      video.onerror?.(new Event('error'));
    }],
    ['has no picture', () => {
      media(video, { duration: 2, width: 0, height: 0 });
      video.onloadedmetadata?.(new Event('loadedmetadata'));
      video.onseeked?.(new Event('seeked'));
    }],
  ])('sends a video that %s as a plain file', async (_, happen) => {
    const sending = attachmentPayload(clip());
    await settle();
    happen();
    expect(await sending).toEqual({ filename: 'clip.mp4', mimeType: 'video/mp4', bytes: [1, 2, 3] });
  });

  it('sends a video whose metadata never loads after ten seconds without the video fields', async () => {
    vi.useFakeTimers();
    const sending = attachmentPayload(clip());
    await vi.advanceTimersByTimeAsync(kVideoThumbnailTimeoutMs - 1);
    let done = false;
    void sending.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await sending).toEqual({ filename: 'clip.mp4', mimeType: 'video/mp4', bytes: [1, 2, 3] });
  });

  it('bounds the poster to 640 px on its longer side and never enlarges it', () => {
    expect(thumbnailSize(1080, 1920)).toEqual({ width: 360, height: 640 });
    expect(thumbnailSize(100, 50)).toEqual({ width: 100, height: 50 });
    expect(thumbnailSize(6400, 1)).toEqual({ width: 640, height: 1 });
  });
});

describe('size of an image', () => {
  it('fails as an unreadable preview when the reader gives no data URL', async () => {
    vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader) {
      Object.defineProperty(this, 'result', { configurable: true, get: () => null });
      queueMicrotask(() => {
        this.onload?.(new ProgressEvent('load') as ProgressEvent<FileReader>);
      });
    });
    await expect(imageSize(new File(['x'], 'shot.png', { type: 'image/png' }))).rejects.toThrow('Unable to read file preview');
  });
});
