// The reactions under a message: one pill per key with who reacted; the user's own are pressed.
import { useTranslation } from 'react-i18next';
import type { Reaction } from '../../api/room-types';
import styles from './rooms.module.css';

interface Props {
  reactions: readonly Reaction[];
  /** Toggles the user's reaction; absent when the message takes no reactions. */
  onToggle?: (key: string) => void;
  nameOf: (userId: string) => string;
}

export function ReactionsRow({ reactions, onToggle, nameOf }: Props) {
  const { t } = useTranslation('timeline');
  const shown = reactions.filter((r) => r.count > 0);
  if (shown.length === 0) return null;
  return (
    <div className={styles.reactions} role="group" aria-label={t('reactions.label')}>
      {shown.map((r) => {
        const names = r.senderIds.map(nameOf).join(', ');
        return (
          <button key={r.key} type="button" className={styles.reaction} aria-pressed={r.hasOwnReaction}
            disabled={!onToggle} title={names} aria-label={t('reactions.toggle', { key: r.key, names })}
            onClick={() => onToggle?.(r.key)}>
            <span aria-hidden="true">{r.key}</span> <span aria-hidden="true">{r.count}</span>
          </button>
        );
      })}
    </div>
  );
}
