// The explorer's one way to the workspace: every call carries the payload's provider, workspace
// and context, and every answer comes back normalised and checked (see explorer-model.ts).
import { callCommand } from '../../api/matrix-api';
import {
  answerBytes,
  commonFields,
  type ExplorerContext,
  normalizeGitStatus,
  normalizeListing,
  normalizeMetadata,
  type ExplorerPayload,
  type FileMetadata,
  type GitStatusEntry,
  type Listing,
} from './explorer-model';

export class ReadOnlyError extends Error {
  constructor() {
    super('Workspace is read-only');
  }
}

export interface WriteResult {
  revision: string | null;
  size: number | null;
  modifiedAt: string | null;
}

export class FileAccess {
  private gitCache = new Map<string, Promise<GitStatusEntry[]>>();
  private gitToken: string | undefined;
  readonly common: ExplorerContext;

  constructor(readonly payload: ExplorerPayload) {
    this.common = commonFields(payload);
  }

  get external() {
    return this.payload.externalFilePath;
  }

  async list(path: string): Promise<Listing> {
    const answer = await callCommand('bridge_explorer_list_files', { ...this.common, path });
    return normalizeListing(answer, path);
  }

  async search(keyword: string): Promise<Listing> {
    const answer = await callCommand('bridge_explorer_search_files', { ...this.common, keyword });
    return normalizeListing(answer, null);
  }

  async metadata(path: string): Promise<FileMetadata> {
    const command = this.external ? 'bridge_explorer_get_external_file_metadata' : 'bridge_explorer_get_metadata';
    const answer = await callCommand(command, { ...this.common, path });
    return normalizeMetadata(answer, path);
  }

  /** Memoised by refresh token and path; a failure is forgotten so that the next call retries. */
  gitStatus(path: string, refreshToken: string): Promise<GitStatusEntry[]> {
    if (this.payload.readOnly) return Promise.resolve([]);
    if (refreshToken !== this.gitToken) {
      this.gitCache.clear();
      this.gitToken = refreshToken;
    }
    const cached = this.gitCache.get(path);
    if (cached) return cached;
    const call = callCommand('bridge_explorer_get_git_status', { ...this.common, path, refreshToken }).then(normalizeGitStatus);
    this.gitCache.set(path, call);
    call.catch(() => {
      if (this.gitCache.get(path) === call) this.gitCache.delete(path);
    });
    return call;
  }

  async content(path: string): Promise<string> {
    const command = this.external ? 'bridge_explorer_get_external_file_content' : 'bridge_explorer_get_content';
    return callCommand(command, { ...this.common, path });
  }

  async previewBinary(path: string, maxBytes: number, type: string): Promise<Blob> {
    const command = this.external
      ? 'bridge_explorer_download_external_file'
      : this.payload.readOnly
        ? 'bridge_explorer_preview_file'
        : 'bridge_explorer_download_file';
    const answer = await callCommand(command, { ...this.common, path, binary: true, maxBytes });
    const bytes = answerBytes(answer);
    if (!bytes) throw new Error('The file could not be read');
    return new Blob([bytes as BlobPart], { type });
  }

  async writeContent(path: string, content: string, expectedRevision: string): Promise<WriteResult> {
    if (this.payload.readOnly) throw new ReadOnlyError();
    const answer = await callCommand('bridge_explorer_write_content', { ...this.common, path, content, expectedRevision });
    return { revision: answer.revision, size: answer.size, modifiedAt: answer.modifiedAt };
  }

  /** Saves the file into the Downloads folder (or a temporary copy); the path written. */
  async save(path: string, options: { temporary?: boolean; reveal?: boolean } = {}): Promise<string> {
    return callCommand('bridge_explorer_save_file', {
      ...this.common,
      path,
      reveal: options.reveal ?? false,
      ...(options.temporary ? { temporary: true } : {}),
    });
  }

  async openHtmlPreview(path: string, title: string, notice: string): Promise<void> {
    const { provider, ...context } = this.common;
    await callCommand('bridge_explorer_open_html_preview', {
      request: { ...context, bridgeProvider: provider, path, title, notice },
    });
  }
}
