// Searching a platform workspace's files: the box applies its text a moment after the last
// keystroke, only the latest answer counts, and the first results show as a small tree of their
// own, every folder open at first. A server without search is noticed once and the box goes away.
import { ChevronDown, ChevronRight, File, Folder, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixErrorBodyMessage, matrixErrorMessage, matrixErrorStatus } from '../../api/command-errors';
import { Spinner } from '../../ui/spinner';
import { lastSegment, nameCollator, parentOf, type Entry, type EntryKind } from './explorer-model';
import type { FileAccess } from './file-access';

export const kSearchDelayMs = 300;
export const kMaxSearchResults = 300;

export function searchUnsupported(error: unknown): boolean {
  const status = matrixErrorStatus(error);
  if (status === 404) return true;
  const said = matrixErrorBodyMessage(error);
  return status === 400 && (said === 'Invalid workspace file request' || said === 'workspace_files_not_configured');
}

interface ResultRow {
  path: string;
  name: string;
  kind: EntryKind;
  depth: number;
}

/** The results as a tree: every folder on the way is there, folders first, then by name. */
export function resultTree(entries: readonly Entry[]): ResultRow[] {
  const kinds = new Map<string, EntryKind>();
  for (const e of entries) {
    kinds.set(e.path, kinds.get(e.path) === 'directory' ? 'directory' : e.kind);
    for (let p = parentOf(e.path); p !== ''; p = parentOf(p)) kinds.set(p, 'directory');
  }
  const children = new Map<string, string[]>();
  for (const path of kinds.keys()) {
    const parent = parentOf(path);
    children.set(parent, [...(children.get(parent) ?? []), path]);
  }
  const rows: ResultRow[] = [];
  const walk = (folder: string, depth: number) => {
    const list = (children.get(folder) ?? []).sort((a, b) => {
      const d = (kinds.get(a) === 'directory' ? 0 : 1) - (kinds.get(b) === 'directory' ? 0 : 1);
      return d || nameCollator.compare(lastSegment(a), lastSegment(b));
    });
    for (const path of list) {
      const kind = kinds.get(path) ?? 'file';
      rows.push({ path, name: lastSegment(path), kind, depth });
      if (kind === 'directory') walk(path, depth + 1);
    }
  };
  walk('', 0);
  return rows;
}

const kNoPaths: ReadonlySet<string> = new Set();

/** The rows left when the closed folders hide what lies below them. */
function shownRows(rows: readonly ResultRow[], closed: ReadonlySet<string>): ResultRow[] {
  if (closed.size === 0) return [...rows];
  const out: ResultRow[] = [];
  let hiddenBelow: number | null = null;
  for (const row of rows) {
    if (hiddenBelow !== null && row.depth > hiddenBelow) continue;
    hiddenBelow = row.kind === 'directory' && closed.has(row.path) ? row.depth : null;
    out.push(row);
  }
  return out;
}

interface Request {
  keyword: string;
}
type Found = { request: Request; entries?: Entry[]; total?: number; error?: unknown };

export function FileSearch({
  access,
  refreshToken,
  selectedPath,
  onSelect,
  onActive,
}: {
  access: FileAccess;
  refreshToken: string;
  selectedPath: string | null;
  onSelect: (path: string, kind: EntryKind) => void;
  /** Whether a search text is set (the normal tree is hidden meanwhile). */
  onActive: (active: boolean) => void;
}) {
  const { t } = useTranslation('room');
  const [text, setText] = useState('');
  const [applied, setApplied] = useState('');
  const [retries, setRetries] = useState(0);
  const [found, setFound] = useState<Found | null>(null);
  const [unsupported, setUnsupported] = useState<'notice' | 'dismissed' | null>(null);
  // The result folders the user closed; every folder of new results starts open.
  const [collapsed, setCollapsed] = useState<{ of: Found | null; paths: ReadonlySet<string> }>({ of: null, paths: new Set() });

  useEffect(() => {
    const timer = setTimeout(() => setApplied(text.trim()), kSearchDelayMs);
    return () => clearTimeout(timer);
  }, [text]);
  useEffect(() => onActive(applied !== ''), [applied, onActive]);

  // One request a search: a new text, a retry or a refresh starts another; only the latest counts.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const request = useMemo<Request>(() => ({ keyword: applied }), [applied, retries, refreshToken, access]);
  useEffect(() => {
    if (request.keyword === '') return;
    let latest = true;
    access.search(request.keyword).then(
      (listing) => {
        if (!latest) return;
        const entries = listing.entries;
        setFound({ request, entries: entries.slice(0, kMaxSearchResults), total: entries.length });
      },
      (error: unknown) => {
        if (!latest) return;
        if (searchUnsupported(error)) {
          setUnsupported('notice');
          setApplied('');
          return;
        }
        setFound({ request, error });
      },
    );
    return () => {
      latest = false;
    };
  }, [access, request]);

  if (unsupported === 'dismissed') return null;
  if (unsupported === 'notice')
    return (
      <div className="bx-search-notice" role="status">
        <span>{t('bridgeExplorer.search.unsupported')}</span>
        <button type="button" className="bx-link" onClick={() => setUnsupported('dismissed')}>
          {t('bridgeExplorer.search.dismiss')}
        </button>
      </div>
    );

  const current = found?.request === request ? found : null;
  const searching = applied !== '' && !current;
  const closed = collapsed.of === current ? collapsed.paths : kNoPaths;
  const toggle = (path: string) => {
    const paths = new Set(closed);
    if (!paths.delete(path)) paths.add(path);
    setCollapsed({ of: current, paths });
  };
  const rows = shownRows(current?.entries ? resultTree(current.entries) : [], closed);
  return (
    <div className="bx-search">
      <div className="bx-search-box">
        <input
          type="search"
          aria-label={t('bridgeExplorer.search.placeholder')}
          placeholder={t('bridgeExplorer.search.placeholder')}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Escape' || text === '') return;
            e.preventDefault();
            e.nativeEvent.stopImmediatePropagation();
            setText('');
            setApplied('');
          }}
        />
        {searching && <Spinner />}
        {text !== '' && (
          <button
            type="button"
            className="bx-tab-close"
            aria-label={t('bridgeExplorer.search.clear')}
            onClick={() => {
              setText('');
              setApplied('');
            }}
          >
            <X size={12} />
          </button>
        )}
      </div>
      {applied !== '' && (
        <div className="bx-search-results" role="tree" aria-label={t('bridgeExplorer.search.placeholder')}>
          {searching && <div className="bx-search-note">{t('bridgeExplorer.search.searching')}</div>}
          {current?.error !== undefined && (
            <div className="bx-search-note">
              <span className="bx-error-text">{matrixErrorMessage(current.error) ?? t('bridgeExplorer.search.failed')}</span>
              <button type="button" className="bx-link" onClick={() => setRetries((n) => n + 1)}>
                {t('bridgeExplorer.retry')}
              </button>
            </div>
          )}
          {current?.entries && rows.length === 0 && <div className="bx-search-note">{t('bridgeExplorer.search.empty')}</div>}
          {rows.map((row) => (
            <div
              key={row.path}
              role="treeitem"
              aria-selected={selectedPath === row.path}
              aria-expanded={row.kind === 'directory' ? !closed.has(row.path) : undefined}
              tabIndex={0}
              className={`bx-search-row${selectedPath === row.path ? ' bx-selected' : ''}`}
              style={{ paddingLeft: 8 + 16 * row.depth }}
              onClick={() => onSelect(row.path, row.kind)}
              onKeyDown={(e) => {
                if (e.key !== 'Enter' && e.key !== ' ') return;
                e.preventDefault();
                onSelect(row.path, row.kind);
              }}
            >
              {row.kind === 'directory' ? (
                <button
                  type="button"
                  className="bx-chevron"
                  aria-label={t(closed.has(row.path) ? 'bridgeExplorer.expand' : 'bridgeExplorer.collapse', { name: row.name })}
                  onClick={(e) => {
                    e.stopPropagation();
                    toggle(row.path);
                  }}
                  onKeyDown={(e) => e.stopPropagation()}
                >
                  {closed.has(row.path) ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
                </button>
              ) : (
                <span className="bx-chevron-space" />
              )}
              {row.kind === 'directory' ? <Folder size={14} aria-hidden /> : <File size={14} aria-hidden />}
              <span className="bx-name">{row.name}</span>
            </div>
          ))}
          {current?.total !== undefined && current.total > kMaxSearchResults && (
            <div className="bx-search-note">{t('bridgeExplorer.search.truncated', { count: kMaxSearchResults })}</div>
          )}
        </div>
      )}
    </div>
  );
}
