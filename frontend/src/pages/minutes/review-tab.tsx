// The review tab: chapters with their transcript lines, and the renaming of a speaker, which
// applies to every line of that speaker.
import { useEffect, useRef, useState } from 'react';
import { ChapterIndex, chapterAnchor } from './chapter-index';
import { SpeakerNameInput } from './speakers-popover';
import { useTranslation } from 'react-i18next';
import { minutesApi } from './api/minutes-api';
import { errorCode, type MinutesCode } from './model/errors';
import { clock } from './model/format';
import { chaptersOf, groupReview, meetingDetailOf, reviewSpeaker, type MeetingDetail, type TranscriptView } from './model/detail';
import type { MeetingSummary } from './model/types';

const kConflicts: ReadonlySet<MinutesCode> = new Set<MinutesCode>(['REVISION_CONFLICT', 'WORKFLOW_REVISION_CONFLICT']);

/** The names a rename replaces in the per-line names: every form the speaker was shown under. */
export function replacedNames(detail: MeetingDetail, view: TranscriptView, speakerId: string): Set<string> {
  return new Set(
    [detail.speakerAnnotations[speakerId], view.speakerMap[speakerId], `发言人 ${speakerId}`, `说话人 ${speakerId}`, `Speaker ${speakerId}`].filter(
      (n): n is string => typeof n === 'string' && n.length > 0,
    ),
  );
}

/**
 * Renaming of speakers, shared by the speakers popover and the review: every rename is shown at once
 * and sent behind the earlier ones, each with the highest revision known.
 */
export function useSpeakerRename(
  detail: MeetingDetail | null,
  view: TranscriptView | null,
  onDetail: (detail: MeetingDetail) => void,
  onError: (error: unknown) => void,
): (speakerId: string, name: string) => void {
  const queue = useRef<Promise<void>>(Promise.resolve());
  const revision = useRef(0);
  const segmentNames = useRef<Record<string, string>>({});
  const meetingId = detail?.meeting.meetingId ?? null;
  const meetingRevision = detail?.meeting.revision ?? 0;
  const shownMeeting = useRef(meetingId);
  useEffect(() => {
    // Another meeting starts from its own revision and names.
    if (shownMeeting.current !== meetingId) {
      shownMeeting.current = meetingId;
      revision.current = 0;
      segmentNames.current = {};
    }
    revision.current = Math.max(revision.current, meetingRevision);
  }, [meetingId, meetingRevision]);
  return (speakerId: string, name: string) => {
    if (!detail || !view) return;
    const trimmed = name.trim();
    if (!trimmed || detail.speakerAnnotations[speakerId] === trimmed) return;
    const replaced = replacedNames(detail, view, speakerId);
    const annotations = { ...detail.speakerAnnotations, [speakerId]: trimmed };
    const lines = { ...segmentNames.current };
    for (const [key, value] of Object.entries(lines)) if (replaced.has(value)) lines[key] = trimmed;
    segmentNames.current = lines;
    onDetail({ ...detail, speakerAnnotations: annotations });
    const send = async () => {
      const once = (rev: number) => minutesApi.updateSpeakers(detail.meeting.meetingId, rev, annotations, lines);
      let answer: MeetingSummary;
      try {
        answer = await once(revision.current);
      } catch (error) {
        if (!kConflicts.has(errorCode(error))) throw error;
        const fresh = meetingDetailOf(await minutesApi.getMeetingDetail(detail.meeting.meetingId));
        answer = await once(fresh.meeting.revision);
      }
      revision.current = Math.max(revision.current, answer.revision);
    };
    queue.current = queue.current.then(send).catch(onError);
  };
}

export function ReviewTab({
  detail,
  view,
  rename,
}: {
  detail: MeetingDetail;
  view: TranscriptView | null;
  rename: (speakerId: string, name: string) => void;
}) {
  const { t } = useTranslation('workspaces');
  const [editing, setEditing] = useState<string | null>(null);
  const [draft, setDraft] = useState('');
  const [collapsed, setCollapsed] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  if (!view || view.segments.length === 0) {
    return (
      <div className="minutes-empty">
        <p>{t('minutesWindow.detail.reviewEmpty')}</p>
        <p className="minutes-muted">{t('minutesWindow.detail.reviewEmptyDescription')}</p>
      </div>
    );
  }
  const groups = groupReview(chaptersOf(detail), view.segments);
  const nameOf = (id: string | null) => reviewSpeaker(detail, view, id, t('minutesWindow.detail.fallbackSpeaker'));

  const hasChapters = groups.some((g) => g.chapter !== null);

  return (
    <div className="minutes-review" ref={root}>
      {hasChapters && (
        <>
          <button type="button" className="minutes-review__toggle" aria-expanded={!collapsed} onClick={() => setCollapsed((c) => !c)}>
            {collapsed ? t('minutesWindow.detail.expandTranscripts') : t('minutesWindow.detail.collapseTranscripts')}
          </button>
          <ChapterIndex groups={groups} root={root} />
        </>
      )}
      {groups.map((g, i) => (
        <section key={g.chapter ? `c${i}` : 'rest'} id={g.chapter ? chapterAnchor(i) : undefined} className="minutes-review__group">
          <h3>
            {g.chapter ? `${String(i + 1).padStart(2, '0')} ${g.chapter.title}` : t('minutesWindow.detail.reviewUnassigned')}
          </h3>
          {g.chapter && (
            <p className="minutes-muted">
              {clock(g.start)} - {clock(g.end)}
            </p>
          )}
          {g.chapter?.summary && <p>{g.chapter.summary}</p>}
          {!(collapsed && g.chapter) && g.segments.map((s) => (
            <div key={s.sequence} className="minutes-review__line" data-sequence={s.sequence}>
              {editing === s.sequence && s.speakerId ? (
                <SpeakerNameInput
                  label={t('minutesWindow.live.editSpeaker')}
                  draft={draft}
                  onDraft={setDraft}
                  onRename={(next) => s.speakerId && rename(s.speakerId, next)}
                  onDone={() => setEditing(null)}
                />
              ) : (
                <button
                  type="button"
                  className="minutes-segment__speaker"
                  disabled={!s.speakerId}
                  onClick={() => {
                    setDraft(nameOf(s.speakerId));
                    setEditing(s.sequence);
                  }}
                >
                  {nameOf(s.speakerId)}
                </button>
              )}
              <span className="minutes-segment__time">{clock(s.start)}</span>
              <p className="minutes-segment__text">{s.text}</p>
            </div>
          ))}
        </section>
      ))}
    </div>
  );
}
