// The meeting detail view: one meeting's minutes, review, background and audio as the minutes
// service holds them, with the workflow's recovery actions, exports and speaker renaming.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import { minutesErrorMessage } from './error-banner';
import { classifyMinutesError } from './model/errors';
import { runRecoveryAction } from './recovery-actions';
import { GeneratingSkeleton } from './generating-skeleton';
import { actionText, statusText } from './meetings-list';
import { clock, displayStatus, exportFileBaseName, shanghaiTime } from './model/format';
import { useMeetingTitle } from './model/title';
import {
  chaptersOf,
  formalMinutes,
  groupReview,
  isAudioPlayable,
  isDetailBusy,
  liveMinutesText,
  minutesMarkdownExport,
  minutesText,
  withRememberedMinutes,
  meetingDetailOf,
  reviewMarkdown,
  reviewSpeaker,
  speakersOf,
  structuredOf,
  transcriptView,
  type MeetingDetail,
} from './model/detail';
import { minutesContentToText } from './model/minutes-text';
import { relativeTime } from '../../shared/relative-time';
import { useMinuteClock } from '../../shared/use-minute-clock';
import { pollDelay } from './use-meetings';
import type { MeetingSummary } from './model/types';
import { AudioPlayer } from './audio-player';
import { BackgroundTab, TitleEditor } from './context-editors';
import { InsightTab } from './insight-tab';
import { ReviewTab, useSpeakerRename } from './review-tab';
import { SpeakersPopover } from './speakers-popover';
import { SummaryActions } from './summary-actions';
import { DownloadMenu } from './download-menu';
import { MinutesMarkdownBlocks } from './markdown-view';
import { StructuredMinutesView } from './structured-minutes';
import { ViewpointRegenerate, ViewpointTab, viewpointSections } from './viewpoint-tab';
import { viewpointMarkdown } from './model/viewpoint';
import { AudioDecisionDialog, openAudioDecision, settlementRevisionOf, type AudioDecision } from './audio-decision-dialog';

type Tab = 'summary' | 'viewpoint_tree' | 'review' | 'insight' | 'background';
const kTabs: Tab[] = ['summary', 'viewpoint_tree', 'review', 'insight', 'background'];
const kToastMs = 4_000;
const kHiddenRecheckMs = 1_000;
const kHiddenActions = new Set(['abandon', 'delete']);
const kDestructiveActions = new Set(['truncate_audio', 'abandon_audio']);

export interface MeetingDetailViewProps {
  meeting: MeetingSummary | null;
  canRecover: boolean;
  resumeWithLease: (meeting: MeetingSummary) => Promise<void>;
}

export function MeetingDetailView({ meeting, canRecover, resumeWithLease }: MeetingDetailViewProps) {
  const { t } = useTranslation('workspaces');
  const titleOf = useMeetingTitle();
  const meetingId = meeting?.meetingId ?? null;
  const [detail, setDetail] = useState<MeetingDetail | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [toast, setToast] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('summary');
  const [running, setRunning] = useState<string | null>(null);
  const [decision, setDecision] = useState<AudioDecision | null>(null);
  // Reads never overlap: one asked for while another runs follows it (a poll, a Refresh and the
  // reload after an action would otherwise drop each other).
  const reads = useRef<{ running: boolean; next: { silent: boolean; promise: Promise<boolean>; done: (ok: boolean) => void } | null }>({
    running: false,
    next: null,
  });
  const shownMeeting = useRef(meetingId);
  useLayoutEffect(() => {
    shownMeeting.current = meetingId;
  }, [meetingId]);
  // The last structured minutes of the meeting, shown on while they are regenerated.
  const [remembered, setRemembered] = useState<{ meetingId: string; content: unknown } | null>(null);
  const errorText = useCallback((error: unknown) => minutesErrorMessage(t, classifyMinutesError(error)), [t]);
  const view = useMemo(() => (detail ? transcriptView(detail) : null), [detail]);
  const { rename, saving: savingSpeakers, shown } = useSpeakerRename(detail, view, setDetail, (e) => setActionError(errorText(e)));
  // What the service answers, with the names of a rename whose save it did not have yet.
  const showDetail = useCallback((next: MeetingDetail) => setDetail(shown(next)), [shown]);

  // A poll's failure is silent; any other failed read shows its error with Refresh. The answer of
  // a meeting no longer shown is dropped.
  const readOnce = useCallback(async (silent: boolean): Promise<boolean> => {
    const id = shownMeeting.current;
    if (!id) return false;
    try {
      const next = meetingDetailOf(await minutesApi.getMeetingDetail(id));
      if (shownMeeting.current !== id) return false;
      const formal = formalMinutes(next);
      if (structuredOf(formal)) setRemembered({ meetingId: next.meeting.meetingId, content: formal });
      showDetail(next);
      setLoadError(null);
      return true;
    } catch (error) {
      if (shownMeeting.current !== id) return false;
      if (!silent) setLoadError(errorText(error));
      return false;
    }
  }, [errorText, showDetail]);
  const readOnceRef = useRef(readOnce);
  useLayoutEffect(() => {
    readOnceRef.current = readOnce;
  }, [readOnce]);
  const load = useCallback((silent = false): Promise<boolean> => {
    const state = reads.current;
    const run = (quiet: boolean): Promise<boolean> => {
      state.running = true;
      return readOnceRef.current(quiet).finally(() => {
        state.running = false;
        const queued = state.next;
        state.next = null;
        if (queued) void run(queued.silent).then(queued.done);
      });
    };
    if (!state.running) return run(silent);
    // One read waits behind the running one; it is silent only when every asker was.
    if (state.next) {
      state.next.silent &&= silent;
      return state.next.promise;
    }
    let done: (ok: boolean) => void = () => {};
    const promise = new Promise<boolean>((resolve) => (done = resolve));
    state.next = { silent, promise, done };
    return promise;
    // A new meeting reads anew: the view's reset runs on this identity's change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [meetingId]);

  // A new meeting starts from nothing.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setDetail(null);
    setLoadError(null);
    setTab('summary');
    setActionError(null);
    setDecision(null);
    void load();
  }, [load]);

  // While the service still works on the meeting, it is read again with back-off.
  const busy = detail !== null && isDetailBusy(detail);
  const poll = useRef({ successes: 0, failures: 0 });
  const pollHidden = useRef(false);
  const [pollTick, setPollTick] = useState(0);
  useEffect(() => {
    if (!busy) {
      poll.current = { successes: 0, failures: 0 };
      return;
    }
    if (poll.current.failures >= 3) return;
    // 1 s before the first read again, then the list's back-off: 2 s, 4 s, 5 s; 5 s, 15 s after failures.
    // While the page is hidden nothing is read, and it is looked at again every second.
    const delay = pollHidden.current ? kHiddenRecheckMs : pollDelay(poll.current.successes, poll.current.failures);
    const timer = setTimeout(() => {
      pollHidden.current = document.visibilityState === 'hidden';
      if (pollHidden.current) {
        setPollTick((n) => n + 1);
        return;
      }
      void load(true).then((ok) => {
        poll.current = ok ? { successes: poll.current.successes + 1, failures: 0 } : { ...poll.current, failures: poll.current.failures + 1 };
        setPollTick((n) => n + 1);
      });
    }, delay);
    return () => clearTimeout(timer);
  }, [busy, load, pollTick]);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), kToastMs);
    return () => clearTimeout(timer);
  }, [toast]);

  const summary = useMemo(() => {
    if (!detail) return null;
    return withRememberedMinutes(detail, remembered?.meetingId === detail.meeting.meetingId ? remembered.content : null);
  }, [detail, remembered]);

  if (!meeting) return <p className="minutes-muted minutes-center">{t('minutesWindow.detail.missing')}</p>;
  if (!detail) {
    if (loadError === null) return <p className="minutes-muted minutes-center" role="status">{t('minutesWindow.detail.loading')}</p>;
    return (
      <div className="minutes-center" role="alert">
        <p>{t('minutesWindow.detail.loadFailed')}</p>
        <p className="minutes-muted">{loadError}</p>
        <Button variant="outline" onClick={() => void load()}>
          {t('minutesWindow.detail.refresh')}
        </Button>
      </div>
    );
  }

  const m = detail.meeting;
  const title = titleOf(m.title);
  const baseName = exportFileBaseName(title);
  const exportPdf = async () => {
    if (running) return;
    setRunning('export-pdf');
    setActionError(null);
    try {
      // The page renderer and its libraries load only when a PDF is asked for.
      const { renderMinutesPdf } = await import('./pdf/render-minutes-pdf');
      const bytes = await renderMinutesPdf(minutesText(summary ?? detail), title);
      const path = await minutesApi.exportPdf(bytes, t('minutesWindow.detail.exportDialogTitle'), `${baseName}-${t('minutesWindow.detail.minutes')}.pdf`);
      if (path) setToast(t('minutesWindow.detail.exportSaved', { path }));
    } catch (error) {
      setActionError(errorText(error));
    } finally {
      setRunning(null);
    }
  };
  const exportText = async (label: string, content: string) => {
    if (running) return;
    setRunning('export-text');
    setActionError(null);
    try {
      const path = await minutesApi.exportText(t('minutesWindow.detail.exportDialogTitle'), `${baseName}-${label}.md`, content);
      if (path) setToast(t('minutesWindow.detail.exportSaved', { path }));
    } catch (error) {
      setActionError(errorText(error));
    } finally {
      setRunning(null);
    }
  };

  // "View source": the review tab, then the transcript line of the sequence in the middle of the view.
  const locate = (sequence: string) => {
    setTab('review');
    setTimeout(() => {
      const line = [...document.querySelectorAll<HTMLElement>('[data-sequence]')].find((el) => el.dataset.sequence === sequence);
      line?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    }, 50);
  };

  const runAction = async (action: string) => {
    if (running) return;
    setRunning(action);
    setActionError(null);
    try {
      if (action === 'truncate_audio' || action === 'abandon_audio') {
        setDecision(await openAudioDecision(detail, action === 'truncate_audio' ? 'truncate' : 'abandon'));
        return;
      }
      // The list row carries the lease a realtime retry needs.
      const leased = { ...m, recordingLease: meeting.recordingLease };
      const { accepted } = await runRecoveryAction(leased, action, resumeWithLease, settlementRevisionOf(detail), 'detail');
      if (!accepted) return;
      setToast(t('minutesWindow.detail.recoveryAccepted'));
      void load();
    } catch (error) {
      setActionError(errorText(error));
    } finally {
      setRunning(null);
    }
  };

  const status = displayStatus(m);
  const actions = (m.workflow?.availableActions ?? []).filter(
    (a) =>
      !kHiddenActions.has(a) &&
      (a !== 'retry_stop' || ['attention_required', 'usable_attention', 'failed'].includes(status)),
  );
  const type =
    m.ingestMode === 'transcript_import'
      ? t('minutesWindow.detail.type.transcriptImport')
      : m.sourceType === 'offline'
        ? t('minutesWindow.detail.type.upload')
        : m.sourceType === 'realtime'
          ? t('minutesWindow.detail.type.realtime')
          : t('minutesWindow.detail.type.unknown');
  const statusLabel = statusText(t, status);
  const speakers = speakersOf(detail, view);

  return (
    <section className="minutes-detail-view" aria-label={title}>
      <header className="minutes-detail-view__head">
        <TitleEditor detail={detail} onDetail={showDetail} onSaved={() => void load()} onError={(e) => setActionError(errorText(e))} />
        <dl className="minutes-detail-view__meta">
          <dt>{t('minutesWindow.detail.createdAt')}</dt>
          <dd>{shanghaiTime(m.recordingStartedAt ?? m.createdAt, 'zh-CN', 'short')}</dd>
          <dt>{t('minutesWindow.detail.initiator')}</dt>
          <dd>{m.initiatorName || '—'}</dd>
          <dt>{t('minutesWindow.detail.duration')}</dt>
          <dd>{m.durationMs === null ? '—' : clock(m.durationMs / 1000)}</dd>
        </dl>
        <span className="minutes-badge">{type}</span>
        <span className={`minutes-badge minutes-status--${status}`}>{statusLabel}</span>
      </header>
      {loadError && (
        <div className="minutes-error" role="alert">
          <span>{t('minutesWindow.detail.loadFailed')}</span> <span>{loadError}</span>{' '}
          <Button size="sm" variant="outline" onClick={() => void load()}>
            {t('minutesWindow.detail.refresh')}
          </Button>
        </div>
      )}
      {actionError && (
        <p className="minutes-error" role="alert">
          {actionError}
        </p>
      )}
      {toast && (
        <p className="minutes-toast" role="status">
          {toast}
        </p>
      )}
      {m.workflow && (m.workflow.errorCode || actions.length > 0) && (
        <div className="minutes-strip">
          {m.workflow.errorCode && <span className="minutes-warn">{m.workflow.errorCode}</span>}
          {m.workflow.nextAction && (
            <span className="minutes-muted">{t('minutesWindow.workflowAdvice.label', { action: adviceText(t, m.workflow.nextAction) })}</span>
          )}
          {canRecover &&
            actions.map((a) => (
              <Button key={a} size="sm" variant={kDestructiveActions.has(a) ? 'destructive' : 'outline'} disabled={running !== null} onClick={() => void runAction(a)}>
                {actionText(t, a)}
              </Button>
            ))}
        </div>
      )}
      <AudioDecisionDialog
        meetingId={m.meetingId}
        decision={decision}
        errorText={errorText}
        onError={setActionError}
        onClose={() => setDecision(null)}
        onAccepted={() => {
          setDecision(null);
          setToast(t('minutesWindow.detail.recoveryAccepted'));
          void load();
        }}
      />
      {isAudioPlayable(detail) && <AudioPlayer detail={detail} onError={setActionError} onSaved={setToast} errorText={errorText} />}
      {speakers.length > 0 && <SpeakersPopover speakers={speakers} rename={rename} saving={savingSpeakers} />}
      <div role="tablist" aria-label={t('minutesWindow.detail.tablist')} className="minutes-tabs">
        {kTabs.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} onClick={() => setTab(name)}>
            {t(`minutesWindow.detail.tabs.${name}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="minutes-tabpanel">
        <div className="minutes-toolbar">
          <Button size="sm" variant="outline" onClick={() => void load()}>
            {t('minutesWindow.detail.refresh')}
          </Button>
          {tab === 'summary' && (
            <SummaryActions
              detail={summary ?? detail}
              errorText={errorText}
              onError={(e) => setActionError(errorText(e))}
              onAccepted={(text) => {
                setToast(text);
                void load();
              }}
            />
          )}
          {tab === 'summary' && (
            <DownloadMenu
              disabled={!minutesText(summary ?? detail)}
              choices={[
                {
                  label: t('minutesWindow.detail.exportMinutes'),
                  disabled: running !== null,
                  onSelect: () =>
                    void exportText(t('minutesWindow.detail.minutes'), minutesMarkdownExport(summary ?? detail, t('minutesWindow.detail.emptyMinutes'), title)),
                },
                { label: t('minutesWindow.detail.exportMinutesPdf'), disabled: running !== null, onSelect: () => void exportPdf() },
              ]}
            />
          )}
          {tab === 'viewpoint_tree' && (
            <ViewpointRegenerate
              detail={detail}
              errorText={errorText}
              onError={setActionError}
              onAccepted={(text) => {
                setToast(text);
                void load();
              }}
            />
          )}
          {tab === 'viewpoint_tree' && (
            <Button
              size="sm"
              variant="outline"
              disabled={viewpointSections(detail).length === 0 || running !== null}
              onClick={() => {
                const label = t('minutesWindow.detail.viewpointTree');
                const body = viewpointMarkdown(viewpointSections(detail), {
                  speaker: t('minutesWindow.detail.speakerLabel'),
                  evidence: t('minutesWindow.detail.evidenceLabel'),
                  conclusion: t('minutesWindow.detail.viewpointConclusion'),
                });
                if (body.trim()) void exportText(label, `# ${title} - ${label}\n\n${body.trim()}\n`);
              }}
            >
              {t('minutesWindow.detail.exportMinutes')}
            </Button>
          )}
          {tab === 'review' && (
            <Button
              size="sm"
              variant="outline"
              disabled={(chaptersOf(detail).length === 0 && !view?.segments.length) || running !== null}
              onClick={() => {
                const groups = groupReview(chaptersOf(detail), view?.segments ?? []);
                const body = reviewMarkdown(
                  groups,
                  (id) => reviewSpeaker(detail, view ?? { speakerMap: {}, segments: [] }, id, t('minutesWindow.detail.fallbackSpeaker')),
                  t('minutesWindow.detail.reviewUnassigned'),
                );
                const label = t('minutesWindow.detail.tabs.review');
                void exportText(label, `# ${title} - ${label}\n\n${body.trim()}\n`);
              }}
            >
              {t('minutesWindow.detail.exportMinutes')}
            </Button>
          )}
          {(tab === 'insight' || tab === 'background') && (
            <Button
              size="sm"
              variant="outline"
              disabled={!(tab === 'insight' ? (detail.insight?.markdown ?? '') : detail.background).trim() || running !== null}
              onClick={() => {
                const body = (tab === 'insight' ? (detail.insight?.markdown ?? '') : detail.background).trim();
                const label = t(`minutesWindow.detail.tabs.${tab}`);
                if (body) void exportText(label, `# ${title} - ${label}\n\n${body}\n`);
              }}
            >
              {t('minutesWindow.detail.exportMinutes')}
            </Button>
          )}
        </div>
        {tab === 'summary' && <SummaryTab detail={summary ?? detail} onSaved={() => void load()} errorText={errorText} />}
        {tab === 'review' && <ReviewTab detail={detail} view={view} rename={rename} saving={savingSpeakers} />}
        {tab === 'background' && (
          <BackgroundTab detail={detail} onDetail={showDetail} onSaved={() => void load()} onError={(e) => setActionError(errorText(e))} />
        )}
        {tab === 'viewpoint_tree' && <ViewpointTab detail={detail} onLocate={locate} />}
        {tab === 'insight' && <InsightTab detail={detail} onError={(e) => setActionError(errorText(e))} onReload={() => void load()} />}
      </div>
    </section>
  );
}

const kAdviceActions = new Set([
  'resume', 'takeover', 'stop', 'retry_realtime', 'retry_stop', 'retry_transcript', 'projection_retry', 'recover_audio',
  'retry_audio_settlement', 'truncate_audio', 'abandon_audio',
]);

/** The text of the service's suggested next step. */
export function adviceText(t: TFunction<'workspaces'>, next: string): string {
  if (kAdviceActions.has(next)) return actionText(t, next);
  if (['retry', 'retry_after_contract_fix', 'regenerate'].includes(next)) return t('minutesWindow.workflowAdvice.retry');
  if (next === 'wait') return t('minutesWindow.workflowAdvice.wait');
  if (next === 'continue_recording') return t('minutesWindow.workflowAdvice.continueRecording');
  if (next === 'contact_support') return t('minutesWindow.workflowAdvice.contactSupport');
  if (next === 'none' || next === 'view') return t('minutesWindow.workflowAdvice.checkStatus');
  return next;
}

function SummaryTab({
  detail,
  onSaved,
  errorText,
}: {
  detail: MeetingDetail;
  onSaved: () => void;
  errorText: (error: unknown) => string;
}) {
  const { t, i18n } = useTranslation('workspaces');
  const now = useMinuteClock();
  const formal = formalMinutes(detail);
  const structured = structuredOf(formal);
  if (structured) return <StructuredMinutesView meetingId={detail.meeting.meetingId} doc={structured} onSaved={onSaved} errorText={errorText} />;
  if (formal !== null) return <MinutesMarkdownBlocks markdown={minutesContentToText(formal) ?? ''} empty={t('minutesWindow.detail.summaryEmpty')} />;
  const live = liveMinutesText(detail);
  const updatedMs = detail.liveSummary?.updatedAt ? Date.parse(detail.liveSummary.updatedAt) : NaN;
  const updated = Number.isNaN(updatedMs) ? null : updatedMs;
  if (live) {
    return (
      <div>
        <span className="minutes-badge">{t('minutesWindow.detail.summaryBadge')}</span>
        {updated !== null && (
          <span className="minutes-muted"> {t('minutesWindow.detail.updatedAt', { time: relativeTime(updated, now, i18n.language) })}</span>
        )}
        <MinutesMarkdownBlocks markdown={live} empty={t('minutesWindow.detail.summaryEmpty')} />
      </div>
    );
  }
  const artifact = detail.artifacts.minutes;
  if (artifact?.status === 'pending' || artifact?.status === 'processing') {
    return <GeneratingSkeleton text={t('minutesWindow.detail.generating')} />;
  }
  if (artifact?.status === 'failed') {
    return <p className="minutes-error-text">{t('minutesWindow.detail.artifactFailed', { code: artifact.errorCode ?? artifact.status })}</p>;
  }
  return (
    <div className="minutes-empty">
      <p>{t('minutesWindow.detail.summaryEmpty')}</p>
      <p className="minutes-muted">{t('minutesWindow.detail.summaryEmptyDescription')}</p>
    </div>
  );
}
