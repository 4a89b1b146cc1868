// The recorder pen sync dialog: finds a pen, lists its recordings, downloads the chosen ones over
// the pen's hotspot into a sync batch, then uploads and confirms the batch as meetings. Batches an
// earlier sync left unfinished are resumed or discarded from its first screen.
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { logWarning } from '../../api/frontend-log';
import { listenBackendEvent, type UnlistenFn } from '../../api/matrix-api';
import { MinutesEvents } from './minutes-events';
import { useBackendEvent } from '../../data/hooks';
import { Button } from '../../ui/button';
import { recorderSyncApi } from './api/minutes-api';
import { classifyMinutesError, errorCode } from './model/errors';
import {
  pendingReason,
  penDuration,
  penSize,
  percentOf,
  phaseText,
  readDownloadProgress,
  readPhase,
  readUploadProgress,
  removableUpload,
  syncErrorKey,
  syncErrorShown,
  uploadAction,
  uploadStatusText,
  type Confirmation,
  type DownloadProgress,
  type DownloadReport,
  type PendingBatch,
  type PenFile,
  type PenListing,
  type ScannedPen,
  type SyncErrorKey,
  type SyncPhase,
  type UploadProgress,
  type UploadReport,
} from './model/recorder-sync';
import { MinutesDialog } from './minutes-dialog';

type Filter = 'all' | 'new' | 'imported';
const kFilters: Filter[] = ['all', 'new', 'imported'];

interface ShownError {
  key: SyncErrorKey | null;
  message: string | null;
  raw: string | null;
}

const passes = (filter: Filter, f: PenFile) => filter === 'all' || (filter === 'imported') === f.imported;

export function RecorderSyncDialog({
  open,
  onOpenChange,
  onCompleted,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onCompleted: () => void;
}) {
  const { t: tw } = useTranslation('workspaces');
  // Every text of the dialog lives under one prefix; the keys are the table's own.
  const translate = tw as unknown as (key: string, values?: Record<string, unknown>) => string;
  const t = (key: string, values?: Record<string, unknown>) => translate(`minutesWindow.recorderSync.${key}`, values);

  const [pens, setPens] = useState<ScannedPen[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [listing, setListing] = useState<PenListing | null>(null);
  const [listingDevice, setListingDevice] = useState<string | null>(null);
  const [device, setDevice] = useState<string | null>(null);
  const [filter, setFilter] = useState<Filter>('all');
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [inProgress, setInProgress] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [syncCount, setSyncCount] = useState(0);
  const [cancelPending, setCancelPending] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [phase, setPhase] = useState<SyncPhase | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [report, setReport] = useState<DownloadReport | null>(null);
  const [batchId, setBatchId] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [uploadProgress, setUploadProgress] = useState<UploadProgress | null>(null);
  const [uploadReport, setUploadReport] = useState<UploadReport | null>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [pending, setPending] = useState<PendingBatch[]>([]);
  const [error, setError] = useState<ShownError | null>(null);
  const [cancelled, setCancelled] = useState(false);
  // Answers of a dialog that was closed meanwhile are dropped.
  const generation = useRef(0);

  const fail = (raw: unknown, fallback: SyncErrorKey) =>
    setError(syncErrorShown({ code: errorCode(raw), message: classifyMinutesError(raw).detail ?? null }, fallback));

  const readPending = () => {
    const mine = generation.current;
    void recorderSyncApi.pending().then(
      (batches) => mine === generation.current && setPending(batches),
      () => mine === generation.current && setPending([]),
    );
  };

  useEffect(() => {
    // Each opening reads the unfinished batches afresh.
    if (open) readPending();
  }, [open]);

  useEffect(() => {
    if (!syncing) return;
    const timer = setInterval(() => setElapsed((s) => s + 1), 1000);
    return () => clearInterval(timer);
  }, [syncing]);

  // A malformed event keeps what was shown before.
  const keep = <T,>(set: (v: T) => void, v: T | null) => v !== null && set(v);
  useBackendEvent<unknown>(MinutesEvents.RecorderSyncUploadProgress, (p) => keep(setUploadProgress, readUploadProgress(p)), syncing || uploading);

  const list = async (deviceId: string, silent = false) => {
    const mine = generation.current;
    setDevice(deviceId);
    if (!silent) {
      setError(null);
      setReport(null);
      setListingDevice(deviceId);
    }
    try {
      const next = await recorderSyncApi.list(deviceId);
      if (mine !== generation.current) return;
      setListing(next);
      setSelected(new Set());
    } catch (e) {
      if (mine !== generation.current || silent) return;
      setListing(null);
      fail(e, 'listFailed');
    } finally {
      if (mine === generation.current && !silent) setListingDevice(null);
    }
  };

  const scan = async () => {
    const mine = generation.current;
    setError(null);
    setCancelled(false);
    setReport(null);
    setListing(null);
    setSelected(new Set());
    setScanning(true);
    try {
      const found = await recorderSyncApi.scan();
      if (mine !== generation.current) return;
      setPens(found);
      if (found.length === 1) void list(found[0].deviceId);
    } catch (e) {
      if (mine !== generation.current) return;
      setPens([]);
      fail(e, 'listFailed');
    } finally {
      if (mine === generation.current) setScanning(false);
    }
  };

  const sync = async (paths: ReadonlySet<string>) => {
    const chosen = listing?.files.filter((f) => paths.has(f.path)) ?? [];
    if (!listing || !device || chosen.length === 0) return;
    const mine = generation.current;
    setInProgress(true);
    setSyncing(true);
    setSyncCount(chosen.length);
    setCancelPending(false);
    setError(null);
    setCancelled(false);
    setProgress(null);
    setPhase(null);
    setReport(null);
    setElapsed(0);
    // The run's phases and progress are listened to before it starts: the back end reports from
    // its first step, before this dialog has drawn the sync.
    // A subscription that fails costs only what it would have shown.
    const listenDuringRun = (name: string, handler: (payload: unknown) => void) =>
      listenBackendEvent<unknown>(name, (p) => mine === generation.current && handler(p)).catch((error: unknown) => {
        logWarning(`Failed to listen to ${name}`, error);
        return () => {};
      });
    const unlisten: UnlistenFn[] = [];
    try {
      unlisten.push(
        ...(await Promise.all([
          listenDuringRun(MinutesEvents.RecorderSyncPhase, (p) => keep(setPhase, readPhase(p))),
          listenDuringRun(MinutesEvents.RecorderSyncProgress, (p) => keep(setProgress, readDownloadProgress(p))),
        ])),
      );
      const next = await recorderSyncApi.download({
        deviceId: device,
        deviceSn: listing.serialNumber,
        hotspotSsid: null,
        files: chosen.map((f) => ({ devicePath: f.path, sizeBytes: f.sizeBytes, durationMs: f.durationMs })),
      });
      if (mine !== generation.current) return;
      setReport(next);
      setBatchId(next.batchId);
      if (next.files.some((f) => f.status === 'ready_to_upload')) setSelected(new Set());
    } catch (e) {
      if (mine !== generation.current) return;
      fail(e, 'tcpTimeout');
      if (errorCode(e) === 'SYNC_CANCELLED') setCancelled(true);
    } finally {
      // The sync's link to the pen is its own and ends with the run; a pen connected for the live
      // recording stays connected.
      for (const stop of unlisten) stop();
      if (mine === generation.current) {
        setSyncing(false);
        setCancelPending(false);
        setProgress(null);
        setPhase(null);
      }
    }
  };

  const cancel = async () => {
    setCancelPending(true);
    try {
      await recorderSyncApi.cancel();
    } catch {
      setCancelPending(false);
    }
  };

  const networkRestored = async () => {
    try {
      await recorderSyncApi.clearRestorePending();
      setReport((r) => (r ? { ...r, networkRestorePending: false } : r));
      readPending();
    } catch (e) {
      fail(e, 'wifiRestoreFailed');
    }
  };

  const removeFile = async (fileId: string) => {
    if (!batchId) return;
    try {
      const ended = await recorderSyncApi.removeFile(batchId, fileId);
      setReport((r) => (r ? { ...r, files: r.files.filter((f) => f.id !== fileId), ...(ended ? { status: 'cancelled' } : {}) } : r));
      setUploadReport((u) => (u ? { ...u, files: u.files.filter((f) => f.fileId !== fileId) } : u));
      if (ended) setBatchId(null);
    } catch (e) {
      fail(e, 'uploadFailed');
    }
  };

  const upload = async (given?: string) => {
    const batch = given ?? batchId;
    if (!batch || uploading) return;
    const mine = generation.current;
    const previous = uploadReport;
    setInProgress(true);
    setUploading(true);
    setError(null);
    setUploadProgress(null);
    setUploadReport(null);
    setConfirmation(null);
    if (given) setBatchId(given);
    try {
      const next = await recorderSyncApi.upload(batch);
      if (mine !== generation.current) return;
      setUploadReport(next);
      if (next.status === 'ready') {
        const confirmed = await recorderSyncApi.confirm(batch);
        if (mine !== generation.current) return;
        setConfirmation(confirmed);
        if (device) void list(device, true);
        readPending();
      }
    } catch (e) {
      if (mine !== generation.current) return;
      setUploadReport(previous);
      fail(e, 'uploadFailed');
    } finally {
      if (mine === generation.current) {
        setUploading(false);
        setUploadProgress(null);
      }
    }
  };

  const discard = async (batch: string) => {
    try {
      await recorderSyncApi.discard(batch);
      setPending((all) => all.filter((b) => b.batchId !== batch));
      if (batch === batchId) {
        setBatchId(null);
        setReport(null);
        setUploadReport(null);
        setConfirmation(null);
      }
    } catch (e) {
      fail(e, 'storageFailed');
    }
  };

  const openLogs = async () => {
    try {
      await recorderSyncApi.openLogs();
    } catch (e) {
      fail(e, 'storageFailed');
    }
  };

  const forgetRun = () => {
    setSelected(new Set());
    setReport(null);
    setBatchId(null);
    setUploadReport(null);
    setConfirmation(null);
    setError(null);
    setCancelled(false);
    setProgress(null);
    setUploadProgress(null);
    setPhase(null);
  };

  const close = () => {
    if (syncing || uploading) return;
    if (confirmation) onCompleted();
    // The dialog's link to the pen ends with it; a failure to drop it changes nothing here.
    void Promise.resolve(recorderSyncApi.disconnect()).catch(() => {});
    ++generation.current;
    forgetRun();
    setPens(null);
    setScanning(false);
    setListing(null);
    setListingDevice(null);
    setDevice(null);
    setFilter('all');
    setInProgress(false);
    setCancelPending(false);
    setElapsed(0);
    setPending([]);
    onOpenChange(false);
  };

  const syncMore = () => {
    setInProgress(false);
    forgetRun();
    if (device) void list(device, true);
  };

  const files = listing?.files ?? [];
  const shown = files.filter((f) => passes(filter, f));
  const shownNew = shown.filter((f) => !f.imported);
  const allNewChosen = shownNew.length > 0 && shownNew.every((f) => selected.has(f.path));
  const chosen = files.filter((f) => selected.has(f.path));
  const chosenImported = chosen.filter((f) => f.imported).length;
  const failedDownloads = report?.files.filter((f) => f.status === 'failed') ?? [];
  const showResult = inProgress && !syncing && !uploading && (report !== null || uploadReport !== null || confirmation !== null);
  const firstScreen = !inProgress;
  const action = showResult ? uploadAction(batchId !== null, report, uploadReport) : null;
  const busy = syncing || uploading;

  const toggleAllNew = () =>
    setSelected((s) => {
      const next = new Set(s);
      for (const f of shownNew) {
        if (allNewChosen) next.delete(f.path);
        else next.add(f.path);
      }
      return next;
    });
  const toggle = (path: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  const fileName = (path: string) => files.find((f) => f.path === path)?.name ?? path;
  const uploadName = (fileId: string) =>
    uploadReport?.files.find((f) => f.fileId === fileId)?.displayName ??
    report?.files.find((f) => f.id === fileId)?.displayName ??
    fileId;

  const syncView = () => {
    const headline = progress ? t('transferringFile', { name: fileName(progress.devicePath) }) : (() => {
      const p = phaseText(phase);
      return t(p.key, p.values);
    })();
    const percent = progress ? percentOf(progress.downloadedBytes, progress.totalBytes) : null;
    return (
      <section className="minutes-sync-progress" aria-live="polite">
        <strong role="status">{headline}</strong>
        <p className="minutes-muted">
          {t('syncStatusDescription', {
            count: syncCount,
            file: progress ? fileName(progress.devicePath) : t('preparingTransfer'),
            progress: percent !== null ? `${percent}%` : t('elapsed', { seconds: elapsed }),
          })}
        </p>
        {phase?.detail && <code className="minutes-sync-detail">{phase.detail}</code>}
        <ProgressBar percent={percent} />
        {phase?.phase === 'manual_wifi_required' && <p className="minutes-muted">{t('manualWifiHint', { ssid: phase.hotspotSsid ?? '' })}</p>}
      </section>
    );
  };

  const uploadView = () => {
    const p = uploadProgress;
    const percent = p ? percentOf(p.uploadedBytes, p.totalBytes) : null;
    return (
      <section className="minutes-sync-progress" aria-live="polite">
        <strong role="status">
          {p ? t(p.phase === 'analyzing' ? 'analyzingFile' : 'uploadingFile', { name: uploadName(p.fileId) }) : t('preparingUpload')}
        </strong>
        <p className="minutes-muted">{t('transcribingDescription')}</p>
        <ProgressBar percent={percent} />
      </section>
    );
  };

  const resultView = () => {
    const headline = confirmation
      ? t('uploadCompleted', { count: confirmation.meetings.length })
      : report?.networkRestorePending
        ? t('networkRestorePending')
        : report
          ? t('readyToTranscribe')
          : t('uploadResumed');
    const removeButton = (id: string, name: string) => (
      <Button size="xs" variant="ghost" aria-label={`${t('removeFile')}: ${name}`} onClick={() => void removeFile(id)}>
        {t('removeFile')}
      </Button>
    );
    return (
      <section className="minutes-sync-result">
        <strong>{headline}</strong>
        <p className="minutes-muted">{t(confirmation ? 'completeDescription' : 'readyDescription')}</p>
        {report?.networkRestorePending && (
          <Button variant="outline" onClick={() => void networkRestored()}>
            {t('networkRestoredAction')}
          </Button>
        )}
        <ul className="minutes-upload-files">
          {uploadReport
            ? uploadReport.files.map((f) => {
                const s = uploadStatusText(f);
                return (
                  <li key={f.fileId} className="minutes-upload-file" data-status={f.status}>
                    <span className="minutes-upload-file__name">{f.displayName}</span>
                    <span className={f.errorCode || f.status === 'failed' ? 'minutes-error-text' : 'minutes-muted'}>{s.key ? t(s.key) : s.raw}</span>
                    {removableUpload(f) && removeButton(f.fileId, f.displayName)}
                  </li>
                );
              })
            : report?.files.map((f) => {
                const key = syncErrorKey(f.errorCode);
                return (
                  <li key={f.id} className="minutes-upload-file" data-status={f.status}>
                    <span className="minutes-upload-file__name">{f.displayName}</span>
                    <span className={f.status === 'failed' ? 'minutes-error-text' : 'minutes-muted'}>
                      {f.status === 'ready_to_upload'
                        ? t('fileReady', { duration: penDuration(f.durationMs) })
                        : key
                          ? t(`error.${key}`)
                          : f.status}
                    </span>
                    {f.status === 'failed' && removeButton(f.id, f.displayName)}
                  </li>
                );
              })}
        </ul>
      </section>
    );
  };

  const pendingView = () =>
    pending.length > 0 && (
      <section className="minutes-sync-pending">
        <strong>{t('pending.title', { count: pending.length })}</strong>
        <ul>
          {pending.map((b) => (
            <li key={b.batchId} className="minutes-upload-file">
              <span className="minutes-upload-file__name">
                {b.deviceSn ?? b.deviceId} · {t(`pending.${pendingReason(b)}`)}
              </span>
              {b.networkRestorePending ? (
                <Button size="xs" variant="outline" disabled={busy} onClick={() => void networkRestored()}>
                  {t('networkRestoredAction')}
                </Button>
              ) : (
                b.resumableUploads > 0 && (
                  <Button size="xs" variant="outline" disabled={busy} onClick={() => void upload(b.batchId)}>
                    {t('pending.resumeUpload', { count: b.resumableUploads })}
                  </Button>
                )
              )}
              <Button size="xs" variant="ghost" disabled={busy} onClick={() => void discard(b.batchId)}>
                {t('pending.discard')}
              </Button>
            </li>
          ))}
        </ul>
      </section>
    );

  const filesView = () => (
    <section className="minutes-sync-files">
      <div className="minutes-sync-files__head">
        <strong>
          {listing?.deviceName ?? listing?.deviceId}
          {listing?.serialNumber ? ` · SN ${listing.serialNumber}` : ''}
        </strong>
        <Button size="xs" variant="outline" disabled={busy || listingDevice !== null || !device} onClick={() => device && void list(device)}>
          {t('refreshFiles')}
        </Button>
      </div>
      {files.length === 0 ? (
        <p className="minutes-muted">{t('empty')}</p>
      ) : (
        <>
          <div className="minutes-sync-filters" role="group">
            {kFilters.map((f) => (
              <Button
                key={f}
                size="xs"
                variant={filter === f ? 'default' : 'outline'}
                aria-pressed={filter === f}
                onClick={() => setFilter(f)}
              >
                {t(`filter.${f}`, { count: files.filter((x) => passes(f, x)).length })}
              </Button>
            ))}
            <Button size="xs" variant="ghost" disabled={shownNew.length === 0} onClick={toggleAllNew}>
              {t('selectAllNew')}
            </Button>
          </div>
          {shown.length === 0 ? (
            <p className="minutes-muted">{t('filter.empty')}</p>
          ) : (
            <ul className="minutes-upload-files">
              {shown.map((f) => (
                <li key={f.path} className="minutes-upload-file">
                  <label className="minutes-sync-file">
                    <input type="checkbox" checked={selected.has(f.path)} onChange={() => toggle(f.path)} />
                    <span className="minutes-upload-file__name">{f.name}</span>
                  </label>
                  {f.imported && <span className="minutes-badge">{t('importedBadge')}</span>}
                  <span className="minutes-muted">{penDuration(f.durationMs)}</span>
                  <span className="minutes-muted">{penSize(f.sizeBytes)}</span>
                </li>
              ))}
            </ul>
          )}
          <p className="minutes-muted">{t('selected', { count: chosen.length, size: penSize(chosen.reduce((n, f) => n + f.sizeBytes, 0)) })}</p>
          {chosenImported > 0 && <p className="minutes-error-text">{t('importedWarning', { count: chosenImported })}</p>}
          <p className="minutes-muted">{t('networkHint')}</p>
        </>
      )}
    </section>
  );

  const chooseView = () => (
    <>
      <div className="minutes-sync-pens">
        <Button variant="outline" disabled={scanning || busy} onClick={() => void scan()}>
          {pens === null ? t('scan') : t('rescan')}
        </Button>
        {pens && pens.length > 1 &&
          pens.map((p) => (
            <PenButton key={p.deviceId} pen={p} loaded={device === p.deviceId && listing !== null} loadedLabel={t('loaded')} onChoose={choosePen} />
          ))}
      </div>
      {listingDevice !== null ? <p className="minutes-muted" role="status">{t('listing')}</p> : listing && filesView()}
      {pendingView()}
    </>
  );

  const choosePen = (deviceId: string) => void list(deviceId);
  const errorText = error ? (error.key ? t(`error.${error.key}`) : error.message) : null;

  return (
    <MinutesDialog open={open} title={t('title')} description={t('description')} onClose={close}>
      {syncing ? syncView() : uploading ? uploadView() : showResult ? resultView() : firstScreen ? chooseView() : null}
      {cancelled && <p className="minutes-muted" role="status">{t('cancelledHint')}</p>}
      {error && (
        <div className="minutes-error" role="alert">
          <span>{errorText}</span>
          {error.raw && <code className="minutes-sync-detail">{error.raw}</code>}
          <Button size="xs" variant="outline" onClick={() => void openLogs()}>
            {t('openLogs')}
          </Button>
        </div>
      )}
      <div className="minutes-dialog__buttons">
        {syncing ? (
          <Button variant="destructive" disabled={cancelPending} onClick={() => void cancel()}>
            {cancelPending && <Loader2 size={14} className="minutes-spin" aria-hidden />}
            {t('cancel')}
          </Button>
        ) : (
          <>
            {(!inProgress || confirmation || error) && (
              <Button variant="ghost" disabled={uploading} onClick={close}>
                {t('close')}
              </Button>
            )}
            {confirmation && (
              <Button variant="outline" onClick={syncMore}>
                {t('syncMore')}
              </Button>
            )}
            {/* The back end refuses a sync while an earlier one still owes the Wi-Fi restore: the
                retry waits for "I am back on my network". */}
            {showResult && failedDownloads.length > 0 && (
              <Button variant="outline" disabled={report?.networkRestorePending === true}
                onClick={() => void sync(new Set(failedDownloads.map((f) => f.devicePath)))}>
                {t('retryFailed', { count: failedDownloads.length })}
              </Button>
            )}
            {firstScreen && (
              <Button disabled={busy || listingDevice !== null || !listing || selected.size === 0} onClick={() => void sync(selected)}>
                {t('start', { count: chosen.length })}
              </Button>
            )}
            {action && (
              <Button onClick={() => void upload()}>
                {t(action.key, { count: action.count })}
              </Button>
            )}
          </>
        )}
      </div>
    </MinutesDialog>
  );
}

function PenButton({
  pen,
  loaded,
  loadedLabel,
  onChoose,
}: {
  pen: ScannedPen;
  loaded: boolean;
  loadedLabel: string;
  onChoose: (deviceId: string) => void;
}) {
  return (
    <Button size="sm" variant={loaded ? 'default' : 'outline'} onClick={() => onChoose(pen.deviceId)}>
      {pen.name || pen.deviceId}
      {loaded && <span className="minutes-badge">{loadedLabel}</span>}
    </Button>
  );
}

function ProgressBar({ percent }: { percent: number | null }) {
  return (
    <div className="minutes-sync-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent ?? undefined}>
      <span style={{ width: `${percent ?? 0}%` }} />
    </div>
  );
}
