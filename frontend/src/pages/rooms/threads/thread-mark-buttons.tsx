// The star and archive toggles of a thread, with the labels that say why one is unavailable.
import { Archive, ArchiveRestore, Star } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { ThreadMarks } from './use-room-threads';

interface Props {
  marks: ThreadMarks;
  className: string;
  size: number;
  onStar: () => void;
  onArchive: () => void;
}

export function ThreadMarkButtons({ marks, className, size, onStar, onArchive }: Props) {
  const { t } = useTranslation('room');
  const starLabel = !marks.canStar && marks.archived ? t('starThreadBlockedByArchive') : marks.starred ? t('unstarThread') : t('starThread');
  const archiveLabel = !marks.canArchive && marks.starred ? t('archiveThreadBlockedByStar') : marks.archived ? t('unarchiveThread') : t('archiveThread');
  return (
    <>
      <button type="button" className={className} aria-pressed={marks.starred} disabled={!marks.canStar} aria-label={starLabel} onClick={onStar}>
        <Star size={size} aria-hidden="true" fill={marks.starred ? 'currentColor' : 'none'} />
      </button>
      <button type="button" className={className} aria-pressed={marks.archived} disabled={!marks.canArchive} aria-label={archiveLabel} onClick={onArchive}>
        {marks.archived ? <ArchiveRestore size={size} aria-hidden="true" /> : <Archive size={size} aria-hidden="true" />}
      </button>
    </>
  );
}
