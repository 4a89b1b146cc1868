// The reactions under a message: one pill per key with the names of who reacted; the user's own
// are pressed. Names come from the room's members, else the user id.
import type { Reaction } from '../../api/room-types';
import { useMemberNames } from './member-names';
import styles from './rooms.module.css';

interface Props {
  reactions: readonly Reaction[];
  /** Toggles the user's reaction; absent when the message takes no reactions. */
  onToggle?: (key: string) => void;
  /** The names to show; the room's member names when absent. */
  nameOf?: (userId: string) => string;
  roomId: string;
}

type PillsProps = Omit<Props, 'nameOf' | 'roomId'> & { nameOf: (userId: string) => string };

function Pills({ reactions, onToggle, nameOf }: PillsProps) {
  return (
    <div className={styles.reactions} role="group">
      {reactions.map((r) => {
        const names = r.senderIds.map(nameOf).join(', ');
        return (
          <button key={r.key} type="button" className={styles.reaction} aria-pressed={r.hasOwnReaction}
            disabled={!onToggle} title={names}
            onClick={() => onToggle?.(r.key)}>
            <span>{r.key}</span> <span className={styles.reactionNames}>{names || r.count}</span>
          </button>
        );
      })}
    </div>
  );
}

function MemberPills({ roomId, ...rest }: Omit<Props, 'nameOf'>) {
  const nameOf = useMemberNames(roomId);
  return <Pills {...rest} nameOf={nameOf} />;
}

export function ReactionsRow({ reactions, onToggle, nameOf, roomId }: Props) {
  const shown = reactions.filter((r) => r.count > 0);
  if (shown.length === 0) return null;
  // Rows drawn without the room's names at hand (a forwarded bundle, a focused timeline) read them here.
  return nameOf ? <Pills reactions={shown} onToggle={onToggle} nameOf={nameOf} />
    : <MemberPills reactions={shown} onToggle={onToggle} roomId={roomId} />;
}
