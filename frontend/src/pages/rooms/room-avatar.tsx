// A room's picture: its own picture, or its direct partner's; else, for a group, up to four of
// its members' pictures in one square (one centred, two side by side, one above two, or a 2×2
// grid); a group without members shows "#".
import type { RoomSummary } from '../../api/room-types';
import { localPart } from '../../shared/helpers';
import { Avatar } from '../../ui/avatar';
import styles from './rooms.module.css';

export const kMaxAvatarMembers = 4;

type AvatarRoom = Pick<RoomSummary, 'avatarUrl' | 'isDirect' | 'avatarMembers'> & { directUserId?: string | null };

/** What a room's picture is made of. */
export function roomAvatarParts(room: AvatarRoom) {
  const members = (room.avatarMembers ?? []).filter((m) => typeof m?.userId === 'string' && m.userId !== '');
  if (room.avatarUrl) return { kind: 'single', source: room.avatarUrl } as const;
  if (room.isDirect) {
    const partner = members.find((m) => m.userId === room.directUserId) ?? members[0];
    return { kind: 'single', source: partner?.avatarUrl ?? null } as const;
  }
  if (members.length === 0) return { kind: 'hash' } as const;
  return { kind: 'composite', members: members.slice(0, kMaxAvatarMembers) } as const;
}

export function RoomAvatar({ room, name, className }: { room: AvatarRoom; name: string; className: string }) {
  const parts = roomAvatarParts(room);
  if (parts.kind === 'single') return <Avatar source={parts.source} name={name} className={className} />;
  if (parts.kind === 'hash') {
    return <span className={`${styles.avatar} ${className}`} aria-hidden="true" data-avatar="hash">#</span>;
  }
  return (
    <span className={`${className} ${styles.avatarComposite}`} aria-hidden="true" data-avatar="composite"
      data-count={parts.members.length}>
      {parts.members.map((m) => (
        <Avatar key={m.userId} source={m.avatarUrl} name={m.displayName?.trim() || localPart(m.userId)} className={styles.avatarTile} />
      ))}
    </span>
  );
}
