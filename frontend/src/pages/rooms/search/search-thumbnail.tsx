// The picture of an image or video hit: a frame sized from the media's own dimensions, filled
// from the account's media store through the media commands and the shell's file addresses
// (never a remote address): the file
// already cached for the message when there is one, else a thumbnail downloaded once the frame
// comes within 200 px of the visible part of the list. At most three downloads run at a time.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState, type RefObject } from 'react';
import { matrixApi, toAssetUrl } from '../../../api/matrix-api';
import type { SearchResult } from './search-model';
import styles from './search.module.css';
import { queryKeys } from '../../../data/query-keys';

const kLongestSide = 320;
const kUnknownSide = 128;
const kNearMargin = '200px';
const kParallelDownloads = 3;
const mxcPattern = /^mxc:\/\/[A-Za-z0-9.:-]+\/[A-Za-z0-9_-]+$/;

/** The frame of a picture: the longer side at most 320 px, the aspect kept. */
export function frameSize(width?: number | null, height?: number | null): { width: number; height: number } {
  const w = typeof width === 'number' && width > 0 ? width : kUnknownSide;
  const h = typeof height === 'number' && height > 0 ? height : kUnknownSide;
  const scale = Math.min(1, kLongestSide / Math.max(w, h));
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

// Runs at most `limit` of the jobs at a time, the others in the order they came.
function limiter(limit: number) {
  let running = 0;
  const waiting: (() => void)[] = [];
  const next = () => {
    running -= 1;
    waiting.shift()?.();
  };
  return async <T,>(job: () => Promise<T>): Promise<T> => {
    if (running >= limit) await new Promise<void>((start) => waiting.push(start));
    running += 1;
    try {
      return await job();
    } finally {
      next();
    }
  };
}
const download = limiter(kParallelDownloads);

const uri = (value?: string | null) => (typeof value === 'string' && mxcPattern.test(value) ? value : null);

/** What is looked up in the cache for a hit, and what is downloaded when nothing is cached. */
function sources(result: SearchResult) {
  const media = result.media ?? {};
  const url = uri(media.url);
  const thumbnail = uri(media.thumbnailUrl);
  const name = result.filename ?? result.body;
  // A video's cached picture is its thumbnail (else the video itself).
  const cached = result.msgtype === 'm.video' && thumbnail
    ? { mxcUri: thumbnail, mimetype: 'image/jpeg', filename: `${name}.thumbnail.jpg` }
    : url ? { mxcUri: url, mimetype: result.mimetype ?? null, filename: name } : null;
  const remote = result.msgtype === 'm.video' ? thumbnail ?? url : url;
  return { cached, remote, name };
}

/** A hit's picture already in the media store (the image, or a video's thumbnail), else null. */
async function cachedPictureFile(result: SearchResult): Promise<{ path: string; type: string } | null> {
  const { cached } = sources(result);
  if (!cached) return null;
  const found = await matrixApi.resolveCachedSearchMedia([{ ...cached, createdAtMs: result.originServerTs }]);
  const path = found[0] ?? null;
  return path ? { path, type: cached.mimetype ?? 'image/jpeg' } : null;
}

/** A thumbnail of a hit's picture downloaded at 320 × 320 (at most three at a time). */
async function downloadedPictureFile(roomId: string, result: SearchResult): Promise<{ path: string; type: string }> {
  const { remote, name } = sources(result);
  if (!remote) throw new Error('the message has no usable media source');
  const path = await download(() => matrixApi.downloadMessageThumbnail({
    roomId, mxcUri: remote, createdAtMs: result.originServerTs, mimetype: result.mimetype ?? null, filename: name,
    width: kLongestSide, height: kLongestSide,
  }));
  return { path, type: 'image/jpeg' };
}

/**
 * The file of a hit's picture in the media store: the cached image, or a video's cached thumbnail
 * (else the video), else a thumbnail downloaded at 320 × 320.
 */
export async function pictureFile(roomId: string, result: SearchResult): Promise<{ path: string; type: string }> {
  return (await cachedPictureFile(result)) ?? downloadedPictureFile(roomId, result);
}

// Whether the element has come within the margin of its scrolling list (at once where the page
// cannot tell).
function useNear(ref: RefObject<HTMLElement | null>): boolean {
  const [near, setNear] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = ref.current;
    if (!el || near || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setNear(true);
    }, { rootMargin: kNearMargin });
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, near]);
  return near;
}

export function SearchThumbnail({ roomId, result }: { roomId: string; result: SearchResult }) {
  const ref = useRef<HTMLSpanElement>(null);
  const near = useNear(ref);
  const size = frameSize(result.media?.width, result.media?.height);
  const { cached, remote } = sources(result);
  // The media store is asked at once; only a picture it does not hold waits for the frame to come
  // near the visible part of the list before it is downloaded.
  const stored = useQuery({
    queryKey: queryKeys.messageMedia(roomId, cached?.mxcUri ?? 'none', 'search-cached'),
    queryFn: async () => {
      const file = await cachedPictureFile(result);
      return file ? toAssetUrl(file.path) : null;
    },
    enabled: cached !== null,
    staleTime: Infinity,
    retry: false,
  });
  const lookedUp = cached === null || stored.isSuccess || stored.isError;
  const downloaded = useQuery({
    queryKey: queryKeys.messageMedia(roomId, remote ?? 'none', 'search-thumbnail'),
    queryFn: async () => toAssetUrl((await downloadedPictureFile(roomId, result)).path),
    enabled: near && remote !== null && lookedUp && !stored.data,
    staleTime: Infinity,
    retry: false,
  });
  const picture = stored.data ?? downloaded.data;
  return (
    <span ref={ref} className={styles.thumbnail} style={size} data-thumbnail="">
      {picture ? <img src={picture} alt={result.filename ?? result.body} width={size.width} height={size.height} /> : null}
    </span>
  );
}
