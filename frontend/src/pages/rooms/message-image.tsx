// An image message: a box of the image's proportions, filled from the media store, with the
// image's BlurHash in its place while it loads. An image that cannot be fetched is its body; one
// whose bytes do not load shows its body in the box.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MessageMedia, TimelineMessage } from '../../api/room-types';
import { BlurhashPlaceholder } from './blurhash-placeholder';
import { useImageUrl } from '../../data/media-bytes';
import { imageBox } from './timeline-rows';
import styles from './rooms.module.css';

interface Props {
  message: TimelineMessage;
  roomId: string;
  media: MessageMedia;
  width?: number | null;
  height?: number | null;
  blurhash?: string | null;
  onOpen?: (message: TimelineMessage) => void;
}

/** The page's own address of a pending picture's bytes, null for any other message. */
function ownPreview(message: TimelineMessage, media: MessageMedia): string | null {
  const source = media.source;
  return message.pendingOutbox === true && typeof source === 'string' && source.startsWith('blob:') ? source : null;
}

export function MessageImage({ message, roomId, media, width, height, blurhash, onOpen }: Props) {
  const { t } = useTranslation('message');
  const box = imageBox(width ?? media.width, height ?? media.height);
  const stored = useImageUrl({ roomId, createdAtMs: message.originServerTs, media, body: message.body });
  // A picture still on its way out shows from the sender's own copy, which the composer hands
  // to the pending row; the media store has none of it yet.
  const preview = ownPreview(message, media);
  const url = preview ?? stored.url;
  const failed = preview === null && stored.failed;
  const body = message.body ?? '';
  const [loadedUrl, setLoadedUrl] = useState<string | null>(null);
  const [brokenUrl, setBrokenUrl] = useState<string | null>(null);
  const placeholder = typeof blurhash === 'string' && blurhash ? blurhash : null;
  const loaded = url !== null && loadedUrl === url;
  if (failed) return <p className={styles.body}>{body}</p>;
  const broken = url !== null && brokenUrl === url;
  const inert = broken || message.sendState === 'failed';
  return (
    <button type="button" className={`${styles.image} ${inert ? styles.inert : ''}`} aria-label={t('preview.image')}
      style={{ width: box.width, height: box.height }} disabled={inert || !onOpen} onClick={() => onOpen?.(message)}>
      {broken ? <span className={styles.body}>{body}</span> : null}
      {placeholder && !loaded && !broken ? <BlurhashPlaceholder hash={placeholder} className={styles.blurhash} /> : null}
      {url && !broken ? <img src={url} alt={body} width={box.width} height={box.height} loading="lazy" onLoad={() => setLoadedUrl(url)}
        onError={() => setBrokenUrl(url)} style={loaded || !placeholder ? undefined : { position: 'absolute', opacity: 0 }} /> : null}
    </button>
  );
}
