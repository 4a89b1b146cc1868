// The explorer's data: the window's payload, listings of the workspace normalised and checked
// (a path the bridge sends is untrusted until it is a clean relative path inside the folder it
// was listed for), git status marks, the tab strip's state, sizes and the texts of failures.
import {
  hasBodyCode,
  hasErrorCode,
  matrixErrorBody,
  matrixErrorBodyCode,
  matrixErrorBodyMessage,
  matrixErrorMessage,
  matrixErrorStatus,
  matrixErrorText,
  type PlatformBodyCode,
  WorkspaceFileTransferTimedOut,
} from '../../api/command-errors';
import type {
  BridgeExplorerEntryDto,
  BridgeExplorerGitStatusDto,
  BridgeExplorerListingDto,
  BridgeExplorerMetadataDto,
  ExplorerTransferAnswer,
} from '../../api/contract.generated';
import { formatSize as formatBytes } from '../../shared/format-size';

export interface EnvironmentCandidate {
  id: string;
  name: string;
  online: boolean;
}

export interface ExplorerPayload {
  workspaceId: string;
  workspaceName: string;
  bridgeProvider: string;
  workspacePath?: string;
  roomId?: string;
  conversationId?: string;
  sourceType?: string;
  sourceId?: string;
  tunnelId?: string;
  source?: string;
  executionEnvironmentId?: string;
  environmentCandidates: EnvironmentCandidate[];
  readOnly: boolean;
  downloadEnabled: boolean;
  uploadMaxBytes?: number;
  browserUrl?: string;
  initialFilePath?: string;
  initialPathKind: EntryKind;
  initialLine: number | null;
  externalFilePath: boolean;
  externalFilePathFallback: boolean;
  accountId?: string;
}

export type EntryKind = 'file' | 'directory';

const text = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v : undefined);
const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

const kMaxLine = 4_294_967_295;

export function explorerPayload(raw: unknown): ExplorerPayload | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  const workspaceId = text(o.workspaceId);
  const workspaceName = text(o.workspaceName);
  const bridgeProvider = text(o.bridgeProvider);
  if (!workspaceId || !workspaceName || !bridgeProvider) return null;
  const line = o.initialLine;
  const limit = finite(o.uploadMaxBytes);
  const candidates = Array.isArray(o.environmentCandidates) ? o.environmentCandidates : [];
  return {
    workspaceId,
    workspaceName,
    bridgeProvider,
    workspacePath: text(o.workspacePath),
    roomId: text(o.roomId),
    conversationId: text(o.conversationId),
    sourceType: text(o.sourceType),
    sourceId: text(o.sourceId),
    tunnelId: text(o.tunnelId),
    source: text(o.source),
    executionEnvironmentId: text(o.executionEnvironmentId),
    environmentCandidates: candidates.flatMap((c: unknown) => {
      if (!c || typeof c !== 'object') return [];
      const r = c as Record<string, unknown>;
      const id = text(r.id);
      return id ? [{ id, name: text(r.name) ?? id, online: r.online === true }] : [];
    }),
    readOnly: o.readOnly === true,
    downloadEnabled: o.downloadEnabled !== false,
    uploadMaxBytes: limit !== null && limit > 0 ? limit : undefined,
    browserUrl: text(o.browserUrl),
    initialFilePath: typeof o.initialFilePath === 'string' ? o.initialFilePath : undefined,
    initialPathKind: o.initialPathKind === 'directory' ? 'directory' : 'file',
    initialLine:
      typeof line === 'number' && Number.isSafeInteger(line) && line >= 1 && line <= kMaxLine ? line : null,
    externalFilePath: o.externalFilePath === true,
    externalFilePathFallback: o.externalFilePathFallback === true,
    accountId: text(o.accountId),
  };
}

/** The context every call of the file access layer carries (only the fields that are set). */
export interface ExplorerContext {
  provider: string;
  workspaceId: string;
  roomId?: string;
  conversationId?: string;
  sourceType?: string;
  sourceId?: string;
  tunnelId?: string;
  source?: string;
  executionEnvironmentId?: string;
}

export function commonFields(p: ExplorerPayload): ExplorerContext {
  const fields: ExplorerContext = { provider: p.bridgeProvider, workspaceId: p.workspaceId };
  for (const key of ['roomId', 'conversationId', 'sourceType', 'sourceId', 'tunnelId', 'source', 'executionEnvironmentId'] as const) {
    const value = p[key];
    if (value !== undefined) fields[key] = value;
  }
  return fields;
}

// ---- Paths -------------------------------------------------------------------------------------

// Escapes of "/", "\" and "." that a server could decode into a separator or a climb.
const kEncodedSeparator = /%(2f|5c|2e)/i;
// Control characters never belong in a workspace path.
// eslint-disable-next-line no-control-regex
const kControl = /[\u0000-\u001f\u007f]/;

/**
 * The path as a clean relative path inside the workspace ("" for the root), or null when it is
 * absolute, climbs, carries a backslash, an encoded separator, a control character or an empty
 * or "." segment. Trailing slashes are dropped.
 */
export function workspacePath(path: unknown): string | null {
  if (typeof path !== 'string') return null;
  let p = path;
  while (p.endsWith('/')) p = p.slice(0, -1);
  if (p === '') return path === '' || path === '/' ? '' : null;
  if (p.startsWith('/') || p.includes('\\') || /^[A-Za-z]:/.test(p)) return null;
  if (kEncodedSeparator.test(p) || kControl.test(p)) return null;
  for (const segment of p.split('/')) {
    if (segment === '' || segment === '.' || segment === '..') return null;
  }
  return p;
}

/** One name of a folder: no separator, no climb, nothing a path check would refuse. */
export function isSegment(name: string): boolean {
  return name !== '' && !name.includes('/') && workspacePath(name) === name;
}

/** The folder a clean relative path is in ("" for the root's children). */
export function parentOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
}

export function lastSegment(path: string): string {
  let p = path;
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  const i = p.lastIndexOf('/');
  return i < 0 ? p : p.slice(i + 1);
}

/** A name joined to the folder it is in: the folder's leading and trailing slashes left out. */
export function childPath(folder: string, name: string): string {
  const parent = folder.replace(/^\/+|\/+$/g, '');
  return parent === '' ? name : `${parent}/${name}`;
}

/** The folders from the root down to `path`'s folder, each a clean relative path. */
export function ancestorsOf(path: string): string[] {
  const parts = path.split('/');
  const out: string[] = [];
  for (let i = 1; i < parts.length; i++) out.push(parts.slice(0, i).join('/'));
  return out;
}

// ---- Entries -----------------------------------------------------------------------------------

export interface Entry {
  name: string;
  path: string;
  kind: EntryKind;
  size: number | null;
  mimetype: string | null;
  createdAt: string | null;
  modifiedAt: string | null;
}

export interface Listing {
  workspacePath?: string;
  entries: Entry[];
}

// Far past any real folder; keeps a hostile answer from growing the page without bound.
export const kMaxListedEntries = 100_000;

/** An entry of an answer: its path, else its folder and name joined; none without either. */
function oneEntry(e: BridgeExplorerEntryDto, folder: string | null): Entry | null {
  const name = text(e.name);
  const path = text(e.path) ?? (name !== undefined ? childPath(folder ?? '', name) : undefined);
  if (path === undefined) return null;
  return {
    name: name ?? lastSegment(path),
    path,
    kind: e.kind,
    size: finite(e.size),
    mimetype: text(e.mimetype) ?? null,
    createdAt: text(e.createdAt) ?? null,
    modifiedAt: text(e.modifiedAt) ?? null,
  };
}

/**
 * The entries of a listing answer for `folder`, or of a search answer when `folder` is null
 * (named against the root).
 */
export function normalizeListing(answer: BridgeExplorerListingDto, folder: string | null): Listing {
  const entries: Entry[] = [];
  for (const e of answer.entries.slice(0, kMaxListedEntries)) {
    const entry = oneEntry(e, folder);
    if (entry) entries.push(entry);
  }
  return { workspacePath: text(answer.workspacePath), entries };
}

// ---- Git status --------------------------------------------------------------------------------

export type GitStatus = 'added' | 'modified' | 'deleted';

export interface GitStatusEntry {
  name: string;
  kind: EntryKind;
  status: GitStatus;
}

/** The status entries that name a child of the folder; a name that leaves it is dropped. */
export function normalizeGitStatus(answer: BridgeExplorerGitStatusDto): GitStatusEntry[] {
  return answer.entries.filter((e) => isSegment(e.name)).map(({ name, kind, status }) => ({ name, kind, status }));
}

export interface Row {
  entry: Entry;
  status?: GitStatus;
  /** Only known from git status: the file is gone. */
  deleted?: boolean;
  /** The summary of a directory's children, shown when it has no status of its own. */
}

/** Names in the locale's order. */
export const nameCollator = new Intl.Collator();

const sortName = (r: Row) => r.entry.name || r.entry.path;

/** Entries merged with the status of their names, deleted files added, sorted directories first, then by name. */
export function mergeRows(listing: readonly Entry[], status: readonly GitStatusEntry[], folder: string): Row[] {
  const byName = new Map(status.map((s) => [s.name, s]));
  const seen = new Set<string>();
  const rows: Row[] = listing.map((entry) => {
    seen.add(entry.name);
    const s = byName.get(entry.name);
    return s ? { entry, status: s.status } : { entry };
  });
  for (const s of status) {
    if (s.status !== 'deleted' || seen.has(s.name)) continue;
    const path = childPath(folder, s.name);
    rows.push({
      entry: { name: s.name, path, kind: s.kind, size: null, mimetype: null, createdAt: null, modifiedAt: null },
      status: 'deleted',
      deleted: true,
    });
  }
  const dirFirst = (r: Row) => (r.entry.kind === 'directory' ? 0 : 1);
  return rows.sort((a, b) => dirFirst(a) - dirFirst(b) || nameCollator.compare(sortName(a), sortName(b)));
}

/** A folder's mark from its children's: one kind gives that kind, a mix or any change "modified". */
export function summaryStatus(children: readonly GitStatusEntry[]): GitStatus | undefined {
  const kinds = new Set(children.map((c) => c.status));
  if (kinds.size === 0) return undefined;
  if (kinds.size > 1 || kinds.has('modified')) return 'modified';
  return [...kinds][0];
}

export const kStatusLetter: Record<GitStatus, string> = { added: 'A', modified: 'M', deleted: 'D' };

// ---- Tabs --------------------------------------------------------------------------------------

export interface Tab {
  path: string;
  kind: EntryKind;
  pinned: boolean;
}

export interface TabState {
  tabs: Tab[];
  activePath: string | null;
}

export const kMaxTabs = 30;

export function normalizeTabs(state: TabState): TabState {
  const tabs: Tab[] = [];
  let previewSeen = false;
  for (const tab of state.tabs) {
    if (tab.pinned) {
      tabs.push(tab);
    } else if (!previewSeen) {
      previewSeen = true;
      tabs.push(tab);
    } else if (tab.kind === 'file') {
      tabs.push({ ...tab, pinned: true });
    }
  }
  const active =
    state.activePath !== null && tabs.some((t) => t.path === state.activePath)
      ? state.activePath
      : (tabs.at(-1)?.path ?? null);
  return { tabs, activePath: active };
}

export function parseTabs(raw: string | null): TabState {
  const empty: TabState = { tabs: [], activePath: null };
  if (!raw) return empty;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return empty;
  }
  if (!value || typeof value !== 'object') return empty;
  const o = value as Record<string, unknown>;
  if (!Array.isArray(o.tabs)) return empty;
  const seen = new Set<string>();
  const tabs: Tab[] = [];
  for (const item of o.tabs) {
    if (!item || typeof item !== 'object') continue;
    const t = item as Record<string, unknown>;
    if (typeof t.path !== 'string' || (t.kind !== undefined && t.kind !== 'file' && t.kind !== 'directory')) continue;
    const kind: EntryKind = t.kind === 'directory' ? 'directory' : 'file';
    if ((t.path === '' && kind !== 'directory') || seen.has(t.path)) continue;
    seen.add(t.path);
    tabs.push({ path: t.path, kind, pinned: kind === 'file' && t.pinned === true });
    if (tabs.length === kMaxTabs) break;
  }
  return normalizeTabs({ tabs, activePath: typeof o.activePath === 'string' ? o.activePath : null });
}

export function openTab(state: TabState, path: string, kind: EntryKind): TabState {
  if (state.tabs.some((t) => t.path === path)) return { ...state, activePath: path };
  const preview = state.tabs.findIndex((t) => !t.pinned);
  const tab: Tab = { path, kind, pinned: false };
  const tabs = preview >= 0 ? state.tabs.map((t, i) => (i === preview ? tab : t)) : [...state.tabs, tab];
  return { tabs, activePath: path };
}

export function pinTab(state: TabState, path: string): TabState {
  return { ...state, tabs: state.tabs.map((t) => (t.path === path && t.kind === 'file' ? { ...t, pinned: true } : t)) };
}

export function closeTab(state: TabState, path: string): TabState {
  const index = state.tabs.findIndex((t) => t.path === path);
  if (index < 0) return state;
  const tabs = state.tabs.filter((t) => t.path !== path);
  if (state.activePath !== path) return { tabs, activePath: state.activePath };
  return { tabs, activePath: (tabs[index] ?? tabs[index - 1])?.path ?? null };
}

export function tabStorageKey(p: ExplorerPayload): string {
  const parts = [p.bridgeProvider, p.sourceType ?? '', p.sourceId ?? '', p.workspaceId];
  if (p.readOnly) {
    parts.push(p.accountId ?? '');
    parts.push(p.conversationId ? 'CONVERSATION' : (p.source ?? 'PRIMARY'));
    parts.push(p.conversationId ?? p.executionEnvironmentId ?? '');
  }
  return `bridgeExplorer:tabs:v1:${parts.map(encodeURIComponent).join(':')}`;
}

// ---- Sizes and kinds ---------------------------------------------------------------------------

/** "-" for unknown sizes, else the size as the composer writes it (512 B, 1.5 KB, 12 MB). */
export function formatSize(size: number | null | undefined): string {
  if (size === null || size === undefined || !Number.isFinite(size) || size < 0) return '-';
  return formatBytes(Math.round(size));
}

/**
 * A file's size in its metadata: below 1024 the bytes and " B", then KB and above 1024 KB MB,
 * each with one decimal below 10 and none from 10 upwards.
 */
export function metadataSize(size: number | null | undefined): string {
  if (size === null || size === undefined || !Number.isFinite(size) || size < 0) return '-';
  const bytes = Math.round(size);
  if (bytes < 1024) return `${bytes} B`;
  const kb = bytes / 1024;
  const [value, unit] = kb < 1024 ? [kb, 'KB'] : [kb / 1024, 'MB'];
  return `${value >= 10 ? Math.round(value) : value.toFixed(1)} ${unit}`;
}

/**
 * The kind of a linked workspace path, as its parent folder's listing names it; a file when the
 * listing holds no such name or cannot be read.
 */
export async function linkedKind(path: string, list: (folder: string) => Promise<Listing>): Promise<EntryKind> {
  try {
    const listing = await list(parentOf(path));
    const name = lastSegment(path);
    const entry = listing.entries.find((e) => e.name === name);
    return entry?.kind ?? 'file';
  } catch {
    return 'file';
  }
}

const extension = (path: string) => {
  const name = lastSegment(path).toLowerCase();
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? '' : name.slice(dot + 1);
};
const baseType = (mimetype: string | null | undefined) => (mimetype ?? '').split(';')[0].trim().toLowerCase();

const kImageExtensions = new Set(['avif', 'bmp', 'gif', 'ico', 'jpg', 'jpeg', 'png', 'svg', 'webp']);
const kMarkdownExtensions = new Set(['md', 'markdown', 'mdown', 'mkdn', 'mdx']);

export type FileView = 'image' | 'pdf' | 'spreadsheet' | 'docx' | 'text';

// Workbooks are shown as tables; separated text (CSV) stays text here, where it can be edited.
const kSheetExtensions = new Set(['xlsx', 'xlsm']);
const kSheetTypes = new Set([
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  'application/vnd.ms-excel.sheet.macroenabled.12',
]);
const kSheetTypeOf: Record<string, string> = {
  xlsm: 'application/vnd.ms-excel.sheet.macroEnabled.12',
};

export function fileView(path: string, mimetype: string | null | undefined): FileView {
  const ext = extension(path);
  const type = baseType(mimetype);
  if (type.startsWith('image/') || kImageExtensions.has(ext)) return 'image';
  if (type === 'application/pdf' || ext === 'pdf') return 'pdf';
  if (kSheetExtensions.has(ext) || kSheetTypes.has(type)) return 'spreadsheet';
  if (ext === 'docx' || type === 'application/vnd.openxmlformats-officedocument.wordprocessingml.document') return 'docx';
  return 'text';
}

/** The type a document's bytes are read as; a macro workbook keeps its own. */
export function documentType(view: 'pdf' | 'spreadsheet' | 'docx', path: string): string {
  if (view === 'pdf') return 'application/pdf';
  if (view === 'docx') return 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
  return kSheetTypeOf[extension(path)] ?? 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
}

/** The extension the desktop is asked for the document's application with. */
export const documentExtension = (view: 'pdf' | 'spreadsheet' | 'docx'): 'pdf' | 'xlsx' | 'docx' =>
  view === 'spreadsheet' ? 'xlsx' : view;

export const isMarkdown = (path: string) => kMarkdownExtensions.has(extension(path));
export const isHtml = (path: string) => ['htm', 'html'].includes(extension(path));

/**
 * The type of an image blob. SVG is only ever shown through an image element, where it runs no
 * scripts; every other image keeps a raster type whatever the answer claimed.
 */
export function imageType(path: string, mimetype: string | null | undefined): string {
  const type = baseType(mimetype);
  if (type.startsWith('image/')) return type;
  const ext = extension(path);
  if (ext === 'svg') return 'image/svg+xml';
  if (ext === 'jpg') return 'image/jpeg';
  if (ext === 'ico') return 'image/x-icon';
  return `image/${ext || 'png'}`;
}

// The shell hands raw binary over as an ArrayBuffer made in the bridge's own script world, which
// `instanceof` of this page's constructor does not see.
const isArrayBuffer = (v: unknown): v is ArrayBuffer => Object.prototype.toString.call(v) === '[object ArrayBuffer]';

/** The bytes of a download or preview answer: raw binary, or the byte values of {bytes}. */
export function answerBytes(answer: ExplorerTransferAnswer): Uint8Array | null {
  if (isArrayBuffer(answer)) return new Uint8Array(answer);
  const list = answer.bytes;
  const out = new Uint8Array(list.length);
  for (let i = 0; i < list.length; i++) {
    const b = list[i];
    if (!Number.isInteger(b) || b < 0 || b > 255) return null;
    out[i] = b;
  }
  return out;
}

// ---- Metadata ----------------------------------------------------------------------------------

export interface FileMetadata extends Entry {
  classification: string | null;
  canReadContent: boolean | null;
  canWriteContent: boolean | null;
  contentReadError: string | null;
  revision: string | null;
  symlinkTarget?: string;
  symlinkTargetType?: string;
  /** The link's target inside the workspace, when there is one. */
  symlinkTargetPath?: string;
  isBrokenSymlink?: boolean;
}

/** The metadata of `requested`: under the path the answer names, else the one asked for. */
export function normalizeMetadata(answer: BridgeExplorerMetadataDto, requested: string): FileMetadata {
  const path = text(answer.path) ?? requested;
  const targetPath = text(answer.symlinkTargetPath);
  const symlinkTarget = text(answer.symlinkTarget);
  const symlinkTargetType = text(answer.symlinkTargetType);
  return {
    name: text(answer.name) ?? lastSegment(path),
    path,
    kind: answer.kind,
    size: finite(answer.size),
    mimetype: text(answer.mimetype) ?? null,
    createdAt: text(answer.createdAt) ?? null,
    modifiedAt: text(answer.modifiedAt) ?? null,
    classification: answer.classification,
    canReadContent: answer.canReadContent,
    canWriteContent: answer.canWriteContent,
    contentReadError: text(answer.contentReadError) ?? null,
    revision: text(answer.revision) ?? null,
    ...(symlinkTarget ? { symlinkTarget } : {}),
    ...(symlinkTargetType ? { symlinkTargetType } : {}),
    ...(targetPath ? { symlinkTargetPath: targetPath } : {}),
    ...(answer.isBrokenSymlink !== undefined ? { isBrokenSymlink: answer.isBrokenSymlink } : {}),
  };
}

export const isSymlink = (m: FileMetadata) =>
  m.symlinkTarget !== undefined || m.symlinkTargetType !== undefined || m.isBrokenSymlink === true;

// ---- Failures ----------------------------------------------------------------------------------

export { isTooLarge, kDocumentMaxBytes } from '../../ui/documents/limits';

function isBadRequest(error: unknown): boolean {
  if (matrixErrorStatus(error) === 400) return true;
  const t = matrixErrorText(error) ?? '';
  return /\[400\]|\b400 bad request\b|\bstatus(?:\s+code)?\s*:?\s*400\b/i.test(t);
}

export function isOutsideWorkspace(error: unknown): boolean {
  const t = matrixErrorText(error) ?? '';
  if (/absolute path is outside the workspace/i.test(t)) return true;
  if (!isBadRequest(error)) return false;
  const body = matrixErrorBody(error);
  const inner = body?.error && typeof body.error === 'object' ? (body.error as Record<string, unknown>) : undefined;
  const sent = matrixErrorBodyCode(error) ?? (typeof inner?.code === 'string' ? inner.code : undefined);
  const is = (code: PlatformBodyCode) => sent === code;
  if (is('outside_workspace')) return true;
  const said = [matrixErrorBodyMessage(error), body?.message, inner?.message].filter((v): v is string => typeof v === 'string');
  return is('INVALID_PATH') && said.some((s) => s.includes('outside the workspace'));
}

const kEnvironmentTexts = ['Conversation environment is unavailable', 'Conversation execution environment unavailable'];

export function isEnvironmentUnavailable(error: unknown): boolean {
  if (hasBodyCode(error, 'conversation_environment_unavailable')) return true;
  const said = matrixErrorBodyMessage(error);
  return said !== undefined && kEnvironmentTexts.includes(said);
}

export interface FailureTexts {
  outside: string;
  environment: string;
  timeout: string;
  offline: string;
  initializing: string;
  initFailed: string;
}

function workspaceState(error: unknown): 'initializing' | 'failed' | undefined {
  const state = matrixErrorBody(error)?.state;
  return state === 'initializing' || state === 'failed' ? state : undefined;
}

/** The text of a failed file or metadata load. */
export function fileErrorText(error: unknown, t: FailureTexts, fallback: string): string {
  if (isOutsideWorkspace(error)) return t.outside;
  if (isEnvironmentUnavailable(error)) return t.environment;
  if (hasErrorCode(error, WorkspaceFileTransferTimedOut)) return t.timeout;
  if (hasBodyCode(error, 'CLIENT_AGENT_OFFLINE')) return t.offline;
  const state = workspaceState(error);
  if (state) return state === 'initializing' ? t.initializing : t.initFailed;
  return matrixErrorMessage(error) ?? fallback;
}

/** The text of a failed listing. */
export function listingErrorText(error: unknown, t: FailureTexts, fallback: string): string {
  if (hasBodyCode(error, 'CLIENT_AGENT_OFFLINE')) return t.offline;
  const state = workspaceState(error);
  if (state) return state === 'initializing' ? t.initializing : t.initFailed;
  return matrixErrorMessage(error) ?? fallback;
}

/** The text of a failed download, open-with or HTML preview. */
export function transferErrorText(error: unknown, t: FailureTexts, fallback: string): string {
  if (hasErrorCode(error, WorkspaceFileTransferTimedOut)) return t.timeout;
  if (hasBodyCode(error, 'CLIENT_AGENT_OFFLINE')) return t.offline;
  return matrixErrorMessage(error) ?? fallback;
}

// ---- Links of Markdown files -------------------------------------------------------------------

/** How a link's kind is found: by its form, from its parent folder's listing, or from its metadata. */
export type LinkKind = 'directory' | 'listing' | 'metadata';

/**
 * The workspace path a link of the file at `from` names, or null when it names no workspace path
 * (another scheme, an escape that does not decode, a climb above the root). In a file of an
 * absolute path an absolute target is taken as it stands, without its trailing slashes, and its
 * metadata tells its kind; otherwise "/" and a link ending in "/" name a directory and the parent
 * folder's listing tells the kind of the rest.
 */
export function resolveLink(from: string, href: string): { path: string; kind: LinkKind } | null {
  const bare = href.split('#')[0].split('?')[0];
  if (bare === '' || /^[A-Za-z][A-Za-z0-9+.-]*:/.test(bare) || bare.startsWith('//')) return null;
  const absoluteFrom = from.startsWith('/');
  if (absoluteFrom && bare.startsWith('/')) {
    let path: string;
    try {
      path = decodeURIComponent(bare);
    } catch {
      return null;
    }
    if (path.includes('\\') || kControl.test(path)) return null;
    while (path.length > 1 && path.endsWith('/')) path = path.slice(0, -1);
    return { path, kind: 'metadata' };
  }
  const stack = bare.startsWith('/') ? [] : parentOf(from).split('/').filter((segment) => segment !== '');
  for (const raw of bare.split('/')) {
    let segment: string;
    try {
      segment = decodeURIComponent(raw);
    } catch {
      return null;
    }
    if (segment.includes('/') || segment.includes('\\') || kControl.test(segment)) return null;
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (stack.length === 0) return null;
      stack.pop();
      continue;
    }
    stack.push(segment);
  }
  const joined = stack.join('/');
  const path = absoluteFrom ? `/${joined}` : joined;
  return { path, kind: bare.endsWith('/') || joined === '' ? 'directory' : 'listing' };
}

// ---- Syntax colouring --------------------------------------------------------------------------

/** The language the highlighter is asked for: the file's extension, or its name for a few. */
export function languageOf(path: string): string {
  const name = lastSegment(path).toLowerCase();
  if (name === 'dockerfile' || name === 'makefile' || name === 'cmakelists.txt') return name === 'cmakelists.txt' ? 'cmake' : name;
  return extension(path);
}

/**
 * The highlighter's HTML (escaped text in spans) cut into lines, each with the spans open at
 * its start opened again and those open at its end closed, so that every line stands alone.
 */
export function splitHighlighted(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  let current = '';
  let last = 0;
  for (const m of html.matchAll(/<span[^>]*>|<\/span>|\n/g)) {
    current += html.slice(last, m.index);
    last = m.index + m[0].length;
    if (m[0] === '\n') {
      lines.push(current + '</span>'.repeat(open.length));
      current = open.join('');
    } else if (m[0] === '</span>') {
      open.pop();
      current += m[0];
    } else {
      open.push(m[0]);
      current += m[0];
    }
  }
  lines.push(current + html.slice(last));
  return lines;
}
