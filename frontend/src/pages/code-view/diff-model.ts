// The code view's data: the window payload (a set of changed files), each file's kind, its patch
// parsed into hunks of rows, and the file tree beside the list.

import { kUnknownFile } from '../../shared/agent-values';

export { kUnknownFile };

export type FileKind = 'added' | 'deleted' | 'modified';

export interface DiffFile {
  path: string;
  status: string;
  added: number;
  deleted: number;
  patch: string | null;
}

export interface BridgeWorkspace {
  id: string;
  name: string;
  bridgeProvider: string;
}

export interface CodeViewPayload {
  title: string;
  files: DiffFile[];
  totalFiles: number;
  added: number;
  deleted: number;
  rawDiff: string | null;
  bridgeWorkspace: BridgeWorkspace | null;
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const count = (v: unknown): number =>
  typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.min(Math.floor(v), Number.MAX_SAFE_INTEGER) : 0;

function diffFile(raw: unknown): DiffFile | null {
  if (!isObject(raw)) return null;
  const path = text(raw.path)?.trim();
  return {
    path: path ? path : kUnknownFile,
    status: text(raw.status) ?? '',
    added: count(raw.added),
    deleted: count(raw.deleted),
    patch: text(raw.patch),
  };
}

function bridgeWorkspace(raw: unknown): BridgeWorkspace | null {
  if (!isObject(raw)) return null;
  const id = text(raw.id)?.trim();
  if (!id) return null;
  return { id, name: text(raw.name) ?? '', bridgeProvider: text(raw.bridgeProvider)?.trim() ?? '' };
}

/** The window's payload, or null for anything that is not an object. */
export function codeViewPayload(raw: unknown): CodeViewPayload | null {
  if (!isObject(raw)) return null;
  const diff = isObject(raw.diff) ? raw.diff : {};
  const files = (Array.isArray(diff.files) ? diff.files : []).map(diffFile).filter((f) => f !== null);
  return {
    title: text(raw.title) ?? '',
    files,
    totalFiles: count(diff.totalFiles),
    added: count(diff.added),
    deleted: count(diff.deleted),
    rawDiff: text(diff.rawDiff),
    bridgeWorkspace: bridgeWorkspace(raw.bridgeWorkspace),
  };
}

export function fileKind(file: Pick<DiffFile, 'status' | 'added' | 'deleted'>): FileKind {
  const status = file.status.toLowerCase();
  if (status === 'added' || status === 'new' || status === 'created') return 'added';
  if (status === 'deleted' || status === 'removed') return 'deleted';
  if (file.deleted === 0 && file.added > 0) return 'added';
  if (file.added === 0 && file.deleted > 0) return 'deleted';
  return 'modified';
}

export type RowType = 'add' | 'delete' | 'context';

export interface CodeRow {
  type: RowType;
  oldLine: number | null;
  newLine: number | null;
  code: string;
}

export interface Hunk {
  /** The header line, or null for the rows before the first header. */
  header: string | null;
  rows: CodeRow[];
}

export interface ParsedPatch {
  hunks: Hunk[];
  /** At least one hunk header gave line numbers. */
  lineNumbers: boolean;
}

const kNumberedHunk = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;
const kMetadata = [
  'diff --git ', 'index ', '--- ', '+++ ', 'new file mode ', 'deleted file mode ', 'old mode ',
  'new mode ', 'similarity index ', 'dissimilarity index ', 'rename from ', 'rename to ',
  'copy from ', 'copy to ', '\\ No newline at end of file',
];

const lineNumber = (digits: string) => Math.min(Number(digits), Number.MAX_SAFE_INTEGER);

/** The patch text a file shows: its own, else the whole diff's, else nothing. */
export function filePatchText(file: DiffFile, rawDiff: string | null): string {
  return file.patch ?? rawDiff ?? '';
}

export function parsePatch(patch: string): ParsedPatch {
  const lines = patch.split(/\r?\n/);
  // A closing line break ends the last line; it does not start another one.
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  const hunks: Hunk[] = [];
  let current: Hunk | null = null;
  let numbered = false;
  let lineNumbers = false;
  let oldLine = 0;
  let newLine = 0;
  const push = (row: CodeRow) => {
    if (!current) {
      current = { header: null, rows: [] };
      hunks.push(current);
    }
    current.rows.push(row);
  };
  for (const line of lines) {
    const header = kNumberedHunk.exec(line);
    if (header) {
      current = { header: line, rows: [] };
      hunks.push(current);
      numbered = true;
      lineNumbers = true;
      oldLine = lineNumber(header[1]);
      newLine = lineNumber(header[2]);
      continue;
    }
    if (line.startsWith('@@')) {
      current = { header: line, rows: [] };
      hunks.push(current);
      numbered = false;
      continue;
    }
    if (kMetadata.some((prefix) => line.startsWith(prefix))) continue;
    if (line.startsWith('+')) {
      push({ type: 'add', oldLine: null, newLine: numbered ? newLine++ : null, code: line.slice(1) });
    } else if (line.startsWith('-')) {
      push({ type: 'delete', oldLine: numbered ? oldLine++ : null, newLine: null, code: line.slice(1) });
    } else {
      push({
        type: 'context',
        oldLine: numbered ? oldLine++ : null,
        newLine: numbered ? newLine++ : null,
        code: line.startsWith(' ') ? line.slice(1) : line,
      });
    }
  }
  return { hunks, lineNumbers };
}

export type TreeRow =
  | { kind: 'directory'; key: string; label: string; depth: number }
  | { kind: 'file'; key: string; label: string; depth: number; fileIndex: number };

interface Directory {
  name: string;
  directories: Map<string, Directory>;
  files: { name: string; fileIndex: number }[];
}

const directory = (name: string): Directory => ({ name, directories: new Map(), files: [] });

function pathSegments(path: string): string[] {
  const segments = path.split('/').filter((s) => s !== '');
  if (path.startsWith('/') && segments.length > 0) segments[0] = `/${segments[0]}`;
  return segments;
}

/** The rows of the file tree: directories as labels, files as entries, in locale order. */
export function fileTreeRows(files: readonly Pick<DiffFile, 'path'>[]): TreeRow[] {
  const root = directory('');
  files.forEach((file, fileIndex) => {
    const segments = pathSegments(file.path);
    const name = segments.pop() ?? file.path;
    let at = root;
    for (const segment of segments) {
      let next = at.directories.get(segment);
      if (!next) {
        next = directory(segment);
        at.directories.set(segment, next);
      }
      at = next;
    }
    at.files.push({ name, fileIndex });
  });
  const rows: TreeRow[] = [];
  const walk = (dir: Directory, depth: number, prefix: string) => {
    type Child = { name: string; dir?: Directory; fileIndex?: number };
    const children: Child[] = [
      ...[...dir.directories.values()].map((d) => ({ name: d.name, dir: d })),
      ...dir.files.map((f) => ({ name: f.name, fileIndex: f.fileIndex })),
    ].sort((a, b) => a.name.localeCompare(b.name));
    for (const child of children) {
      if (child.dir) {
        let merged = child.dir;
        let label = merged.name;
        while (merged.files.length === 0 && merged.directories.size === 1) {
          merged = merged.directories.values().next().value as Directory;
          label = `${label}/${merged.name}`;
        }
        const key = `${prefix}/${label}`;
        rows.push({ kind: 'directory', key: `d:${key}`, label, depth });
        walk(merged, depth + 1, key);
      } else {
        rows.push({ kind: 'file', key: `f:${child.fileIndex}`, label: child.name, depth, fileIndex: child.fileIndex! });
      }
    }
  };
  walk(root, 0, '');
  return rows;
}
