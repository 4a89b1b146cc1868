// The code view window: a set of code changes as a unified diff, file by file, with a file
// tree, per-file collapsing, syntax colours of both sides and a link to the full file.
import { ChevronDown, ChevronRight, FileDiff, FileMinus, FilePlus, type LucideIcon } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { logWarning } from '../../api/frontend-log';
import { matrixApi } from '../../api/matrix-api';
import { colourHunks, loadHighlighter, type Token } from './diff-colours';
import {
  fileKind,
  filePatchText,
  fileTreeRows,
  kUnknownFile,
  parsePatch,
  type BridgeWorkspace,
  type CodeViewPayload,
  type DiffFile,
  type FileKind,
} from './diff-model';
import { languageForPath } from '../../ui/code-editor/languages';
import './code-view.css';

const kKindIcons: Record<FileKind, LucideIcon> = { added: FilePlus, deleted: FileMinus, modified: FileDiff };

function KindIcon({ kind }: { kind: FileKind }) {
  const Icon = kKindIcons[kind];
  return <Icon className={`code-view__kind code-view__kind--${kind}`} size={14} aria-hidden />;
}

function Counts({ added, deleted }: { added: number; deleted: number }) {
  return (
    <span className="code-view__counts">
      <span className="code-view__added">+{added}</span>
      <span className="code-view__deleted">-{deleted}</span>
    </span>
  );
}

function TokenText({ code, tokens }: { code: string; tokens: Token[] | null }) {
  if (code === '') return <>{' '}</>;
  if (!tokens) return <>{code}</>;
  return (
    <>
      {tokens.map((token, i) =>
        token.className ? (
          <span key={i} className={token.className}>{token.text}</span>
        ) : (
          <span key={i}>{token.text}</span>
        ),
      )}
    </>
  );
}

/** The syntax colours of a file's rows, computed after the plain rows are shown. */
function useColours(hunks: ReturnType<typeof parsePatch>['hunks'], path: string) {
  const [state, setState] = useState<{ hunks: typeof hunks; colours: (Token[] | null)[][] } | null>(null);
  const grammar = languageForPath(path).highlight;
  useEffect(() => {
    if (!grammar) return;
    let live = true;
    loadHighlighter()
      .then((highlight) => {
        if (live) setState({ hunks, colours: colourHunks(hunks, grammar, highlight) });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [hunks, grammar]);
  return grammar && state?.hunks === hunks ? state.colours : null;
}

interface FileCardProps {
  file: DiffFile;
  index: number;
  rawDiff: string | null;
  collapsed: boolean;
  workspace: BridgeWorkspace | null;
  onToggle: (path: string) => void;
  cardRef: (index: number, element: HTMLElement | null) => void;
}

const FileCard = memo(function FileCard({ file, index, rawDiff, collapsed, workspace, onToggle, cardRef }: FileCardProps) {
  const { t } = useTranslation('message');
  const parsed = useMemo(() => parsePatch(filePatchText(file, rawDiff)), [file, rawDiff]);
  const colours = useColours(parsed.hunks, file.path);
  const kind = fileKind(file);
  const hasRows = parsed.hunks.some((h) => h.rows.length > 0);
  const canOpen = workspace !== null && workspace.bridgeProvider !== '' && file.path !== kUnknownFile;
  const openFullFile = () => {
    if (!workspace) return;
    matrixApi
      .openBridgeExplorerWindow(
        { id: workspace.id, name: workspace.name, bridgeProvider: workspace.bridgeProvider },
        { initialFilePath: file.path, initialPathKind: 'file' },
      )
      .catch((error: unknown) => logWarning('Failed to open the full file', error));
  };
  return (
    <section ref={(el) => cardRef(index, el)} className="code-view__card" data-path={file.path}>
      <div className="code-view__card-header">
        <button
          type="button"
          className="code-view__toggle"
          aria-expanded={!collapsed}
          aria-label={t(collapsed ? 'diff.expandFile' : 'diff.collapseFile', { path: file.path })}
          onClick={() => onToggle(file.path)}
        >
          {collapsed ? <ChevronRight size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
          <KindIcon kind={kind} />
          <span className="code-view__path">{file.path}</span>
        </button>
        <Counts added={file.added} deleted={file.deleted} />
        {canOpen && (
          <button type="button" className="code-view__open" onClick={openFullFile}>
            {t('diff.viewFullFile')}
          </button>
        )}
      </div>
      {!collapsed && (
        <div className={`code-view__rows${parsed.lineNumbers ? ' code-view__rows--numbered' : ''}`}>
          {!hasRows && <p className="code-view__no-rows">{t('diff.noCodeLines')}</p>}
          {hasRows &&
            parsed.hunks.map((hunk, h) => (
                <div key={h} className="code-view__hunk">
                  {hunk.header !== null && <div className="code-view__hunk-header">{hunk.header}</div>}
                  {hunk.rows.map((row, r) => (
                    <div key={r} className={`code-view__row code-view__row--${row.type}`} data-row-type={row.type}>
                      {parsed.lineNumbers && (
                        <>
                          <span className="code-view__line-number">{row.oldLine ?? ''}</span>
                          <span className="code-view__line-number">{row.newLine ?? ''}</span>
                        </>
                      )}
                      <span className="code-view__code hljs">
                        <TokenText code={row.code} tokens={colours?.[h]?.[r] ?? null} />
                      </span>
                    </div>
                  ))}
                </div>
              ))}
        </div>
      )}
    </section>
  );
});

function FileTree({ files, onOpen }: { files: DiffFile[]; onOpen: (index: number) => void }) {
  const { t } = useTranslation('message');
  const rows = useMemo(() => fileTreeRows(files), [files]);
  return (
    <nav className="code-view__tree">
      {rows.length === 0 && <p className="code-view__tree-empty">{t('diff.empty')}</p>}
      {rows.map((row) => {
        const indent = { paddingInlineStart: `${0.5 + 0.875 * row.depth}rem` };
        if (row.kind === 'directory') {
          return (
            <div key={row.key} className="code-view__tree-directory" style={indent}>
              {row.label}
            </div>
          );
        }
        return (
          <button key={row.key} type="button" className="code-view__tree-file" style={indent} onClick={() => onOpen(row.fileIndex)}>
            <KindIcon kind={fileKind(files[row.fileIndex])} />
            <span>{row.label}</span>
          </button>
        );
      })}
    </nav>
  );
}

export function CodeViewPage({ payload }: { payload: CodeViewPayload | null }) {
  const { t } = useTranslation('message');
  const files = useMemo(() => payload?.files ?? [], [payload]);
  // The paths of the collapsed cards; a new payload starts expanded.
  const [collapsed, setCollapsed] = useState<{ payload: CodeViewPayload | null; set: ReadonlySet<string> }>({
    payload,
    set: new Set(),
  });
  const collapsedSet = collapsed.payload === payload ? collapsed.set : new Set<string>();
  const cards = useRef(new Map<number, HTMLElement>());
  const [scrollTo, setScrollTo] = useState<number | null>(null);

  const update = useCallback(
    (change: (set: Set<string>) => void) =>
      setCollapsed((prev) => {
        const next = new Set(prev.payload === payload ? prev.set : []);
        change(next);
        return { payload, set: next };
      }),
    [payload],
  );
  const toggle = useCallback(
    (path: string) => update((set) => void (set.has(path) ? set.delete(path) : set.add(path))),
    [update],
  );
  const cardRef = useCallback((index: number, element: HTMLElement | null) => {
    if (element) cards.current.set(index, element);
    else cards.current.delete(index);
  }, []);
  const openFromTree = (index: number) => {
    const path = files[index]?.path;
    if (path !== undefined) update((set) => void set.delete(path));
    setScrollTo(index);
  };
  useEffect(() => {
    if (scrollTo === null) return;
    cards.current.get(scrollTo)?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setScrollTo(null);
  }, [scrollTo]);

  const allCollapsed = files.length > 0 && files.every((f) => collapsedSet.has(f.path));
  const toggleAll = () => update((set) => {
    set.clear();
    if (!allCollapsed) files.forEach((f) => set.add(f.path));
  });

  return (
    <div className="code-view">
      <header className="code-view__header">
        <FileDiff size={16} aria-hidden />
        <h1 className="code-view__title">
          {payload ? t('diff.editedFiles', { files: payload.totalFiles }) : t('diff.title')}
        </h1>
        {payload && <Counts added={payload.added} deleted={payload.deleted} />}
        <button type="button" className="code-view__toggle-all" disabled={files.length === 0} onClick={toggleAll}>
          {allCollapsed ? t('diff.expandAll') : t('diff.collapseAll')}
        </button>
      </header>
      <div className="code-view__body">
        <FileTree files={files} onOpen={openFromTree} />
        <main className="code-view__files">
          {files.map((file, index) => (
            <FileCard
              key={index}
              file={file}
              index={index}
              rawDiff={payload?.rawDiff ?? null}
              collapsed={collapsedSet.has(file.path)}
              workspace={payload?.bridgeWorkspace ?? null}
              onToggle={toggle}
              cardRef={cardRef}
            />
          ))}
        </main>
      </div>
    </div>
  );
}
