// The minutes window's root: the space and its minutes session, the meetings list, this machine's
// recording and the meeting detail, with the one error banner all of them share.
import { useEscapeClosesUnhandled } from './use-escape-closes';
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { currentWindow, isMacUserAgent, isWindowsUserAgent, matrixApi, SettingsEvents } from '../../api/matrix-api';
import { MinutesEvents } from './minutes-events';
import { useBackendEvent } from '../../data/hooks';
import { wantsOrganizationContext } from '../../data/platforms';
import { queries } from '../../data/queries';
import { Button } from '../../ui/button';
import { platformProvider } from '../../shared/workspaces/platform-workspaces-model';
import { minutesApi, recorderSyncApi } from './api/minutes-api';
import { AudioUploadDialog } from './audio-upload-dialog';
import { ErrorBanner } from './error-banner';
import type { UploadBatch } from './model/audio-upload';
import { classifyMinutesError, windowError, type MinutesErrorState } from './model/errors';
import { minutesPlatform, minutesServiceUrl } from '../../data/minutes-platform';
import type { PendingBatch } from './model/recorder-sync';
import { isCapturing, recordsMeeting, type MeetingSummary, type MinutesSession } from './model/types';
import { MeetingDetailView } from './meeting-detail-view';
import { MeetingsList } from './meetings-list';
import { RecordingDialogs } from './recording-dialogs';
import { runRecoveryAction } from './recovery-actions';
import { kNoPen, readPenState, type PenState } from './recording-pen-card';
import { RecorderSyncDialog } from './recorder-sync-dialog';
import { RecordingView } from './recording-view';
import { SpaceChooser } from './space-chooser';
import { useMeetings } from './use-meetings';
import { useRecording } from './use-recording';
import { useSpaces } from './use-spaces';

export const kLastSpaceKey = 'minutes.lastWorkspaceId';
const kShortRecordingSeconds = 60;

type View = 'list' | 'recording' | 'detail';

export interface MinutesRequest {
  workspaceId?: unknown;
}

interface AppActivity {
  kind: string;
  name: string;
  bundleId: string;
}

const storedSpace = () => {
  try {
    return localStorage.getItem(kLastSpaceKey);
  } catch {
    return null;
  }
};

/** The session refresh delay: at the latest two minutes before expiry, never below 30 s. */
export const sessionRefreshDelay = (expiresIn: number) => Math.max(30, expiresIn - 120) * 1000;

export function MinutesWindow({ request }: { request: MinutesRequest | null }) {
  const { t } = useTranslation('workspaces');
  useEscapeClosesUnhandled();
  if (isWindowsUserAgent()) {
    return (
      <div className="minutes-center">
        <h1>{t('minutesWindow.unsupportedPlatformTitle')}</h1>
        <p className="minutes-muted">{t('minutesWindow.unsupportedPlatformDescription')}</p>
      </div>
    );
  }
  return <MinutesApp request={request} />;
}

export function MinutesApp({ request }: { request: MinutesRequest | null }) {
  const { t } = useTranslation('workspaces');
  const config = useQuery({ ...queries.tamsiConfig(), retry: false });
  const wantsOrg = config.data !== undefined && (config.data.minutes !== undefined || wantsOrganizationContext(config.data));
  const orgContext = useQuery({ ...queries.organizationContext(), enabled: wantsOrg });
  // A configuration or organisation that could not be read is missing: there is no minutes
  // platform to offer.
  const missing = (config.isError && config.data === undefined) || (wantsOrg && orgContext.isError && orgContext.data === undefined);
  const organizationId = orgContext.data?.organization?.id ?? null;
  const platform = minutesPlatform(config.data, organizationId);
  const serviceUrl = platform ? minutesServiceUrl(config.data, platform) : null;
  const provider = platform ? platformProvider(platform, config.data) : null;
  const spaces = useSpaces(platform, provider);

  const [session, setSession] = useState<MinutesSession | null>(null);
  const [spaceId, setSpaceId] = useState<string | null>(null);
  const [switching, setSwitching] = useState<string | null>(null);
  const [view, setView] = useState<View>('list');
  const [opened, setOpened] = useState<MeetingSummary | null>(null);
  const [error, setError] = useState<MinutesErrorState | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [rowAction, setRowAction] = useState<string | null>(null);
  const [reminder, setReminder] = useState<AppActivity | null>(null);
  const [exitOpen, setExitOpen] = useState(false);
  const [closeOpen, setCloseOpen] = useState(false);
  const [shortStop, setShortStop] = useState<MeetingSummary | null>(null);
  const [uploadOpen, setUploadOpen] = useState(false);
  const [pen, setPen] = useState<PenState>(kNoPen);
  const [uploadBatch, setUploadBatch] = useState<UploadBatch | null>(null);
  const [syncOpen, setSyncOpen] = useState(false);
  const [syncPending, setSyncPending] = useState<PendingBatch[]>([]);
  const autoChosen = useRef(false);
  const latest = useRef<{ enterSpace: (id: string) => Promise<void>; runRowAction: (m: MeetingSummary, a: string) => Promise<void> } | null>(null);
  const recovering = useRef(false);
  const refreshFailures = useRef(0);
  const readOnly = session?.identity.workspaceRole === 'viewer';
  const penFeature = session?.featureFlags['recording-pen-sync'] === true;
  const spaceKey = session ? `${session.identity.workspaceId}:${session.identity.workspacePlatform}` : '';

  // The header's count of unfinished pen syncs, read again whenever the sync dialog opens or closes.
  useEffect(() => {
    let live = true;
    const read = penFeature && spaceKey ? recorderSyncApi.pending() : Promise.resolve([]);
    void read.then(
      (batches) => live && setSyncPending(batches),
      () => live && setSyncPending([]),
    );
    return () => {
      live = false;
    };
  }, [spaceKey, penFeature, syncOpen]);

  // The held audio-upload session belongs to the space and platform it was made in.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setUploadBatch(null);
  }, [spaceKey]);

  const spaceRef = useRef<string | null>(null);
  useEffect(() => {
    spaceRef.current = spaceId;
  }, [spaceId]);
  const recover = useCallback(() => {
    if (recovering.current || !spaceRef.current) return;
    recovering.current = true;
    void Promise.resolve(minutesApi.recoverArchives())
      .catch(() => {})
      .finally(() => (recovering.current = false));
  }, []);

  const recordingRef = useRef<ReturnType<typeof useRecording> | null>(null);
  const list = useMeetings({
    spaceKey,
    active: view === 'list',
    onError: setError,
    beforeShow: (rows) => {
      const state = recordingRef.current?.recording ?? null;
      if (rows.some((r) => r.status === 'recording' && !recordsMeeting(state, r.meetingId))) recover();
    },
  });
  const recording = useRecording({
    canRecord: session !== null && !readOnly,
    penFeature,
    penConnected: pen.connected,
    rows: list.rows,
    putFirst: list.putFirst,
    replaceRow: (m) => {
      list.replaceRow(m);
      setOpened((o) => (o?.meetingId === m.meetingId ? m : o));
    },
    removeRow: list.removeRow,
    reloadPage: (silent) => void list.reload(silent),
    setError,
    showList: () => setView('list'),
    showRecording: () => setView('recording'),
  });
  useEffect(() => {
    recordingRef.current = recording;
  });
  const capturing = isCapturing(recording.recording);
  const recordsHere = recordsMeeting(recording.recording);
  const anyRecordingRow = list.rows.some((r) => r.status === 'recording');

  const enterSpace = useCallback(
    async (workspaceId: string) => {
      if (capturing) {
        setError(windowError('minutesWindow.workspaceSwitchBlocked'));
        return;
      }
      if (!platform || switching) return;
      setSwitching(workspaceId);
      const previous = spaceId;
      list.reset();
      void Promise.resolve(minutesApi.disconnectPen()).catch(() => {});
      setSpaceId(workspaceId);
      spaceRef.current = workspaceId;
      setView('list');
      setOpened(null);
      recording.resetPrecheck();
      setError(null);
      setPen(kNoPen);
      try {
        const next = await minutesApi.createSession(workspaceId, platform);
        refreshFailures.current = 0;
        setSession(next);
        try {
          localStorage.setItem(kLastSpaceKey, workspaceId);
        } catch {
          // Without storage the next start chooses again.
        }
        void list.load(1, list.filters);
        recover();
        await recording.refreshStates();
        if (next.featureFlags['recording-pen-sync'] === true) {
          setPen(readPenState(await Promise.resolve(matrixApi.getMinutesRecordingPenState()).catch(() => null)));
        }
      } catch (failure) {
        setSpaceId(previous);
        spaceRef.current = previous;
        // The session of the previous space still holds: its list comes back.
        if (previous !== null && session !== null) void list.load(1, list.filters);
        setError(classifyMinutesError(failure, 'menu.minutesSignInFailed', () => void latest.current?.enterSpace(workspaceId)));
      } finally {
        setSwitching(null);
      }
    },
    [capturing, platform, switching, spaceId, session, list, recording, recover],
  );

  // A request of the main window (the payload) names the space to enter.
  useEffect(() => {
    const id = typeof request?.workspaceId === 'string' && request.workspaceId ? request.workspaceId : null;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setPending(id);
  }, [request]);

  // Choosing the space: the pending request, else the one entered last time, else the first.
  useEffect(() => {
    if (!platform || !spaces.ready || spaces.spaces.length === 0 || switching) return;
    if (pending !== null) {
      if (pending === spaceId) {
        // eslint-disable-next-line react-hooks/set-state-in-effect
        setPending(null);
        return;
      }
      if (spaces.spaces.some((s) => s.id === pending)) {
        setPending(null);
        autoChosen.current = true;
        void enterSpace(pending);
      } else if (spaces.hasMore) {
        // A page that failed waits for the chooser's Retry: loading it again here would repeat
        // on every render.
        if (!spaces.loadingMore && !spaces.moreFailed) void spaces.loadMore();
      } else {
        setPending(null);
        autoChosen.current = true;
      }
      return;
    }
    if (autoChosen.current) return;
    const last = storedSpace();
    if (last) {
      if (spaces.spaces.some((s) => s.id === last)) {
        autoChosen.current = true;
        void enterSpace(last);
      } else if (spaces.hasMore) {
        if (!spaces.loadingMore && !spaces.moreFailed) void spaces.loadMore();
      } else autoChosen.current = true;
      return;
    }
    autoChosen.current = true;
    void enterSpace(spaces.spaces[0].id);
  }, [platform, spaces, pending, spaceId, switching, enterSpace]);

  // The session is renewed before it expires; failures back off up to five minutes. A space switch
  // neither restarts the countdown (a failed switch keeps the session it had) nor is raced: a renewal
  // due meanwhile waits 30 s.
  const refreshDelay = useRef<number | null>(null);
  const switchingRef = useRef<string | null>(null);
  useEffect(() => {
    switchingRef.current = switching;
  }, [switching]);
  const [refreshTick, setRefreshTick] = useState(0);
  useEffect(() => {
    if (!session || !platform) return;
    const delay =
      refreshDelay.current ??
      (refreshFailures.current > 0 ? Math.min(300_000, 30_000 * 2 ** (refreshFailures.current - 1)) : sessionRefreshDelay(session.expiresIn));
    refreshDelay.current = null;
    const timer = setTimeout(() => {
      if (switchingRef.current) {
        refreshDelay.current = 30_000;
        setRefreshTick((n) => n + 1);
        return;
      }
      minutesApi.renewSession(session.identity.workspaceId, session.identity.workspacePlatform || platform).then(
        (next) => {
          refreshFailures.current = 0;
          setSession(next);
        },
        () => {
          refreshFailures.current += 1;
          setRefreshTick((n) => n + 1);
        },
      );
    }, delay);
    return () => clearTimeout(timer);
  }, [session, platform, refreshTick]);

  // Recovery of archived audio when the window comes back.
  useEffect(() => {
    const again = () => document.visibilityState !== 'hidden' && recover();
    window.addEventListener('online', again);
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      window.removeEventListener('online', again);
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
    };
  }, [recover]);

  useBackendEvent(SettingsEvents.CustomMinutesServerChanged, () => window.location.reload());
  useBackendEvent(MinutesEvents.ExitRequested, () => setExitOpen(true));
  // The back end holds the window's close while a recording runs; without one here it goes ahead.
  // The event handler sees this render's state: the ref follows only after the effects ran.
  useBackendEvent(MinutesEvents.CloseRequested, () => {
    if (capturing) setCloseOpen(true);
    else void Promise.resolve(currentWindow.destroy()).catch(() => {});
  });
  useBackendEvent<AppActivity>(MinutesEvents.AppActivity, (activity) => {
    if (!activity || typeof activity.kind !== 'string') return;
    if (activity.kind === 'terminated' && !isCapturing(recordingRef.current?.recording ?? null)) return;
    setReminder(activity);
  });

  const endWithCheck = useCallback(
    (meeting: MeetingSummary | null) => {
      if (!meeting) return;
      if ((recording.recording?.elapsedSeconds ?? 0) < kShortRecordingSeconds && recordsMeeting(recording.recording, meeting.meetingId)) {
        setShortStop(meeting);
        return;
      }
      void recording.endRecording(meeting);
    },
    [recording],
  );

  const runRowAction = useCallback(
    async (m: MeetingSummary, action: string) => {
      if (rowAction || readOnly) return;
      setRowAction(`${m.meetingId}:${action}`);
      try {
        if (action === 'takeover' && recordsMeeting(recording.recording, m.meetingId)) {
          setView('recording');
          return;
        }
        const { accepted, row } = await runRecoveryAction(m, action, (leased) => recording.resumeWithLease(leased));
        if (row) list.replaceRow(row);
        if (!accepted) return;
        void list.reload(true);
      } catch (failure) {
        setError(classifyMinutesError(failure, 'menu.minutesMeetingsFailed', () => void latest.current?.runRowAction(m, action)));
      } finally {
        setRowAction(null);
      }
    },
    [rowAction, readOnly, recording, list],
  );

  useEffect(() => {
    latest.current = { enterSpace, runRowAction };
  });

  const openRow = (m: MeetingSummary) => {
    if (m.status === 'recording') {
      if (recordsMeeting(recording.recording, m.meetingId)) setView('recording');
      else setError(windowError('minutesWindow.liveElsewhere'));
      return;
    }
    setOpened(m);
    setView('detail');
  };

  const deleteRow = async (m: MeetingSummary) => {
    try {
      await minutesApi.deleteMeeting(m);
      list.removeRow(m.meetingId);
    } catch (failure) {
      setError(classifyMinutesError(failure, 'minutesWindow.list.deleteFailed', () => void deleteRow(m)));
    }
  };

  const recordingMeeting = recording.meetingOfRecording();
  const pendingUploads = uploadBatch?.files.filter((f) => f.status !== 'confirmed').length ?? 0;
  const mainLabel = recording.starting
    ? t('minutesWindow.starting')
    : recordsHere || anyRecordingRow
      ? t('minutesWindow.recordingActive')
      : t('minutesWindow.newMeeting');

  let body;
  if (missing) {
    body = <p className="minutes-center">{t('minutesWindow.unavailable')}</p>;
  } else if (config.data === undefined || (wantsOrg && orgContext.isPending)) {
    body = <p className="minutes-muted minutes-center" role="status">{t('menu.minutesWorkspacesLoading')}</p>;
  } else if (!platform || !serviceUrl) {
    body = <p className="minutes-center">{t('minutesWindow.unavailable')}</p>;
  } else if (!session) {
    body = <SpaceChooser spaces={spaces} current={spaceId} switching={switching} onChoose={(id) => void enterSpace(id)} />;
  } else if (view === 'recording') {
    body = (
      <RecordingView
        control={recording}
        meeting={recordingMeeting}
        canEdit={!readOnly}
        onBack={() => setView('list')}
        onStop={() => endWithCheck(recordingMeeting)}
        onRetryRealtime={(m) => void runRowAction(m, 'retry_realtime')}
        replaceRow={list.replaceRow}
        setError={setError}
        pen={penFeature ? { state: pen, onPen: setPen } : null}
      />
    );
  } else if (view === 'detail') {
    body = (
      <MeetingDetailView
        meeting={opened}
        canRecover={!readOnly && (!recordsHere || recordsMeeting(recording.recording, opened?.meetingId))}
        resumeWithLease={recording.resumeWithLease}
      />
    );
  } else {
    body = (
      <MeetingsList
        list={list}
        readOnly={readOnly}
        switching={switching !== null}
        busyAction={rowAction}
        stopping={recording.ending}
        recordingHere={(id) => recordsMeeting(recording.recording, id)}
        onOpen={openRow}
        onAction={(m, a) => void runRowAction(m, a)}
        onStop={(m) => endWithCheck(recordsMeeting(recording.recording, m.meetingId) ? m : recordingMeeting ?? m)}
        onDelete={deleteRow}
      />
    );
  }

  // Before a space is entered the error stands at the bottom, under the space chooser.
  const banner = error && (
    <ErrorBanner
      error={error}
      onRetry={() => {
        const retry = error.retry;
        setError(null);
        retry?.();
      }}
      onRefresh={() => {
        setError(null);
        void list.reload();
        void recording.refreshStates();
      }}
      onReconnect={() => {
        setError(null);
        if (spaceId) void enterSpace(spaceId);
      }}
    />
  );
  return (
    <div className="minutes-app">
      {isMacUserAgent() && <div className="minutes-drag" data-tauri-drag-region />}
      <header className="minutes-header">
        <h1 className="minutes-header__title">
          <span className="minutes-logo" role="img" aria-label={t('minutesWindow.logoAlt')} />
          {t('minutesWindow.title')}
        </h1>
        {view === 'detail' && (
          <Button variant="ghost" size="sm" onClick={() => setView('list')}>
            {t('minutesWindow.detail.back')}
          </Button>
        )}
        {view === 'recording' && <span className="minutes-badge minutes-badge--live">{t('minutesWindow.live.recording')}</span>}
        {session && view === 'list' && (
          <>
            <SpaceChooser compact spaces={spaces} current={spaceId} switching={switching} onChoose={(id) => void enterSpace(id)} />
            {penFeature && (
              <Button
                variant="outline"
                title={t('minutesWindow.recorderSync.pending.title', { count: syncPending.length })}
                disabled={readOnly || recording.starting || recordsHere || anyRecordingRow}
                onClick={() => setSyncOpen(true)}
              >
                {t('minutesWindow.recorderSync.entry')}
                {syncPending.length > 0 && (
                  <span className={syncPending.some((b) => b.networkRestorePending) ? 'minutes-count minutes-count--amber' : 'minutes-count'}>
                    {syncPending.length}
                  </span>
                )}
              </Button>
            )}
            <Button
              variant="outline"
              title={t('minutesWindow.audioUpload.pendingBadge')}
              disabled={readOnly || recording.starting || recordsHere || anyRecordingRow}
              onClick={() => setUploadOpen(true)}
            >
              {t('minutesWindow.audioUpload.entry')}
              {pendingUploads > 0 && <span className="minutes-count">{pendingUploads}</span>}
            </Button>
            <Button
              disabled={readOnly || recording.starting || (!recordsHere && anyRecordingRow)}
              onClick={() => (recordsHere ? setView('recording') : void recording.startNew())}
            >
              {mainLabel}
            </Button>
          </>
        )}
      </header>
      {session && banner}
      <main className="minutes-main">{body}</main>
      {!session && banner}
      {reminder && (
        <aside className="minutes-reminder" aria-live="polite">
          <strong>
            {reminder.kind === 'terminated'
              ? t('minutesWindow.appReminder.terminatedTitle', { name: reminder.name })
              : t('minutesWindow.appReminder.title', { name: reminder.name })}
          </strong>
          <p>
            {reminder.kind === 'terminated' ? t('minutesWindow.appReminder.terminatedDescription') : t('minutesWindow.appReminder.description')}
          </p>
          <div className="minutes-dialog__buttons">
            <Button size="sm" variant="ghost" onClick={() => setReminder(null)}>
              {t('minutesWindow.appReminder.dismiss')}
            </Button>
            <Button
              size="sm"
              variant="outline"
              onClick={() => {
                void Promise.resolve(minutesApi.ignoreAppReminder(reminder.bundleId)).catch(() => {});
                setReminder(null);
              }}
            >
              {t('minutesWindow.appReminder.ignore')}
            </Button>
            {reminder.kind === 'terminated' ? (
              <Button
                size="sm"
                onClick={() => {
                  setReminder(null);
                  endWithCheck(recordingMeeting);
                }}
              >
                {t('minutesWindow.appReminder.end')}
              </Button>
            ) : (
              <Button
                size="sm"
                onClick={() => {
                  setReminder(null);
                  void recording.startNew();
                }}
              >
                {t('minutesWindow.appReminder.start')}
              </Button>
            )}
          </div>
        </aside>
      )}
      <AudioUploadDialog
        open={uploadOpen}
        onOpenChange={setUploadOpen}
        onConfirmed={() => void list.load(1, list.filters)}
        onBatch={setUploadBatch}
      />
      {penFeature && (
        <RecorderSyncDialog open={syncOpen} onOpenChange={setSyncOpen} onCompleted={() => void list.load(1, list.filters)} />
      )}
      <RecordingDialogs
        control={recording}
        shortStop={shortStop}
        onShortStopClose={() => setShortStop(null)}
        exitOpen={exitOpen}
        onExitClose={() => setExitOpen(false)}
        closeOpen={closeOpen}
        onCloseClose={() => setCloseOpen(false)}
        meeting={recordingMeeting}
      />
    </div>
  );
}
