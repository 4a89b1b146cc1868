// The upload dialog: local files chosen in the system dialog, listed with their state and
// uploaded one after another into the target folder, with progress and a cancel that stops the
// running upload. Every selection still listed is released when the dialog goes away.
import { CheckCircle2, Circle, Loader2, XCircle } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { listenWindowEvent } from '../../api/matrix-api';
import { openFileDialog } from '../../api/shell-calls';
import { Button } from '../../ui/button';
import { formatSize, type ExplorerPayload } from './explorer-model';
import { useEscape } from './use-escape';
import { UploadQueue, uploadErrorText, type UploadItem, type UploadProgress } from './upload-queue';

/** The progress of an upload, sent to the window that runs it. */
export const kUploadProgressEvent = 'bridge-explorer-upload-progress';

export function UploadDialog({
  payload,
  directoryPath,
  targetName,
  onUploaded,
  onClose,
}: {
  payload: ExplorerPayload;
  directoryPath: string;
  targetName: string;
  onUploaded: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation('room');
  const [items, setItems] = useState<readonly UploadItem[]>([]);
  const [uploading, setUploading] = useState(false);
  const [addFailed, setAddFailed] = useState(false);
  const [autoExtract, setAutoExtract] = useState(false);
  const [strip, setStrip] = useState(false);
  const queue = useMemo(
    () =>
      new UploadQueue(
        {
          provider: payload.bridgeProvider,
          workspaceId: payload.workspaceId,
          directoryPath,
          roomId: payload.roomId,
          sourceType: payload.sourceType,
          sourceId: payload.sourceId,
          tunnelId: payload.tunnelId,
          uploadMaxBytes: payload.uploadMaxBytes,
          readOnly: payload.readOnly,
        },
        setItems,
      ),
    [payload, directoryPath],
  );

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let live = true;
    void listenWindowEvent<UploadProgress>(kUploadProgressEvent, (p) => {
      if (p && typeof p.uploadId === 'string' && typeof p.uploaded === 'number' && typeof p.total === 'number') queue.progress(p);
    }).then((off) => (live ? (unlisten = off) : off()));
    return () => {
      live = false;
      unlisten?.();
      void queue.dispose();
    };
  }, [queue]);

  const choose = async () => {
    let picked: unknown;
    try {
      picked = await openFileDialog({ multiple: true, directory: false });
    } catch {
      setAddFailed(true);
      return;
    }
    const paths = Array.isArray(picked) ? picked.filter((p): p is string => typeof p === 'string') : typeof picked === 'string' ? [picked] : [];
    if (paths.length === 0) return;
    setAddFailed(!(await queue.add(paths)));
  };

  const start = async () => {
    setUploading(true);
    const before = queue.items;
    const clean = before.every((i) => i.status === 'pending' || i.status === 'completed');
    try {
      const uploaded = await queue.start({ autoExtract, stripFirstDirectory: autoExtract && strip });
      if (uploaded > 0) onUploaded();
      // Files chosen while the upload ran still wait: the dialog stays for them.
      const left = queue.items.some((i) => i.status === 'failed' || i.status === 'pending');
      if (clean && !queue.cancelWasRequested && !left) onClose();
    } finally {
      setUploading(false);
    }
  };

  const errorText = (item: UploadItem) => {
    if (item.status !== 'failed') return undefined;
    if (item.errorCode === 'tooLarge') return t('bridgeExplorer.upload.tooLarge', { limit: formatSize(payload.uploadMaxBytes ?? 0) });
    return uploadErrorText(item.error, {
      offline: t('bridgeExplorer.clientAgentOffline'),
      known: (code, arg) => t(`errors:${code}` as 'errors:unknown', { arg }),
      fallback: t('errors:unknown'),
    });
  };
  const statusText = (item: UploadItem) =>
    ({
      pending: t('bridgeExplorer.upload.pending'),
      uploading: t('bridgeExplorer.upload.uploading', { progress: item.progress }),
      processing: t('bridgeExplorer.upload.processing'),
      completed: t('bridgeExplorer.upload.completed'),
      cancelled: t('bridgeExplorer.upload.cancelled'),
      failed: t('bridgeExplorer.upload.failed'),
    })[item.status];

  const hasPending = items.some((i) => i.status === 'pending');
  const someFinished = items.some((i) => i.status !== 'pending' && i.status !== 'uploading' && i.status !== 'processing');
  const title = t('bridgeExplorer.upload.title', { path: targetName });
  useEscape(() => {
    if (!uploading) onClose();
  });

  return (
    <div className="bx-overlay">
      <div className="bx-dialog bx-upload" role="dialog" aria-modal="true" aria-label={title}>
        <h2>{title}</h2>
        <p className="bx-muted">{t('bridgeExplorer.upload.supportedArchives')}</p>
        <Button variant="outline" onClick={() => void choose()}>
          {t('bridgeExplorer.upload.choose')}
        </Button>
        {addFailed && (
          <p className="bx-error-text" role="alert">
            {t('bridgeExplorer.upload.addFailed')}
          </p>
        )}
        <ul className="bx-upload-list" aria-label={title}>
          {items.map((item) => {
            const error = errorText(item);
            return (
              <li key={item.uploadId} data-status={item.status}>
                <StatusIcon status={item.status} />
                <span className="bx-name">{item.name}</span>
                <span className={error ? 'bx-error-text' : 'bx-muted'}>{error ?? statusText(item)}</span>
                <span className="bx-muted">{formatSize(item.size)}</span>
                {(item.status === 'pending' || item.status === 'failed') && !uploading && (
                  <Button variant="ghost" size="xs" aria-label={t('bridgeExplorer.upload.remove', { name: item.name })} onClick={() => void queue.remove(item.uploadId)}>
                    ×
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
        <label className="bx-check">
          <input
            type="checkbox"
            checked={autoExtract}
            disabled={uploading}
            onChange={(e) => {
              setAutoExtract(e.target.checked);
              if (!e.target.checked) setStrip(false);
            }}
          />
          {t('bridgeExplorer.upload.autoExtract')}
        </label>
        <label className="bx-check">
          <input type="checkbox" checked={strip} disabled={uploading || !autoExtract} onChange={(e) => setStrip(e.target.checked)} />
          {t('bridgeExplorer.upload.stripFirstDirectory')}
        </label>
        <div className="bx-dialog-buttons">
          {uploading ? (
            <Button variant="outline" onClick={() => void queue.cancel()}>
              {t('bridgeExplorer.upload.cancelUpload')}
            </Button>
          ) : (
            <Button variant="outline" onClick={onClose}>
              {someFinished && !hasPending ? t('bridgeExplorer.closeWindow') : t('bridgeExplorer.upload.cancel')}
            </Button>
          )}
          <Button disabled={!hasPending || uploading} onClick={() => void start()}>
            {t('bridgeExplorer.upload.start')}
          </Button>
        </div>
      </div>
    </div>
  );
}

function StatusIcon({ status }: { status: UploadItem['status'] }) {
  if (status === 'completed') return <CheckCircle2 size={14} aria-hidden />;
  if (status === 'failed' || status === 'cancelled') return <XCircle size={14} aria-hidden />;
  if (status === 'uploading' || status === 'processing') return <Loader2 size={14} aria-hidden />;
  return <Circle size={14} aria-hidden />;
}
