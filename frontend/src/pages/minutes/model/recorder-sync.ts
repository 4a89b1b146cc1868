// The recorder pen sync's records as the window uses them (each command's answer taken through its
// generated result type; the progress events read defensively), and the rules of the sync dialog
// that do not depend on React: texts of phases, errors and statuses, sizes and durations.
import type {
  PendingRecorderSyncBatch,
  RecorderListedPen,
  RecorderSyncBatchSnapshot,
  RecorderSyncConfirmResult,
  RecorderSyncErrorCode,
  RecorderSyncUploadResult,
  RecordingPenDevice,
} from '../../../api/contract.generated';
import type { FailureCode } from './errors';
import { isObject, num, text } from './types';

export interface ScannedPen {
  deviceId: string;
  name: string;
  rssi: number | null;
}

export interface PenFile {
  path: string;
  name: string;
  sizeBytes: number;
  durationMs: number;
  imported: boolean;
}

export interface PenListing {
  deviceId: string;
  deviceName: string | null;
  serialNumber: string | null;
  files: PenFile[];
}

export interface DownloadedFile {
  id: string;
  devicePath: string;
  displayName: string;
  status: string;
  durationMs: number;
  errorCode: string | null;
}

export interface DownloadReport {
  batchId: string;
  status: string;
  networkRestorePending: boolean;
  files: DownloadedFile[];
}

export interface UploadedFile {
  fileId: string;
  displayName: string;
  status: string;
  errorCode: string | null;
}

export interface UploadReport {
  status: string;
  files: UploadedFile[];
}

export interface Confirmation {
  meetings: unknown[];
}

export interface PendingBatch {
  batchId: string;
  deviceId: string;
  deviceSn: string | null;
  networkRestorePending: boolean;
  errorCode: string | null;
  resumableUploads: number;
}

export interface SyncPhase {
  phase: string;
  hotspotSsid: string | null;
  attempt: number | null;
  attempts: number | null;
  detail: string | null;
}

export interface DownloadProgress {
  devicePath: string;
  downloadedBytes: number;
  totalBytes: number;
}

export interface UploadProgress {
  fileId: string;
  phase: string;
  uploadedBytes: number;
  totalBytes: number;
}

const count = (v: unknown) => Math.max(0, num(v) ?? 0);

export const pensOf = (pens: readonly RecordingPenDevice[]): ScannedPen[] =>
  pens.filter((p) => p.deviceId).map((p) => ({ deviceId: p.deviceId, name: p.name ?? '', rssi: p.rssi ?? null }));

export function listingOf(pen: RecorderListedPen, requested: string): PenListing {
  return {
    deviceId: pen.deviceId || requested,
    deviceName: pen.deviceName ?? null,
    serialNumber: pen.serialNumber ?? null,
    files: (pen.files ?? [])
      .filter((f) => f.path)
      .map((f) => ({ path: f.path, name: f.name || f.path, sizeBytes: count(f.sizeBytes), durationMs: count(f.durationMs), imported: f.imported === true })),
  };
}

export function downloadReportOf(batch: RecorderSyncBatchSnapshot): DownloadReport {
  return {
    batchId: batch.batchId,
    status: batch.status ?? '',
    networkRestorePending: batch.networkRestorePending === true,
    files: (batch.files ?? []).map((f) => ({
      id: f.id,
      devicePath: f.devicePath ?? '',
      displayName: f.displayName || f.id,
      status: f.status ?? '',
      durationMs: count(f.durationMs),
      errorCode: f.errorCode ?? null,
    })),
  };
}

export function uploadReportOf(result: RecorderSyncUploadResult): UploadReport {
  return {
    status: result.status ?? '',
    files: (result.files ?? []).map((f) => ({ fileId: f.fileId, displayName: f.displayName || f.fileId, status: f.status ?? '', errorCode: f.errorCode ?? null })),
  };
}

export const confirmationOf = (result: RecorderSyncConfirmResult): Confirmation => ({ meetings: [...(result.meetings ?? [])] });

export const pendingOf = (batches: readonly PendingRecorderSyncBatch[]): PendingBatch[] =>
  batches.map((b) => ({
    batchId: b.batchId,
    deviceId: b.deviceId ?? '',
    deviceSn: b.deviceSn ?? null,
    networkRestorePending: b.networkRestorePending === true,
    errorCode: b.errorCode ?? null,
    resumableUploads: count(b.resumableUploads),
  }));

export function readPhase(raw: unknown): SyncPhase | null {
  if (!isObject(raw)) return null;
  const phase = text(raw.phase);
  if (!phase) return null;
  return { phase, hotspotSsid: text(raw.hotspotSsid), attempt: num(raw.attempt), attempts: num(raw.attempts), detail: text(raw.detail) };
}

export function readDownloadProgress(raw: unknown): DownloadProgress | null {
  if (!isObject(raw)) return null;
  const devicePath = text(raw.devicePath);
  return devicePath ? { devicePath, downloadedBytes: count(raw.downloadedBytes), totalBytes: count(raw.totalBytes) } : null;
}

export function readUploadProgress(raw: unknown): UploadProgress | null {
  if (!isObject(raw)) return null;
  const fileId = text(raw.fileId);
  return fileId ? { fileId, phase: text(raw.phase) ?? '', uploadedBytes: count(raw.uploadedBytes), totalBytes: count(raw.totalBytes) } : null;
}

/** A pen file's duration as "m:ss": rounded seconds, the minutes not wrapped into hours. */
export function penDuration(ms: number): string {
  const seconds = Math.round(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** A size from 1 MiB in MB with one decimal, from 1 KiB in whole KB, else in B. */
export function penSize(bytes: number): string {
  if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} B`;
}

/** A share as a whole percentage, capped at 100; null without a total. */
export const percentOf = (done: number, total: number): number | null =>
  total > 0 ? Math.min(100, Math.round((done / total) * 100)) : null;

const kPhaseKeys: Record<string, string> = {
  connecting_pen: 'syncPhase.connectingPen',
  listing_files: 'syncPhase.listingFiles',
  opening_hotspot: 'syncPhase.openingHotspot',
  switching_wifi: 'syncPhase.switchingWifi',
  waiting_hotspot: 'syncPhase.waitingHotspot',
  manual_wifi_required: 'syncPhase.manualWifiRequired',
  transferring: 'syncPhase.transferring',
  converting: 'syncPhase.converting',
  restoring_network: 'syncPhase.restoringNetwork',
};

/** The text key (under `minutesWindow.recorderSync.`) and values of a sync phase. */
export function phaseText(phase: SyncPhase | null): { key: string; values: Record<string, string | number> } {
  return {
    key: (phase && kPhaseKeys[phase.phase]) ?? 'connectingHotspot',
    values: { ssid: phase?.hotspotSsid ?? '', attempt: phase?.attempt ?? 1, attempts: phase?.attempts ?? 1 },
  };
}

const kErrorKeys: Partial<Record<RecorderSyncErrorCode, SyncErrorKey>> = {
  RECORDER_NOT_CONNECTED: 'notConnected',
  RECORDER_RECORDING: 'recording',
  RECORDER_LIST_FAILED: 'listFailed',
  RECORDER_HOTSPOT_FAILED: 'hotspotFailed',
  WIFI_ASSOCIATE_FAILED: 'wifiAssociateFailed',
  WIFI_RESTORE_FAILED: 'wifiRestoreFailed',
  TCP_CONNECT_FAILED: 'tcpConnectFailed',
  TCP_TRANSFER_FAILED: 'tcpTransferFailed',
  TCP_TRANSFER_TIMEOUT: 'tcpTimeout',
  TCP_SIZE_MISMATCH: 'sizeMismatch',
  OPUS_DECODE_FAILED: 'decodeFailed',
  DISK_INSUFFICIENT: 'diskInsufficient',
  LOCAL_STORAGE_FAILED: 'storageFailed',
  NATIVE_UPLOAD_FAILED: 'uploadFailed',
  NATIVE_ANALYSIS_FAILED: 'analysisFailed',
  NATIVE_CONFIRM_FAILED: 'confirmFailed',
  NATIVE_SESSION_MISMATCH: 'sessionMismatch',
  SYNC_CANCELLED: 'cancelled',
};

export type SyncErrorKey =
  | 'notConnected' | 'recording' | 'listFailed' | 'hotspotFailed' | 'wifiAssociateFailed' | 'wifiRestoreFailed'
  | 'tcpConnectFailed' | 'tcpTransferFailed' | 'tcpTimeout' | 'sizeMismatch' | 'decodeFailed' | 'diskInsufficient'
  | 'storageFailed' | 'uploadFailed' | 'analysisFailed' | 'confirmFailed' | 'sessionMismatch' | 'cancelled';

/** The error key (under `minutesWindow.recorderSync.error.`) of a pen error code, if it has one. */
export const syncErrorKey = (code: string | null): SyncErrorKey | null =>
  code && Object.hasOwn(kErrorKeys, code) ? (kErrorKeys[code as RecorderSyncErrorCode] ?? null) : null;

/**
 * What the dialog shows for a failure: the back end's message for a native failure that has one,
 * the text of a known code, else the message, else the fallback's text; with the raw message.
 */
export function syncErrorShown(
  failure: { code: FailureCode; message: string | null },
  fallback: SyncErrorKey,
): { key: SyncErrorKey | null; message: string | null; raw: string | null } {
  if (failure.code === 'MINUTES_NATIVE_FAILURE' && failure.message) return { key: null, message: failure.message, raw: failure.message };
  const key = syncErrorKey(failure.code);
  if (key) return { key, message: null, raw: failure.message };
  if (failure.message) return { key: null, message: failure.message, raw: failure.message };
  return { key: fallback, message: null, raw: null };
}

/** The text of an uploaded file's state: its error, else its status (key or raw). */
export function uploadStatusText(file: UploadedFile): { key: string | null; raw: string } {
  if (file.errorCode) {
    const key = syncErrorKey(file.errorCode);
    return { key: key ? `error.${key}` : null, raw: file.errorCode };
  }
  if (file.status === 'failed') return { key: 'error.analysisFailed', raw: file.status };
  if (['uploading', 'analyzing', 'ready', 'confirmed'].includes(file.status)) return { key: `uploadStatus.${file.status}`, raw: file.status };
  return { key: null, raw: file.status };
}

/** Why a batch is unfinished, as a key under `minutesWindow.recorderSync.pending.`. */
export function pendingReason(batch: PendingBatch): 'networkRestore' | 'interrupted' | 'uploadPending' | 'unfinished' {
  if (batch.networkRestorePending) return 'networkRestore';
  if (batch.errorCode === 'SYNC_INTERRUPTED') return 'interrupted';
  if (batch.resumableUploads > 0) return 'uploadPending';
  return 'unfinished';
}

const settled = (f: UploadedFile) => f.status === 'confirmed' || f.status === 'ready';

/**
 * Whether the result view offers the upload button, and its label key and count: with an upload
 * report while a file is still neither confirmed nor ready, else while a download is ready to upload.
 */
export function uploadAction(
  hasBatch: boolean,
  report: DownloadReport | null,
  upload: UploadReport | null,
): { key: 'retryUpload' | 'checkProgress' | 'startTranscription'; count: number } | null {
  if (!hasBatch || report?.networkRestorePending) return null;
  if (upload) {
    if (upload.files.every(settled)) return null;
    const failed = upload.files.filter((f) => f.status === 'failed').length;
    if (failed > 0) return { key: 'retryUpload', count: failed };
    if (upload.files.some((f) => f.status === 'analyzing' || f.status === 'uploading')) return { key: 'checkProgress', count: 0 };
    return { key: 'startTranscription', count: 0 };
  }
  if (!report?.files.some((f) => f.status === 'ready_to_upload')) return null;
  return { key: 'startTranscription', count: 0 };
}

/** Whether an uploaded file may still be removed from the batch. */
export const removableUpload = (f: UploadedFile) => !settled(f);
