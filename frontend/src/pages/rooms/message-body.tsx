// The plain-text body of a message: text, notice and emote. Formatted bodies have their own
// renderer, which the message item takes in its place.
import type { TimelineMessage } from '../../api/room-types';
import { displayName } from '../../shared/helpers';
import styles from './rooms.module.css';

export function MessageBody({ message }: { message: TimelineMessage }) {
  const body = message.body ?? '';
  if (message.msgtype === 'm.emote') {
    const name = displayName(message.senderDisplayName, message.sender);
    return <p className={`${styles.body} ${styles.emote}`}>{`${name} ${body}`}</p>;
  }
  const notice = message.msgtype === 'm.notice';
  return <p className={`${styles.body} ${notice ? styles.notice : ''}`}>{body}</p>;
}
