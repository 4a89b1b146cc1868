// Message media as the page shows it: always a file of the account's media store, fetched through
// the media commands and handed to the page as a blob; never a remote address.
import { queryOptions, useQuery, type QueryClient } from '@tanstack/react-query';
import type { JsonValue } from '../api/contract.generated';
import { matrixApi } from '../api/matrix-api';
import { bytesOf } from '../lib/bytes';
import type { MessageMedia } from '../api/room-types';
import { queryKeys } from './query-keys';

/** Images larger than this are not read into the page. */
export const kMaxImageBytes = 16 * 1024 * 1024;
const kThumbnailSide = 640;

export interface MediaTarget {
  roomId: string;
  createdAtMs: number;
  media: MessageMedia;
  /** The message's body: the file's name where the media names none, as senders do. */
  body?: string | null;
}

/** The name the file is stored under: the media's own, else the message's body. */
export function mediaFileName(target: Pick<MediaTarget, 'media' | 'body'>): string | null {
  return target.media.filename?.trim() || target.body?.trim() || null;
}

const mxcPattern = /^mxc:\/\/[A-Za-z0-9.:-]+\/[A-Za-z0-9_-]+$/;

function encryptedUrl(media: MessageMedia): string | null {
  const url = (media.encryptedFile as { url?: unknown } | null | undefined)?.url;
  return typeof url === 'string' && mxcPattern.test(url) ? url : null;
}

/**
 * The file of the media store the back end already downloaded the media into (it gives that
 * path in place of the content URI once the message's media is resolved); null otherwise. The
 * back end reads only files inside the media store, whatever path a message names.
 */
export function storedMediaPath(media: MessageMedia): string | null {
  return mediaStorePath(media.source);
}

/** A field that names a file of the media store, or null for anything else (a content URI). */
export function mediaStorePath(source: unknown): string | null {
  return typeof source === 'string' && source.startsWith('/') && !source.includes('\0') ? source : null;
}

/** The content URI or stored file to fetch, or null when the message gives none the commands accept. */
export function mediaUri(media: MessageMedia): string | null {
  if (media.encryptedFile) return encryptedUrl(media);
  const stored = storedMediaPath(media);
  if (stored) return stored;
  return typeof media.source === 'string' && mxcPattern.test(media.source) ? media.source : null;
}

async function localPathOf(target: MediaTarget, thumbnail: boolean): Promise<string> {
  const { roomId, createdAtMs, media } = target;
  const stored = storedMediaPath(media);
  if (stored && !media.encryptedFile) return stored;
  const mxcUri = mediaUri(media);
  if (!mxcUri) throw new Error('the message has no usable media source');
  const common = { roomId, mxcUri, createdAtMs, mimetype: media.mimetype ?? null, filename: mediaFileName(target) };
  // An encrypted image has no server-side thumbnail: the attachment itself is fetched and decrypted.
  if (thumbnail && !media.encryptedFile) {
    return matrixApi.downloadMessageThumbnail({ ...common, width: kThumbnailSide, height: kThumbnailSide });
  }
  // The message's encrypted file object goes back to the back end as the timeline gave it.
  const encryptedFile = (media.encryptedFile ?? null) as JsonValue | null;
  return matrixApi.downloadMessageMedia({ ...common, encryptedFile });
}

const kObjectUrlQueries: ReadonlySet<unknown> = new Set(['message-media', 'avatar-file']);
const revoking = new WeakSet<QueryClient>();

/** Object addresses of images live as long as their cache entries. */
export function revokeWithCache(client: QueryClient) {
  if (revoking.has(client)) return;
  revoking.add(client);
  client.getQueryCache().subscribe((event) => {
    const data: unknown = event.query.state.data;
    if (event.type === 'removed' && kObjectUrlQueries.has((event.query.queryKey as readonly unknown[])[0]) && typeof data === 'string') {
      URL.revokeObjectURL(data);
    }
  });
}

/** The image's object address query: a scaled thumbnail unless `full` asks for the attachment itself. */
export function imageUrlQuery(target: MediaTarget, full = false) {
  return queryOptions({
    queryKey: queryKeys.messageMedia(target.roomId, mediaUri(target.media) ?? 'none', full ? 'image-full' : 'image'),
    queryFn: async ({ client }) => {
      revokeWithCache(client);
      const path = await localPathOf(target, !full);
      const bytes = bytesOf(await matrixApi.readMediaFileBytes(path, kMaxImageBytes));
      if (!bytes) throw new Error('the media file could not be read');
      const type = target.media.thumbnailMimetype ?? target.media.mimetype ?? 'image/jpeg';
      return URL.createObjectURL(new Blob([bytes], { type }));
    },
    enabled: mediaUri(target.media) !== null,
    staleTime: Infinity,
    retry: false,
  });
}

/** The image's object address, once its bytes are in the page. */
export function useImageUrl(target: MediaTarget, full = false): { url: string | null; failed: boolean } {
  const query = useQuery(imageUrlQuery(target, full));
  return { url: query.data ?? null, failed: query.isError || mediaUri(target.media) === null };
}

/** Fetches an attachment into the media store and answers its local path. */
export const downloadAttachment = (target: MediaTarget) => localPathOf(target, false);
