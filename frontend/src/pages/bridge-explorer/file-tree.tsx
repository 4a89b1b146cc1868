// The workspace's folders as one virtualised list of rows: an expanded folder loads its listing
// and git status, and its rows are indented under it. Folders of tens of thousands of entries
// render only the rows in view.
import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronRight, File, Folder } from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { kStatusLetter, summaryStatus, type EntryKind, type GitStatus, type Row } from './explorer-model';
import type { FolderState } from './use-folders';

export const kTreeRowHeight = 28;

interface TreeRow {
  row: Row;
  depth: number;
  key: string;
}

type Line = TreeRow | { depth: number; key: string; state: 'loading' | 'error'; folder: string; error?: string };

const isTreeRow = (l: Line): l is TreeRow => 'row' in l;

export interface FileTreeProps {
  folders: ReadonlyMap<string, FolderState>;
  expanded: ReadonlySet<string>;
  selectedPath: string | null;
  /** The row to scroll into view; each request anew. */
  revealPath: { path: string } | null;
  onToggle: (path: string) => void;
  onSelect: (path: string, kind: EntryKind) => void;
  onRetry: (folder: string) => void;
}

export function StatusBadge({ status }: { status?: GitStatus }) {
  const { t } = useTranslation('room');
  if (!status) return null;
  const title = { added: t('bridgeExplorer.gitStatus.added'), modified: t('bridgeExplorer.gitStatus.modified'), deleted: t('bridgeExplorer.gitStatus.deleted') }[status];
  return (
    <span className={`bx-badge bx-badge-${status}`} title={title} aria-label={title}>
      {kStatusLetter[status]}
    </span>
  );
}

function flatten(folders: ReadonlyMap<string, FolderState>, expanded: ReadonlySet<string>): Line[] {
  const lines: Line[] = [];
  const walk = (folder: string, depth: number) => {
    const state = folders.get(folder);
    if (!state || state.status === 'loading') {
      lines.push({ depth, key: `loading:${folder}`, state: 'loading', folder });
      return;
    }
    if (state.status === 'error') {
      lines.push({ depth, key: `error:${folder}`, state: 'error', folder, error: state.error });
      return;
    }
    for (const row of state.rows) {
      const e = row.entry;
      lines.push({ row, depth, key: `p:${e.path}` });
      if (e.kind === 'directory' && !row.deleted && expanded.has(e.path)) walk(e.path, depth + 1);
    }
  };
  walk('', 0);
  return lines;
}

export function FileTree({ folders, expanded, selectedPath, revealPath, onToggle, onSelect, onRetry }: FileTreeProps) {
  const { t } = useTranslation('room');
  const scrollRef = useRef<HTMLDivElement>(null);
  const lines = useMemo(() => flatten(folders, expanded), [folders, expanded]);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => kTreeRowHeight,
    getItemKey: (i) => lines[i].key,
    overscan: 10,
  });

  // Reveals the row of the path once it exists; the rows change as folders load.
  const revealIndex = revealPath === null ? -1 : lines.findIndex((l) => isTreeRow(l) && l.row.entry.path === revealPath.path);
  useEffect(() => {
    if (revealIndex >= 0) virtualizer.scrollToIndex(revealIndex, { align: 'auto' });
  }, [revealIndex, revealPath, virtualizer]);

  return (
    <div ref={scrollRef} className="bx-tree" role="tree" aria-label={t('messageSearch.typeFile')}>
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((item) => {
          const line = lines[item.index];
          const style = { transform: `translateY(${item.start}px)`, height: kTreeRowHeight, paddingLeft: 8 + 16 * line.depth };
          if (!isTreeRow(line)) {
            return (
              <div key={item.key} className="bx-tree-row bx-tree-note" style={style} role="treeitem" aria-selected={false}>
                {line.state === 'loading' ? (
                  t('bridgeExplorer.loading')
                ) : (
                  <>
                    <span className="bx-error-text">{line.error}</span>
                    <button type="button" className="bx-link" onClick={() => onRetry(line.folder)}>
                      {t('bridgeExplorer.retry')}
                    </button>
                  </>
                )}
              </div>
            );
          }
          const { row } = line;
          const e = row.entry;
          const isDir = e.kind === 'directory';
          const open = isDir && expanded.has(e.path);
          const child = isDir ? folders.get(e.path) : undefined;
          const status = row.status ?? (child?.status === 'ok' ? summaryStatus(child.git) : undefined);
          return (
            <div
              key={item.key}
              className={`bx-tree-row${selectedPath === e.path ? ' bx-selected' : ''}${row.deleted ? ' bx-deleted' : ''}`}
              style={style}
              role="treeitem"
              aria-selected={selectedPath === e.path}
              aria-disabled={row.deleted || undefined}
              aria-expanded={isDir ? open : undefined}
              data-path={e.path}
              tabIndex={row.deleted ? -1 : 0}
              onClick={() => !row.deleted && onSelect(e.path, e.kind)}
              onDoubleClick={() => isDir && !row.deleted && onToggle(e.path)}
              onKeyDown={(ev) => {
                if (row.deleted || (ev.key !== 'Enter' && ev.key !== ' ')) return;
                ev.preventDefault();
                onSelect(e.path, e.kind);
              }}
            >
              {isDir ? (
                <button
                  type="button"
                  className="bx-chevron"
                  aria-label={t(open ? 'bridgeExplorer.collapse' : 'bridgeExplorer.expand', { name: e.name })}
                  disabled={row.deleted}
                  onClick={(ev) => {
                    ev.stopPropagation();
                    onToggle(e.path);
                  }}
                  // Enter and Space press the chevron: they toggle the folder, not select the row.
                  onKeyDown={(ev) => ev.stopPropagation()}
                >
                  {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                </button>
              ) : (
                <span className="bx-chevron-space" />
              )}
              {isDir ? <Folder size={14} aria-hidden /> : <File size={14} aria-hidden />}
              <span className="bx-name">{e.name}</span>
              <StatusBadge status={status} />
            </div>
          );
        })}
      </div>
    </div>
  );
}
