// The explorer's upload queue: local files described by the back end (each under a selection id,
// never by its path), uploaded into one workspace folder one after another with progress from
// the back end's events, and stopped by a cancel that reaches the running upload. Selections the
// queue no longer needs are released.
import { logWarning } from '../../api/frontend-log';
import type { BackendEventPayloads, ExplorerLocalFileDescription } from '../../api/contract.generated';
import { callCommand, type CallCommand } from '../../api/matrix-api';
import {
  commandErrorText,
  hasOwnErrorText,
  errorLogText,
  hasBodyCode,
  matrixErrorMessage,
  normalizeCommandError,
} from '../../api/command-errors';
import { ReadOnlyError } from './file-access';

export const UploadProgressEvent = 'bridge-explorer-upload-progress';

export type UploadStatus = 'pending' | 'uploading' | 'processing' | 'completed' | 'cancelled' | 'failed';

/** A chosen local file as the back end describes it. */
export type LocalFileDescriptor = ExplorerLocalFileDescription;

export interface UploadItem extends LocalFileDescriptor {
  uploadId: string;
  status: UploadStatus;
  progress: number;
  /** Why the item failed: the back end's error code, or "tooLarge" before any upload. */
  errorCode?: string;
  /** The back end's refusal as it came, for its text. */
  error?: unknown;
}

export interface UploadTarget {
  provider: string;
  workspaceId: string;
  directoryPath: string;
  roomId?: string;
  sourceType?: string;
  sourceId?: string;
  tunnelId?: string;
  uploadMaxBytes?: number;
  /** A read-only workspace takes no upload: each item fails with "Workspace is read-only". */
  readOnly?: boolean;
}

/** How much of an upload has been sent, as the back end reports it to the uploading window. */
export type UploadProgress = BackendEventPayloads['bridge-explorer-upload-progress'];

/**
 * Why an upload failed, first match: the offline agent, the homeserver's message, the text of a
 * known error code, the error's own message, else the fallback.
 */
export function uploadErrorText(
  error: unknown,
  texts: { offline: string; known: (code: string, arg: string) => string; fallback: string },
): string {
  if (hasBodyCode(error, 'CLIENT_AGENT_OFFLINE')) return texts.offline;
  const message = matrixErrorMessage(error);
  if (message !== undefined) return message;
  const e = normalizeCommandError(error);
  if (e && hasOwnErrorText(e)) return texts.known(e.code, e.arg ?? '');
  return commandErrorText(error) ?? texts.fallback;
}

const newUploadId = () =>
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : `upload-${Date.now()}-${Math.random().toString(16).slice(2)}`;

export class UploadQueue {
  private list: UploadItem[] = [];
  private running = false;
  private cancelRequested = false;
  private current: string | undefined;

  constructor(
    private readonly target: UploadTarget,
    private readonly onChange: (items: readonly UploadItem[]) => void = () => {},
    private readonly invoke: CallCommand = callCommand,
  ) {}

  get items(): readonly UploadItem[] {
    return this.list;
  }
  /** Whether a cancel was asked for during the last run. */
  get cancelWasRequested(): boolean {
    return this.cancelRequested;
  }

  get uploading(): boolean {
    return this.running;
  }

  private update(uploadId: string, change: Partial<UploadItem>) {
    this.list = this.list.map((item) => (item.uploadId === uploadId ? { ...item, ...change } : item));
    this.onChange(this.list);
  }

  private release(selectionIds: string[]) {
    if (selectionIds.length === 0) return Promise.resolve();
    return this.invoke('bridge_explorer_release_local_files', { selectionIds }).catch(() => {});
  }

  /** Describes each path on its own; true when every one could be added. */
  async add(paths: readonly string[]): Promise<boolean> {
    const described = await Promise.all(
      paths.map((path) =>
        this.invoke('bridge_explorer_describe_local_files', { paths: [path] }).then(
          (items) => items[0],
          () => undefined,
        ),
      ),
    );
    const duplicates: string[] = [];
    for (const file of described) {
      if (!file) continue;
      if (this.list.some((item) => item.path === file.path)) {
        duplicates.push(file.selectionId);
        continue;
      }
      const limit = this.target.uploadMaxBytes;
      const tooLarge = limit !== undefined && limit > 0 && file.size > limit;
      this.list = [
        ...this.list,
        {
          ...file,
          uploadId: newUploadId(),
          status: tooLarge ? 'failed' : 'pending',
          progress: 0,
          ...(tooLarge ? { errorCode: 'tooLarge' } : {}),
        },
      ];
    }
    await this.release(duplicates);
    this.onChange(this.list);
    return described.every((file) => file !== undefined);
  }

  /** Removes a pending or failed item while nothing uploads. */
  async remove(uploadId: string): Promise<void> {
    const item = this.list.find((i) => i.uploadId === uploadId);
    if (!item || this.running || (item.status !== 'pending' && item.status !== 'failed')) return;
    await this.release([item.selectionId]);
    this.list = this.list.filter((i) => i.uploadId !== uploadId);
    this.onChange(this.list);
  }

  /** A progress event of the back end, for the item with its upload id. */
  progress(event: UploadProgress): void {
    if (!this.list.some((item) => item.uploadId === event.uploadId)) return;
    const done = event.total > 0 && event.uploaded >= event.total;
    const progress = event.total > 0 ? Math.min(100, Math.round((event.uploaded * 100) / event.total)) : 0;
    this.update(event.uploadId, { status: done ? 'processing' : 'uploading', progress });
  }

  /** Uploads the pending items one after another; how many were uploaded. */
  async start(options: { autoExtract: boolean; stripFirstDirectory: boolean }): Promise<number> {
    if (this.running) return 0;
    this.running = true;
    this.cancelRequested = false;
    let uploaded = 0;
    try {
      for (const item of this.list.filter((i) => i.status === 'pending')) {
        if (this.cancelRequested) break;
        this.current = item.uploadId;
        this.update(item.uploadId, { status: 'uploading', progress: 0 });
        const t = this.target;
        try {
          if (t.readOnly) throw new ReadOnlyError();
          await this.invoke('bridge_explorer_upload_file', {
            request: {
              uploadId: item.uploadId,
              provider: t.provider,
              workspaceId: t.workspaceId,
              directoryPath: t.directoryPath,
              selectionId: item.selectionId,
              autoExtract: options.autoExtract,
              stripFirstDirectory: options.autoExtract && options.stripFirstDirectory,
              ...(t.roomId ? { roomId: t.roomId } : {}),
              ...(t.sourceType ? { sourceType: t.sourceType } : {}),
              ...(t.sourceId ? { sourceId: t.sourceId } : {}),
              ...(t.tunnelId ? { tunnelId: t.tunnelId } : {}),
            },
          });
          uploaded += 1;
          this.update(item.uploadId, { status: 'completed', progress: 100 });
        } catch (error) {
          const e = normalizeCommandError(error);
          if (this.cancelRequested || e?.code === 'WorkspaceUploadCancelled') {
            this.update(item.uploadId, { status: 'cancelled' });
          } else {
            this.update(item.uploadId, {
              status: 'failed',
              errorCode: e?.code ?? 'Unknown',
              error,
            });
          }
        }
      }
    } finally {
      this.running = false;
      this.current = undefined;
    }
    return uploaded;
  }

  /** Asks the running upload to stop; the loop ends before the next item. */
  async cancel(): Promise<void> {
    if (!this.running) return;
    this.cancelRequested = true;
    const uploadId = this.current;
    if (!uploadId) return;
    await this.invoke('bridge_explorer_cancel_upload', { uploadId }).catch((error: unknown) =>
      logWarning(`cancelling upload ${uploadId} failed: ${errorLogText(error)}`),
    );
  }

  /** Releases every listed selection (the dialog went away). */
  async dispose(): Promise<void> {
    const ids = this.list.map((item) => item.selectionId);
    this.list = [];
    await this.release(ids);
  }
}
