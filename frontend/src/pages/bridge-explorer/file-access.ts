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
  workspacePath,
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

/** A path the page refuses before asking anything: it leaves the workspace. */
export class UnsafePathError extends Error {
  constructor(readonly path: string) {
    super('The path is outside the workspace');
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

  /** The path as it goes out: a clean relative path, or an absolute one for external files. */
  private checked(path: string): string {
    if (this.external) return path;
    const clean = workspacePath(path);
    if (clean === null) throw new UnsafePathError(path);
    return clean;
  }

  async list(path: string): Promise<Listing> {
    const folder = this.checked(path);
    const answer = await callCommand('bridge_explorer_list_files', { ...this.common, path: folder });
    return normalizeListing(answer, folder);
  }

  async search(keyword: string): Promise<Listing> {
    const answer = await callCommand('bridge_explorer_search_files', { ...this.common, keyword });
    return normalizeListing(answer, null);
  }

  async metadata(path: string): Promise<FileMetadata> {
    const p = this.checked(path);
    const command = this.external ? 'bridge_explorer_get_external_file_metadata' : 'bridge_explorer_get_metadata';
    const answer = await callCommand(command, { ...this.common, path: p });
    const metadata = normalizeMetadata(answer, p, this.external);
    if (!metadata) throw new UnsafePathError(p);
    return metadata;
  }

  /** Memoised by refresh token and path; a failure is forgotten so that the next call retries. */
  gitStatus(path: string, refreshToken: string): Promise<GitStatusEntry[]> {
    if (this.payload.readOnly) return Promise.resolve([]);
    if (refreshToken !== this.gitToken) {
      this.gitCache.clear();
      this.gitToken = refreshToken;
    }
    const p = this.checked(path);
    const cached = this.gitCache.get(p);
    if (cached) return cached;
    const call = callCommand('bridge_explorer_get_git_status', { ...this.common, path: p, refreshToken }).then(normalizeGitStatus);
    this.gitCache.set(p, call);
    call.catch(() => {
      if (this.gitCache.get(p) === call) this.gitCache.delete(p);
    });
    return call;
  }

  async content(path: string): Promise<string> {
    const p = this.checked(path);
    const command = this.external ? 'bridge_explorer_get_external_file_content' : 'bridge_explorer_get_content';
    return callCommand(command, { ...this.common, path: p });
  }

  async previewBinary(path: string, maxBytes: number, type: string): Promise<Blob> {
    const p = this.checked(path);
    const command = this.external
      ? 'bridge_explorer_download_external_file'
      : this.payload.readOnly
        ? 'bridge_explorer_preview_file'
        : 'bridge_explorer_download_file';
    const answer = await callCommand(command, { ...this.common, path: p, binary: true, maxBytes });
    const bytes = answerBytes(answer);
    if (!bytes) throw new Error('The file could not be read');
    return new Blob([bytes as BlobPart], { type });
  }

  async writeContent(path: string, content: string, expectedRevision: string): Promise<WriteResult> {
    if (this.payload.readOnly) throw new ReadOnlyError();
    const p = this.checked(path);
    const answer = await callCommand('bridge_explorer_write_content', { ...this.common, path: p, content, expectedRevision });
    return { revision: answer.revision, size: answer.size, modifiedAt: answer.modifiedAt };
  }

  /** Saves the file into the Downloads folder (or a temporary copy); the path written. */
  async save(path: string, options: { temporary?: boolean; reveal?: boolean } = {}): Promise<string> {
    const p = this.checked(path);
    return callCommand('bridge_explorer_save_file', {
      ...this.common,
      path: p,
      reveal: options.reveal ?? false,
      ...(options.temporary ? { temporary: true } : {}),
    });
  }

  async openHtmlPreview(path: string, title: string, notice: string): Promise<void> {
    const p = this.checked(path);
    const { provider, ...context } = this.common;
    await callCommand('bridge_explorer_open_html_preview', {
      request: { ...context, bridgeProvider: provider, path: p, title, notice },
    });
  }
}
