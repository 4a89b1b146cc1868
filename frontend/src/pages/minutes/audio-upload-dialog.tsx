// The audio upload dialog: local audio files become one upload batch, kept by the back end, which
// uploads and analyses them; confirming creates one listening note per file.
import { Check, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { MinutesEvents } from './minutes-events';
import { openFileDialog } from '../../api/shell-calls';
import { useBackendEvent } from '../../data/hooks';
import { Button } from '../../ui/button';
import { classifyMinutesError } from './model/errors';
import {
  acceptAudioPaths,
  droppedPaths,
  formatSize,
  kActiveUploadStatuses,
  kAudioExtensions,
  kMaxUploadFiles,
  readUploadBatch,
  uploadDuration,
  uploadErrorCategory,
  type UploadBatch,
} from './model/audio-upload';
import { MinutesDialog } from './minutes-dialog';

const kRefreshMs = 3_000;

interface Progress {
  clientFileId: string;
  phase: string;
  uploadedBytes: number;
  totalBytes: number;
}

type Busy = 'loading' | 'adding' | 'running' | 'confirming' | 'refreshing' | 'retrying' | 'removing' | null;

export function AudioUploadDialog({
  open,
  onOpenChange,
  onConfirmed,
  onBatch,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirmed: () => void;
  onBatch: (batch: UploadBatch | null) => void;
}) {
  const { t } = useTranslation('workspaces');
  const [batch, setBatchState] = useState<UploadBatch | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [expired, setExpired] = useState(false);
  const [resetAsk, setResetAsk] = useState(false);
  const [progress, setProgress] = useState<Record<string, Progress>>({});
  const [selecting, setSelecting] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const operation = useRef(0);

  const setBatch = useCallback(
    (next: UploadBatch | null) => {
      setBatchState(next);
      onBatch(next);
    },
    [onBatch],
  );
  const take = (raw: unknown) => setBatch(readUploadBatch(raw));
  const fail = (raw: unknown) => {
    const category = uploadErrorCategory(raw);
    if (category === 'expired') setExpired(true);
    const detail = classifyMinutesError(raw).detail;
    setError(category ? t(`minutesWindow.audioUpload.error.${category}`) : (detail ?? t('minutesWindow.audioUpload.error.generic')));
  };

  useEffect(() => {
    if (!open) return;
    const mine = ++operation.current;
    /* eslint-disable react-hooks/set-state-in-effect */
    setError(null);
    setNotice(null);
    setExpired(false);
    setResetAsk(false);
    setProgress({});
    setBusy('loading');
    /* eslint-enable react-hooks/set-state-in-effect */
    Promise.resolve(matrixApi.minutesAudioUploadSnapshot())
      .then((raw) => mine === operation.current && setBatch(readUploadBatch(raw)), (e: unknown) => mine === operation.current && fail(e))
      .finally(() => setBusy(null));
    // Each opening starts from the back end's batch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  useBackendEvent<Progress>(
    MinutesEvents.AudioUploadProgress,
    (p) => {
      if (p && typeof p.clientFileId === 'string') setProgress((all) => ({ ...all, [p.clientFileId]: p }));
    },
    open,
  );

  const files = batch?.files ?? [];
  const shownStatus = (id: string, status: string) => progress[id]?.phase ?? status;
  const anyActive = files.some((f) => kActiveUploadStatuses.has(shownStatus(f.clientFileId, f.status)));

  const run = async () => {
    const mine = ++operation.current;
    setError(null);
    setNotice(null);
    setBusy('running');
    try {
      const next = readUploadBatch(await matrixApi.minutesAudioUploadRun());
      if (mine !== operation.current) return;
      setBatch(next);
      const list = next?.files ?? [];
      if (list.some((f) => f.status === 'failed')) setNotice(t('minutesWindow.audioUpload.partialFailure'));
      else if (list.some((f) => f.status === 'analyzing')) setNotice(t('minutesWindow.audioUpload.analyzingHint'));
    } catch (e) {
      if (mine !== operation.current) return;
      fail(e);
      // A removal started meanwhile holds the newer batch.
      await Promise.resolve(matrixApi.minutesAudioUploadRefresh()).then((raw) => mine === operation.current && take(raw), () => {});
    } finally {
      setBusy((b) => (b === 'running' ? null : b));
    }
  };

  const add = async (paths: string[]) => {
    if (busy) return;
    ++operation.current;
    if (files.length >= kMaxUploadFiles) {
      setNotice(t('minutesWindow.audioUpload.limitReached'));
      return;
    }
    const { take: chosen, unsupported, overLimit } = acceptAudioPaths(paths, files.length);
    const after = unsupported > 0
      ? t('minutesWindow.audioUpload.unsupportedIgnored', { count: unsupported })
      : overLimit > 0
        ? t('minutesWindow.audioUpload.limitIgnored', { count: overLimit })
        : null;
    if (chosen.length === 0) {
      setNotice(after);
      return;
    }
    setBusy('adding');
    try {
      take(await matrixApi.minutesAudioUploadAddFiles(chosen));
    } catch (e) {
      fail(e);
      setBusy(null);
      return;
    }
    await run();
    if (after) setNotice(after);
  };

  // The back end reads only files chosen in its file dialog: dropped files open it where they lie.
  const choose = async (near?: string) => {
    let picked: unknown;
    setSelecting(true);
    try {
      picked = await openFileDialog({
        multiple: true,
        directory: false,
        filters: [{ name: 'Audio', extensions: kAudioExtensions }],
        ...(near === undefined ? {} : { defaultPath: near }),
      });
    } catch (e) {
      fail(e);
      return;
    } finally {
      setSelecting(false);
    }
    const paths = Array.isArray(picked) ? picked.filter((p): p is string => typeof p === 'string') : typeof picked === 'string' ? [picked] : [];
    if (paths.length > 0) await add(paths);
  };

  // Analysis goes on in the back end: the batch is read again every 3 s while a file moves.
  const refreshing = useRef(false);
  useEffect(() => {
    if (!open || busy === 'running' || busy === 'confirming' || expired || !batch?.draftId || !anyActive) return;
    const timer = setInterval(() => {
      if (refreshing.current) return;
      refreshing.current = true;
      const mine = operation.current;
      Promise.resolve(matrixApi.minutesAudioUploadRefresh())
        .then((raw) => {
          if (mine !== operation.current) return;
          setBatch(readUploadBatch(raw));
          setExpired(false);
        }, () => {})
        .finally(() => (refreshing.current = false));
    }, kRefreshMs);
    return () => clearInterval(timer);
  }, [open, busy, expired, batch?.draftId, anyActive, setBatch]);

  const step = async (kind: Busy, call: () => Promise<unknown>, after?: () => Promise<void>) => {
    if (busy && !(kind === 'removing' && busy === 'running')) return;
    const mine = ++operation.current;
    setBusy(kind);
    setError(null);
    try {
      const raw = await call();
      if (mine === operation.current) {
        take(raw);
        // A refresh that succeeds shows the batch alive again: the automatic refresh comes back.
        if (kind === 'refreshing') setExpired(false);
      }
      if (after) await after();
    } catch (e) {
      fail(e);
    } finally {
      setBusy((b) => (b === kind ? null : b));
    }
  };

  const clear = async () => {
    await Promise.resolve(matrixApi.minutesAudioUploadClear()).catch(() => {});
    setBatch(null);
    setProgress({});
  };

  const allReady = files.length > 0 && files.every((f) => f.status === 'ready');
  const allConfirmed = files.length > 0 && files.every((f) => f.status === 'confirmed');
  const close = () => {
    if (allConfirmed) void clear();
    onOpenChange(false);
  };
  const resumable = files.some((f) => ['selected', 'adding', 'uploading'].includes(f.status));
  const dropDisabled = busy !== null || selecting || allConfirmed || files.length >= kMaxUploadFiles;

  return (
    <MinutesDialog open={open} title={t('minutesWindow.audioUpload.title')} description={t('minutesWindow.audioUpload.description')} onClose={close}>
      {busy === 'loading' ? (
        <p className="minutes-muted" role="status">{t('minutesWindow.audioUpload.loading')}</p>
      ) : (
        <>
          <div
            className={dragOver && !dropDisabled ? 'minutes-drop minutes-drop--over' : 'minutes-drop'}
            data-testid="minutes-audio-drop"
            aria-disabled={dropDisabled}
            onDragOver={(e) => {
              e.preventDefault();
              if (!dropDisabled) setDragOver(true);
            }}
            onDragLeave={(e) => {
              if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDragOver(false);
            }}
            onDrop={(e) => {
              e.preventDefault();
              setDragOver(false);
              if (dropDisabled) return;
              const paths = droppedPaths(e.dataTransfer);
              if (paths.length === 0) setNotice(t('minutesWindow.audioUpload.dropUnavailable'));
              else void choose(paths[0]);
            }}
          >
            <strong>{t('minutesWindow.audioUpload.dropTitle')}</strong>
            <p className="minutes-muted">{selecting ? t('minutesWindow.audioUpload.selecting') : t('minutesWindow.audioUpload.dropHint')}</p>
            <p className="minutes-muted">{t('minutesWindow.audioUpload.formats')}</p>
            <Button variant="outline" disabled={dropDisabled} onClick={() => void choose()}>
              {t('minutesWindow.audioUpload.select')}
            </Button>
            <span className="minutes-muted">{t('minutesWindow.audioUpload.selectedCount', { count: files.length, max: kMaxUploadFiles })}</span>
          </div>
          {files.length === 0 ? (
            <p className="minutes-muted">{t('minutesWindow.audioUpload.empty')}</p>
          ) : (
            <ul className="minutes-upload-files">
              {files.map((f) => {
                const status = shownStatus(f.clientFileId, f.status);
                const p = progress[f.clientFileId];
                const percent = p && p.totalBytes > 0 ? Math.round((p.uploadedBytes / p.totalBytes) * 100) : null;
                const category = f.errorCode ? uploadErrorCategory(f.errorCode) : null;
                return (
                  <li key={f.clientFileId} className="minutes-upload-file" data-status={status}>
                    <span className="minutes-upload-file__name">{f.displayName}</span>
                    <span className={`minutes-upload-status minutes-upload-status--${status}`}>
                      {t(`minutesWindow.audioUpload.status.${status}` as 'minutesWindow.audioUpload.status.selected')}
                    </span>
                    <span className="minutes-muted">{formatSize(f.sizeBytes)}</span>
                    {f.durationMs !== null && f.durationMs > 0 && (
                      <span className="minutes-muted">{t('minutesWindow.audioUpload.duration', { duration: uploadDuration(f.durationMs) })}</span>
                    )}
                    {status === 'uploading' && p && percent !== null && (
                      <>
                        <span className="minutes-muted">
                          {t('minutesWindow.audioUpload.progress', { percent, uploaded: formatSize(p.uploadedBytes), total: formatSize(p.totalBytes) })}
                        </span>
                        <span className="minutes-upload-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
                          <span style={{ width: `${Math.max(2, Math.min(100, percent))}%` }} />
                        </span>
                      </>
                    )}
                    {f.errorCode && (
                      <span className="minutes-error-text">
                        {category ? t(`minutesWindow.audioUpload.error.${category}`) : t('minutesWindow.audioUpload.fileErrorCode', { code: f.errorCode })}
                      </span>
                    )}
                    {f.status === 'confirmed' ? (
                      <Check size={14} aria-hidden />
                    ) : (
                      <span className="minutes-upload-file__actions">
                        {f.status === 'failed' && (
                          <Button
                            size="xs"
                            variant="outline"
                            aria-label={`${t('minutesWindow.audioUpload.retry')}: ${f.displayName}`}
                            disabled={busy !== null}
                            onClick={() => void step('retrying', () => matrixApi.minutesAudioUploadRetry(f.clientFileId), run)}
                          >
                            {t('minutesWindow.audioUpload.retry')}
                          </Button>
                        )}
                        <Button
                          size="xs"
                          variant="ghost"
                          aria-label={`${t('minutesWindow.audioUpload.remove')}: ${f.displayName}`}
                          disabled={busy !== null && busy !== 'running'}
                          onClick={() =>
                            void step('removing', async () => {
                              const raw = await matrixApi.minutesAudioUploadRemove(f.clientFileId);
                              setProgress((all) => Object.fromEntries(Object.entries(all).filter(([id]) => id !== f.clientFileId)));
                              const next = readUploadBatch(raw);
                              return next && next.files.length > 0 ? raw : null;
                            })
                          }
                        >
                          {t('minutesWindow.audioUpload.remove')}
                        </Button>
                      </span>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </>
      )}
      {error && (
        <div className="minutes-error" role="alert">
          <span>{error}</span>
          {expired && <span>{t('minutesWindow.audioUpload.expiredHint')}</span>}
        </div>
      )}
      {notice && <p className="minutes-muted" role="status">{notice}</p>}
      {allReady && <p className="minutes-muted">{t('minutesWindow.audioUpload.readyHint')}</p>}
      {allConfirmed && <p className="minutes-muted">{t('minutesWindow.audioUpload.confirmedDescription', { count: files.length })}</p>}
      {!allConfirmed && <p className="minutes-muted">{t('minutesWindow.audioUpload.closeHint')}</p>}
      {resetAsk && <p className="minutes-muted">{t('minutesWindow.audioUpload.resetHint')}</p>}
      <div className="minutes-dialog__buttons">
        {files.length > 0 && !allConfirmed &&
          (resetAsk ? (
            <>
              <Button variant="outline" onClick={() => setResetAsk(false)}>
                {t('minutesWindow.audioUpload.resetCancel')}
              </Button>
              <Button
                variant="destructive"
                onClick={() => {
                  ++operation.current;
                  setResetAsk(false);
                  setError(null);
                  setNotice(null);
                  setExpired(false);
                  void clear();
                }}
              >
                {t('minutesWindow.audioUpload.resetConfirm')}
              </Button>
            </>
          ) : (
            <Button variant="ghost" onClick={() => setResetAsk(true)}>
              {t('minutesWindow.audioUpload.reset')}
            </Button>
          ))}
        {anyActive && (
          <Button
            variant="outline"
            disabled={busy !== null}
            onClick={() => {
              // Never beside the automatic refresh.
              if (refreshing.current) return;
              refreshing.current = true;
              void step('refreshing', () => matrixApi.minutesAudioUploadRefresh()).finally(() => (refreshing.current = false));
            }}
          >
            {busy === 'refreshing' && <Loader2 size={14} className="minutes-spin" aria-hidden />}
            {t('minutesWindow.audioUpload.refresh')}
          </Button>
        )}
        {resumable && (
          <Button variant="outline" disabled={busy !== null} onClick={() => void run()}>
            {t('minutesWindow.audioUpload.resume')}
          </Button>
        )}
        {allConfirmed ? (
          <Button onClick={close}>{t('minutesWindow.audioUpload.done')}</Button>
        ) : (
          <Button
            disabled={!allReady || busy !== null}
            onClick={() =>
              void step('confirming', () => matrixApi.minutesAudioUploadConfirm(), async () => {
                onConfirmed();
                await clear();
                onOpenChange(false);
              })
            }
          >
            {busy === 'confirming' ? t('minutesWindow.audioUpload.confirming') : t('minutesWindow.audioUpload.confirm', { count: files.length })}
          </Button>
        )}
      </div>
    </MinutesDialog>
  );
}
