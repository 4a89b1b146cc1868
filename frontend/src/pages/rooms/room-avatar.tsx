// A room's picture in the list: its own (or its direct partner's) picture, else, for a group, up
// to four of its members' pictures in one circle, else the initial of its name.
import type { RoomSummary } from '../../api/room-types';
import { localPart } from '../../shared/helpers';
import { Avatar } from './avatar';
import styles from './rooms.module.css';

export const kMaxAvatarMembers = 4;

export function RoomAvatar({ room, name, className }: { room: RoomSummary; name: string; className: string }) {
  const members = (room.avatarMembers ?? []).filter((m) => typeof m?.userId === 'string').slice(0, kMaxAvatarMembers);
  if (room.avatarUrl || room.isDirect || members.length < 2) {
    return <Avatar source={room.avatarUrl} name={name} className={className} />;
  }
  return (
    <span className={`${className} ${styles.avatarComposite}`} aria-hidden="true" data-avatar="composite"
      data-count={members.length}>
      {members.map((m) => (
        <Avatar key={m.userId} source={m.avatarUrl} name={m.displayName?.trim() || localPart(m.userId)} className={styles.avatarTile} />
      ))}
    </span>
  );
}
