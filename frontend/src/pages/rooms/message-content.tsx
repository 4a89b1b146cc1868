// Chooses what a message's content is drawn as: the card of the messages it forwards, its media,
// the removed or undecryptable placeholder, or its body through the body renderer the item was
// given.
import type { ReactNode } from 'react';
import type { MessageMedia, TimelineMessage } from '../../api/room-types';
import { ForwardBundleCard, readForwardBundle } from './forward-bundle';
import { MessageFile } from './message-file';
import { MessageImage } from './message-image';
import { useSharedTranslation } from '../../i18n/shared-translation';
import styles from './rooms.module.css';

export interface ContentProps {
  message: TimelineMessage;
  roomId: string;
  renderBody: (message: TimelineMessage) => ReactNode;
  onOpenImage?: (message: TimelineMessage) => void;
}

const isMedia = (v: unknown): v is MessageMedia => typeof v === 'object' && v !== null;

export function MessageContent({ message, roomId, renderBody, onOpenImage }: ContentProps) {
  const { t } = useSharedTranslation('message');
  const content = message.content;
  const bundle = message.forwardBundle ? readForwardBundle(message.forwardBundle) : null;
  if (bundle) return <ForwardBundleCard message={message} bundle={bundle} roomId={roomId} renderBody={renderBody} onOpenImage={onOpenImage} />;
  switch (content?.kind) {
    case 'redacted':
      return <p className={`${styles.body} ${styles.removed}`}>{t('redacted')}</p>;
    case 'image':
      return isMedia(content.media) ? (
        <MessageImage message={message} roomId={roomId} media={content.media}
          width={content.width as number | null} height={content.height as number | null}
          blurhash={typeof content.blurhash === 'string' ? content.blurhash : null} onOpen={onOpenImage} />
      ) : <p className={styles.body}>{message.body}</p>;
    case 'file':
      return isMedia(content.media)
        ? <MessageFile message={message} roomId={roomId} media={content.media} />
        : <p className={styles.body}>{message.body}</p>;
    case 'unsupported': {
      const fallback = typeof content.fallback === 'string' ? content.fallback : message.body ?? '';
      return <p className={styles.body}>{fallback}</p>;
    }
    default:
      return <>{renderBody(message)}</>;
  }
}
