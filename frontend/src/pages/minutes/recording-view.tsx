// The recording view: the live transcript beside the live minutes, the meeting's background and
// the audio sources, with the title, the elapsed time and the pause and end controls.
import { Loader2 } from 'lucide-react';
import { useRef, useState, useSyncExternalStore } from 'react';
import { focusOnMount } from './focus';
import { useTranslation } from 'react-i18next';
import { renderMarkdown } from '../../ui/rich-text';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import { classifyMinutesError, type MinutesErrorState } from './model/errors';
import { elapsed, minutesLocale } from './model/format';
import { editableTitle, useMeetingTitle } from './model/title';
import { displayedLiveSummary } from './model/snapshot';
import type { MeetingSummary } from './model/types';
import { LiveTranscript } from './live-transcript';
import type { RecordingControl } from './use-recording';
import { AudioSources } from './audio-sources';
import { RecordingPenCard, type PenState } from './recording-pen-card';

const kTitleMax = 200;
const kBackgroundMax = 4000;

type SideTab = 'transcript' | 'summary' | 'background' | 'audio';

const kWideQuery = '(min-width: 1024px)';
const hasMedia = () => typeof window.matchMedia === 'function';
const subscribeWide = (notify: () => void) => {
  if (!hasMedia()) return () => {};
  const query = window.matchMedia(kWideQuery);
  query.addEventListener('change', notify);
  return () => query.removeEventListener('change', notify);
};
const isWide = () => !hasMedia() || window.matchMedia(kWideQuery).matches;
/** From 1024 px the transcript stands beside the side panel; below, it is one of the tabs. */
const useWide = () => useSyncExternalStore(subscribeWide, isWide, () => true);

export interface RecordingViewProps {
  control: RecordingControl;
  meeting: MeetingSummary | null;
  canEdit: boolean;
  onBack: () => void;
  onStop: () => void;
  onRetryRealtime: (meeting: MeetingSummary) => void;
  replaceRow: (meeting: MeetingSummary) => void;
  setError: (error: MinutesErrorState | null) => void;
  /** The recording pen, when the space has the feature. */
  pen: { state: PenState; onPen: (pen: PenState) => void } | null;
}

export function RecordingView({ control, meeting, canEdit, onBack, onStop, onRetryRealtime, replaceRow, setError, pen }: RecordingViewProps) {
  const { t } = useTranslation('workspaces');
  const wide = useWide();
  // Narrow, a recording opens on its live transcript; wide, the transcript is always in view and
  // the side panel opens on the summary.
  const [chosen, setTab] = useState<SideTab>('transcript');
  // The transcript tab exists only in the narrow layout.
  const tab: SideTab = wide && chosen === 'transcript' ? 'summary' : chosen;
  const tabs: SideTab[] = wide ? ['summary', 'background', 'audio'] : ['transcript', 'summary', 'background', 'audio'];
  const state = control.recording;
  const paused = state?.phase === 'paused';
  const realtimePhase = control.realtime?.phase ?? 'idle';
  const speakers = new Set(control.segments.map((s) => s.speakerId).filter((id) => id !== null)).size;
  const ending = meeting !== null && control.ending === meeting.meetingId;
  return (
    <section className="minutes-recording" aria-label={t('minutesWindow.live.transcript')}>
      <header className="minutes-recording__head">
        <Button variant="ghost" size="sm" onClick={onBack}>
          {t('minutesWindow.live.backToList')}
        </Button>
        <MeetingTitle meeting={meeting} canEdit={canEdit} replaceRow={replaceRow} setError={setError} />
        <span className={paused ? 'minutes-badge' : 'minutes-badge minutes-badge--live'}>
          {paused ? t('minutesWindow.live.paused') : t('minutesWindow.live.recording')}
        </span>
        <span className="minutes-recording__elapsed" aria-label="elapsed">
          {elapsed(state?.elapsedSeconds ?? 0)}
        </span>
      </header>
      {realtimePhase === 'reconnecting' && (
        <p className="minutes-strip" role="status">
          <Loader2 className="minutes-spin" size={14} aria-hidden /> {t('minutesWindow.live.realtimeRecovering')}
        </p>
      )}
      {(realtimePhase === 'degraded' || realtimePhase === 'failed') && (
        <div className="minutes-strip minutes-strip--alert" role="alert">
          {t('minutesWindow.live.realtimeInterrupted')}
          {meeting?.workflow?.availableActions.includes('retry_realtime') && (
            <Button size="sm" variant="outline" onClick={() => onRetryRealtime(meeting)}>
              {t('minutesWindow.actions.retry_realtime')}
            </Button>
          )}
        </div>
      )}
      <div className="minutes-recording__body">
        <div className="minutes-recording__transcript" hidden={!wide && tab !== 'transcript'}>
          <h2 className="minutes-section-title">{t('minutesWindow.live.transcript')}</h2>
          <LiveTranscript
            segments={control.segments}
            names={control.speakerNames}
            canEdit={canEdit}
            onRename={(speakerId, name) => void control.renameSpeaker(meeting, speakerId, name)}
          />
        </div>
        <aside className="minutes-recording__side">
          <div role="tablist" className="minutes-tabs">
            {tabs.map((name) => (
              <button key={name} type="button" role="tab" aria-selected={tab === name} onClick={() => setTab(name)}>
                {name === 'transcript' ? t('minutesWindow.live.transcript') : t(`minutesWindow.live.tabs.${name}`)}
              </button>
            ))}
          </div>
          <div role="tabpanel" className="minutes-tabpanel">
            {tab === 'summary' && <LiveSummary control={control} />}
            {tab === 'background' && (
              <BackgroundEditor control={control} meeting={meeting} canEdit={canEdit} replaceRow={replaceRow} />
            )}
            {tab === 'audio' && <AudioSources control={control} canEdit={canEdit} setError={setError} />}
            {tab === 'audio' && pen && (
              <RecordingPenCard
                pen={pen.state}
                onPen={pen.onPen}
                recording={control.recording}
                meetingId={meeting?.meetingId ?? null}
                onRealtime={() => void control.refreshStates()}
              />
            )}
            {tab === 'audio' && <p className="minutes-muted">{t('minutesWindow.live.speakers', { count: speakers })}</p>}
          </div>
        </aside>
      </div>
      <footer className="minutes-recording__foot">
        <Button variant="outline" disabled={control.pending || !canEdit} onClick={() => void control.togglePause()}>
          {paused ? t('minutesWindow.capture.resume') : t('minutesWindow.capture.pause')}
        </Button>
        {canEdit && (
          <Button variant="destructive" disabled={ending} onClick={onStop}>
            {ending ? t('minutesWindow.stopping') : t('minutesWindow.stop')}
          </Button>
        )}
      </footer>
    </section>
  );
}

function MeetingTitle({
  meeting,
  canEdit,
  replaceRow,
  setError,
}: Pick<RecordingViewProps, 'meeting' | 'canEdit' | 'replaceRow' | 'setError'>) {
  const { t } = useTranslation('workspaces');
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const cancelled = useRef(false);
  const title = meeting?.title ?? '';
  const shown = useMeetingTitle()(title);
  const save = async () => {
    setEditing(false);
    const next = draft.trim();
    if (!meeting || cancelled.current || next.length === 0 || next === title || next === shown) return;
    try {
      replaceRow(await minutesApi.updateContext(meeting, next, null));
    } catch (error) {
      setError(classifyMinutesError(error, 'minutesWindow.live.titleSaveFailed', () => void save()));
    }
  };
  if (editing) {
    return (
      <input
        className="minutes-title-input"
        aria-label={t('minutesWindow.detail.editTitle')}
        value={draft}
        maxLength={kTitleMax}
        ref={focusOnMount}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => void save()}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
          if (e.key === 'Escape') {
            e.stopPropagation();
            cancelled.current = true;
            e.currentTarget.blur();
          }
        }}
      />
    );
  }
  return (
    <h1 className="minutes-recording__title">
      <button
        type="button"
        title={t('minutesWindow.detail.editTitle')}
        disabled={!canEdit || !meeting}
        onClick={() => {
          cancelled.current = false;
          setDraft(editableTitle(title));
          setEditing(true);
        }}
      >
        {shown}
      </button>
    </h1>
  );
}

function LiveSummary({ control }: { control: RecordingControl }) {
  const { t, i18n } = useTranslation('workspaces');
  const { summary } = control;
  const shown = displayedLiveSummary(summary.markdown);
  const time = summary.generatedAt ? new Date(summary.generatedAt) : null;
  return (
    <div className="minutes-live-summary">
      <div className="minutes-live-summary__head">
        <h2 className="minutes-section-title">{t('minutesWindow.live.summaryTitle')}</h2>
        <Button
          size="sm"
          variant="outline"
          disabled={summary.generating || control.segments.length === 0}
          onClick={() => void control.generateRound(true)}
        >
          {summary.generating ? t('minutesWindow.live.generating') : t('minutesWindow.live.regenerate')}
        </Button>
      </div>
      <p className="minutes-muted">
        {time && !Number.isNaN(time.getTime())
          ? t('minutesWindow.live.updatedAt', { time: time.toLocaleTimeString(minutesLocale(i18n.language), { hourCycle: 'h23' }) })
          : t('minutesWindow.live.summaryIdle')}
      </p>
      {summary.error !== null && (
        <p className="minutes-error-text" role="alert">
          {summary.error || t('minutesWindow.live.summaryFailed')}
        </p>
      )}
      {shown ? (
        // Sanitised by the shared renderer.
        <div className="minutes-markdown" dangerouslySetInnerHTML={{ __html: renderMarkdown(shown) }} />
      ) : (
        <p className="minutes-muted">{t('minutesWindow.live.summaryEmpty')}</p>
      )}
    </div>
  );
}

function BackgroundEditor({
  control,
  meeting,
  canEdit,
  replaceRow,
}: {
  control: RecordingControl;
  meeting: MeetingSummary | null;
  canEdit: boolean;
  replaceRow: (m: MeetingSummary) => void;
}) {
  const { t } = useTranslation('workspaces');
  const [draft, setDraft] = useState(control.background);
  const [status, setStatus] = useState<'idle' | 'saving' | 'saved' | 'failed'>('idle');
  const save = async () => {
    if (!meeting) return;
    setStatus('saving');
    try {
      const row = await minutesApi.updateContext(meeting, null, draft);
      control.setBackground(draft);
      replaceRow(row);
      setStatus('saved');
    } catch {
      setStatus('failed');
    }
  };
  return (
    <div className="minutes-background">
      <label className="minutes-section-title" htmlFor="minutes-background">
        {t('minutesWindow.live.backgroundTitle')}
      </label>
      <textarea
        id="minutes-background"
        rows={8}
        maxLength={kBackgroundMax}
        value={draft}
        disabled={!canEdit}
        onChange={(e) => setDraft(e.target.value)}
      />
      <div className="minutes-background__foot">
        <span className="minutes-muted">
          {draft.length} / {kBackgroundMax}
        </span>
        <Button size="sm" disabled={!canEdit || draft === control.background || status === 'saving'} onClick={() => void save()}>
          {t('minutesWindow.live.saveBackground')}
        </Button>
      </div>
      {status === 'saving' && <p className="minutes-muted">{t('minutesWindow.live.savingBackground')}</p>}
      {status === 'saved' && <p className="minutes-muted">{t('minutesWindow.live.backgroundSaved')}</p>}
      {status === 'failed' && <p className="minutes-error-text">{t('minutesWindow.live.backgroundSaveFailed')}</p>}
    </div>
  );
}
