// The review tab: chapters with their transcript lines, and the renaming of a speaker, which
// applies to every line of that speaker.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ChapterIndex, chapterAnchor } from './chapter-index';
import { kReviewSpeakerMax, SpeakerNameInput } from './speakers-popover';
import { useTranslation } from 'react-i18next';
import { Loader2 } from 'lucide-react';
import { minutesApi } from './api/minutes-api';
import { errorCode, type FailureCode, type MinutesCode } from './model/errors';
import { clock } from './model/format';
import { chaptersOf, groupReview, meetingDetailOf, reviewSpeaker, type MeetingDetail, type TranscriptView } from './model/detail';
import type { MeetingSummary } from './model/types';

const kConflicts: ReadonlySet<FailureCode> = new Set<MinutesCode>(['REVISION_CONFLICT', 'WORKFLOW_REVISION_CONFLICT']);

/** The names a rename replaces in the per-line names: every form the speaker was shown under. */
export function replacedNames(previous: string | undefined, view: TranscriptView, speakerId: string): Set<string> {
  return new Set(
    [previous, view.speakerMap[speakerId], `发言人 ${speakerId}`, `说话人 ${speakerId}`, `Speaker ${speakerId}`].filter(
      (n): n is string => typeof n === 'string' && n.length > 0,
    ),
  );
}

export interface SpeakerRename {
  rename: (speakerId: string, name: string) => void;
  /** The speakers whose new name is still being saved. */
  saving: ReadonlySet<string>;
  /**
   * A detail read from the service as it is to be shown: an answer read before the latest rename's
   * save took effect keeps that rename's names. Stable across renders.
   */
  shown: (next: MeetingDetail) => MeetingDetail;
}

interface PendingOverrides {
  meetingId: string;
  annotations: Record<string, string>;
  segments: Record<string, string>;
}

interface HeldNames extends PendingOverrides {
  /** Which rename the names are of. */
  token: number;
  /** The revision its save was stored under; null while the save is on its way. */
  revision: number | null;
}

/**
 * Renaming of speakers, shared by the speakers popover and the review: every rename is shown at once
 * and sent behind the earlier ones, each with the highest revision known. The overrides sent start
 * from those the meeting holds (speaker and line names alike), so that a rename keeps every other
 * name; while renames are still being saved, the next one builds on them.
 */
export function useSpeakerRename(
  detail: MeetingDetail | null,
  view: TranscriptView | null,
  onDetail: (detail: MeetingDetail) => void,
  onError: (error: unknown) => void,
): SpeakerRename {
  const queue = useRef<Promise<void>>(Promise.resolve());
  const revision = useRef(0);
  const pending = useRef<PendingOverrides | null>(null);
  const inFlight = useRef(0);
  // The latest rename of each speaker, so that an earlier save ending leaves the mark of a later one.
  const latest = useRef(new Map<string, number>());
  const [saving, setSaving] = useState<ReadonlySet<string>>(() => new Set());
  // The names of the latest rename, until an answer read at or after its save's revision comes.
  const held = useRef<HeldNames | null>(null);
  const heldTokens = useRef(0);
  const meetingId = detail?.meeting.meetingId ?? null;
  const meetingRevision = detail?.meeting.revision ?? 0;
  const shownMeeting = useRef(meetingId);
  useEffect(() => {
    // Another meeting starts from its own revision and names.
    if (shownMeeting.current !== meetingId) {
      shownMeeting.current = meetingId;
      revision.current = 0;
      pending.current = null;
      latest.current = new Map();
      held.current = null;
      setSaving(new Set());
    }
    revision.current = Math.max(revision.current, meetingRevision);
  }, [meetingId, meetingRevision]);
  const rename = (speakerId: string, name: string) => {
    if (!detail || !view) return;
    const id = detail.meeting.meetingId;
    // The names the meeting holds, unless renames of this meeting are still on their way.
    const base =
      pending.current && pending.current.meetingId === id && inFlight.current > 0
        ? pending.current
        : { meetingId: id, annotations: detail.speakerAnnotations, segments: detail.segmentSpeakerNames };
    const trimmed = name.trim();
    if (!trimmed || base.annotations[speakerId] === trimmed) return;
    const replaced = replacedNames(base.annotations[speakerId], view, speakerId);
    const annotations = { ...base.annotations, [speakerId]: trimmed };
    const lines = Object.fromEntries(Object.entries(base.segments).map(([key, value]) => [key, replaced.has(value) ? trimmed : value]));
    pending.current = { meetingId: id, annotations, segments: lines };
    const heldToken = ++heldTokens.current;
    held.current = { meetingId: id, annotations, segments: lines, token: heldToken, revision: null };
    inFlight.current += 1;
    const token = (latest.current.get(speakerId) ?? 0) + 1;
    latest.current.set(speakerId, token);
    setSaving((s) => new Set(s).add(speakerId));
    onDetail({
      ...detail,
      speakerAnnotations: annotations,
      segmentSpeakerNames: lines,
      overridesRevision: detail.overridesRevision ?? detail.meeting.revision,
    });
    const marks = latest.current;
    const send = async () => {
      const once = (rev: number) => minutesApi.updateSpeakers(id, rev, annotations, lines);
      let answer: MeetingSummary;
      try {
        answer = await once(revision.current);
      } catch (error) {
        if (!kConflicts.has(errorCode(error))) throw error;
        const fresh = meetingDetailOf(await minutesApi.getMeetingDetail(id));
        answer = await once(fresh.meeting.revision);
      }
      revision.current = Math.max(revision.current, answer.revision);
      if (held.current?.token === heldToken) held.current = { ...held.current, revision: answer.revision };
    };
    queue.current = queue.current
      .then(send)
      .catch((error: unknown) => {
        // Not stored: the next answer shows what the meeting holds.
        if (held.current?.token === heldToken) held.current = null;
        onError(error);
      })
      .finally(() => {
        inFlight.current -= 1;
        if (marks !== latest.current || marks.get(speakerId) !== token) return;
        setSaving((s) => {
          const next = new Set(s);
          next.delete(speakerId);
          return next;
        });
      });
  };
  const shown = useCallback((next: MeetingDetail): MeetingDetail => {
    const names = held.current;
    if (!names || names.meetingId !== next.meeting.meetingId) return next;
    if (names.revision !== null && next.meeting.revision >= names.revision) {
      held.current = null;
      return next;
    }
    return {
      ...next,
      speakerAnnotations: names.annotations,
      segmentSpeakerNames: names.segments,
      overridesRevision: next.overridesRevision ?? next.meeting.revision,
    };
  }, []);
  return { rename, saving, shown };
}

export function ReviewTab({
  detail,
  view,
  rename,
  saving,
}: {
  detail: MeetingDetail;
  view: TranscriptView | null;
  rename: (speakerId: string, name: string) => void;
  saving: ReadonlySet<string>;
}) {
  const { t } = useTranslation('workspaces');
  const [editing, setEditing] = useState<string | null>(null);
  const [draft, setDraft] = useState('');
  const [collapsed, setCollapsed] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  const groups = groupReview(chaptersOf(detail), view?.segments ?? []);
  if (!view || groups.length === 0) {
    const chapters = detail.artifacts.chapters;
    const transcript = detail.artifacts.transcript;
    const working = (a: typeof chapters) => a?.status === 'pending' || a?.status === 'processing';
    if (working(chapters) || working(transcript)) {
      return (
        <div className="minutes-skeleton" role="status" aria-busy="true" aria-label={t('minutesWindow.detail.transcript')}>
          <span />
          <span />
          <span />
        </div>
      );
    }
    const failed = [transcript, chapters].find((a) => a?.status === 'failed');
    if (failed) {
      return <p className="minutes-error-text">{t('minutesWindow.detail.artifactFailed', { code: failed.errorCode ?? failed.status })}</p>;
    }
    return (
      <div className="minutes-empty">
        <p>{t('minutesWindow.detail.reviewEmpty')}</p>
      </div>
    );
  }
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
                  maxLength={kReviewSpeakerMax}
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
                  aria-busy={(s.speakerId !== null && saving.has(s.speakerId)) || undefined}
                  onClick={() => {
                    setDraft(nameOf(s.speakerId));
                    setEditing(s.sequence);
                  }}
                >
                  {nameOf(s.speakerId)}
                  {s.speakerId !== null && saving.has(s.speakerId) && <Loader2 className="minutes-spin" size={12} aria-hidden />}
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
