// The live transcript of a recording: a virtual list, so that a meeting of hours keeps only the
// rows in view in the page. Rows are memoised on their segment, and the transcript keeps each
// unchanged segment as the same object between polls, so a new segment renders only its own row.
import { useVirtualizer } from '@tanstack/react-virtual';
import { Check, Pencil, X } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { focusOnMount } from './focus';
import { useTranslation } from 'react-i18next';
import { elapsed } from './model/format';
import { speakerName, type SpeakerNames } from './model/snapshot';
import type { TranscriptSegment } from './model/types';

const kRowEstimate = 72;
const kSpeakerMaxLength = 30;

const segmentSeconds = (s: TranscriptSegment) => (s.startMs ?? s.timeMs ?? 0) / 1000;

interface RowProps {
  index: number;
  segment: TranscriptSegment;
  name: string;
  editing: boolean;
  canEdit: boolean;
  onEdit: (index: number | null) => void;
  onRename: (speakerId: string, name: string) => void;
}

const TranscriptRow = memo(function TranscriptRow({ index, segment, name, editing, canEdit, onEdit, onRename }: RowProps) {
  const { t } = useTranslation('workspaces');
  const [draft, setDraft] = useState(name);
  const speakerId = segment.speakerId;
  const save = () => {
    if (speakerId) onRename(speakerId, draft);
    onEdit(null);
  };
  return (
    <article className={`minutes-segment${segment.finalSegment ? '' : ' minutes-segment--partial'}`} data-final={segment.finalSegment}>
      <header className="minutes-segment__head">
        <span className="minutes-segment__time">{elapsed(segmentSeconds(segment))}</span>
        {speakerId && editing ? (
          <span className="minutes-segment__rename">
            <input
              aria-label={t('minutesWindow.live.editSpeaker')}
              value={draft}
              maxLength={kSpeakerMaxLength}
              ref={focusOnMount}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.nativeEvent.isComposing) save();
                if (e.key === 'Escape') {
                  e.stopPropagation();
                  onEdit(null);
                }
              }}
            />
            <button type="button" aria-label={t('minutesWindow.detail.saveSpeaker')} onClick={save}>
              <Check size={14} />
            </button>
            <button type="button" aria-label={t('minutesWindow.detail.cancelSpeaker')} onClick={() => onEdit(null)}>
              <X size={14} />
            </button>
          </span>
        ) : speakerId ? (
          <button
            type="button"
            className="minutes-segment__speaker"
            title={t('minutesWindow.live.editSpeaker')}
            disabled={!canEdit}
            onClick={() => {
              setDraft(name);
              onEdit(index);
            }}
          >
            {name}
            <Pencil size={12} aria-hidden />
          </button>
        ) : (
          <span className="minutes-segment__speaker">{t('minutesWindow.live.speaker')}</span>
        )}
      </header>
      <p className="minutes-segment__text">{segment.text}</p>
    </article>
  );
});

export function LiveTranscript({
  segments,
  names,
  canEdit,
  onRename,
}: {
  segments: TranscriptSegment[];
  names: SpeakerNames;
  canEdit: boolean;
  onRename: (speakerId: string, name: string) => void;
}) {
  const { t } = useTranslation('workspaces');
  const scrollRef = useRef<HTMLDivElement>(null);
  const [editing, setEditing] = useState<number | null>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: segments.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => kRowEstimate,
    overscan: 6,
  });
  // The list follows the end whenever a segment is added.
  useEffect(() => {
    if (segments.length > 0) virtualizer.scrollToIndex(segments.length - 1, { align: 'end' });
  }, [segments.length, virtualizer]);
  if (segments.length === 0) return <p className="minutes-muted minutes-transcript__empty">{t('minutesWindow.live.transcriptEmpty')}</p>;
  return (
    <div ref={scrollRef} className="minutes-transcript" role="log" aria-label={t('minutesWindow.live.transcript')}>
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((item) => {
          const segment = segments[item.index];
          return (
            <div
              key={item.key}
              data-index={item.index}
              ref={virtualizer.measureElement}
              style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${item.start}px)` }}
            >
              <TranscriptRow
                index={item.index}
                segment={segment}
                name={speakerName(segment, names)}
                editing={editing === item.index}
                canEdit={canEdit}
                onEdit={setEditing}
                onRename={onRename}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}
