// The right-hand pane: a folder's table (virtualised like the tree), or one file as text with
// line numbers, an image, a symbolic link, a document's notice or the file's metadata.
import { useVirtualizer } from '@tanstack/react-virtual';
import { File, Folder } from 'lucide-react';
import DOMPurify from 'dompurify';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import { relativeTime } from '../../shared/relative-time';
import { loadHighlighter } from '../../ui/rich-text/code-block';
import { LineNumberedCode } from '../../ui/rich-text/line-numbered-code';
import { MarkdownHtml, type MarkdownImages, type MarkdownWorkspaceLinks } from '../../ui/rich-text/markdown-html';
import { fileView, formatSize, isMarkdown, metadataSize, languageOf, lastSegment, resolveLink, splitHighlighted, type EntryKind, type FileMetadata, type FileView, type LinkKind } from './explorer-model';
import { StatusBadge } from './file-tree';
import type { FolderState } from './use-folders';
import { CodeEditor } from '../../ui/code-editor/code-editor';
import { DocumentPreview } from '../../ui/documents';

export interface LoadedFile {
  path: string;
  loading?: boolean;
  metadata?: FileMetadata;
  content?: string;
  imageUrl?: string;
  /** A document's bytes, for its preview. */
  blob?: Blob;
  document?: Exclude<FileView, 'image' | 'text'>;
  tooLarge?: boolean;
}

const kTableRowHeight = 30;

function useDateText() {
  const { i18n } = useTranslation();
  return (value: string | null) => {
    if (!value) return '-';
    const ms = Date.parse(value);
    return Number.isFinite(ms) ? relativeTime(ms, Date.now(), i18n.language) : value;
  };
}

export function DirectoryTable({
  state,
  onOpen,
  onRetry,
}: {
  state: FolderState | undefined;
  onOpen: (path: string, kind: EntryKind) => void;
  onRetry: () => void;
}) {
  const { t } = useTranslation('room');
  const dateText = useDateText();
  const scrollRef = useRef<HTMLDivElement>(null);
  const rows = state?.status === 'ok' ? state.rows : [];
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => kTableRowHeight,
    overscan: 10,
  });
  if (!state || state.status === 'loading') return <div className="bx-message">{t('bridgeExplorer.loading')}</div>;
  if (state.status === 'error')
    return (
      <div className="bx-message" role="alert">
        <span className="bx-error-text">{state.error}</span>
        <Button variant="outline" size="sm" onClick={onRetry}>
          {t('bridgeExplorer.retry')}
        </Button>
      </div>
    );
  if (rows.length === 0) return <div className="bx-message">{t('bridgeExplorer.directory.empty')}</div>;
  return (
    <div className="bx-table" role="table" aria-rowcount={rows.length + 1}>
      <div className="bx-table-row bx-table-head" role="row">
        <span role="columnheader">{t('bridgeExplorer.directory.name')}</span>
        <span role="columnheader">{t('bridgeExplorer.directory.size')}</span>
        <span role="columnheader">{t('bridgeExplorer.directory.created')}</span>
        <span role="columnheader">{t('bridgeExplorer.directory.modified')}</span>
      </div>
      <div ref={scrollRef} className="bx-table-body" role="rowgroup">
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = rows[item.index];
            const e = row.entry;
            const style = { transform: `translateY(${item.start}px)`, height: kTableRowHeight };
            return (
              <div key={item.key} className={`bx-table-row${row.deleted ? ' bx-deleted' : ''}`} role="row" style={style} aria-rowindex={item.index + 2}>
                <span role="cell" className="bx-cell-name">
                  {e.kind === 'directory' ? <Folder size={14} aria-hidden /> : <File size={14} aria-hidden />}
                  {row.deleted ? (
                    <span>{e.name}</span>
                  ) : (
                    <button type="button" className="bx-link" onClick={() => onOpen(e.path, e.kind)}>
                      {e.name}
                    </button>
                  )}
                  <StatusBadge status={row.status} />
                </span>
                <span role="cell">{e.kind === 'directory' ? '-' : formatSize(e.size)}</span>
                <span role="cell">{dateText(e.createdAt)}</span>
                <span role="cell">{dateText(e.modifiedAt)}</span>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

const kCodeLineHeight = 18;

// Files up to this size are coloured; longer ones show plain, at once.
const kColourMaxChars = 262_144;
const purifier = DOMPurify();

/** The file's lines as coloured HTML once the highlighter answered, null before or without a language. */
function useColouredLines(text: string, language: string, count: number): string[] | null {
  const [coloured, setColoured] = useState<{ text: string; lines: string[] } | null>(null);
  useEffect(() => {
    if (text.length > kColourMaxChars || language === '') return;
    let current = true;
    loadHighlighter().then(
      (highlight) => {
        const html = current ? highlight(text, language) : null;
        if (html === null) return;
        // The highlighter answers escaped text in spans with its classes; nothing else may pass.
        const lines = splitHighlighted(purifier.sanitize(html, { ALLOWED_TAGS: ['span'], ALLOWED_ATTR: ['class'] }));
        if (lines.length === count) setColoured({ text, lines });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [text, language, count]);
  return coloured?.text === text ? coloured.lines : null;
}

/** A file's text with line numbers and its colours once the highlighter answered. */
function CodeText({ text, language, highlightLine }: { text: string; language: string; highlightLine: number | null }) {
  const count = useMemo(() => text.split('\n').length, [text]);
  const coloured = useColouredLines(text, language, count);
  return <LineNumberedCode code={text} colouredLines={coloured} highlightLine={highlightLine} lineHeight={kCodeLineHeight} className="bx-code" />;
}

function MetadataView({ m }: { m: FileMetadata }) {
  const { t, i18n } = useTranslation('room');
  const modified = m.modifiedAt && Number.isFinite(Date.parse(m.modifiedAt))
    ? new Intl.DateTimeFormat(i18n.language, { dateStyle: 'long', timeStyle: 'medium' }).format(new Date(m.modifiedAt))
    : '-';
  return (
    <div className="bx-meta">
      <h2>{m.name}</h2>
      <dl>
        <dt>{t('bridgeExplorer.metadata.path')}</dt>
        <dd>{m.path}</dd>
        <dt>{t('bridgeExplorer.metadata.type')}</dt>
        <dd>{m.mimetype ?? m.classification ?? m.kind}</dd>
        <dt>{t('bridgeExplorer.metadata.size')}</dt>
        <dd>{metadataSize(m.size)}</dd>
        <dt>{t('bridgeExplorer.metadata.modified')}</dt>
        <dd>{modified}</dd>
      </dl>
    </div>
  );
}

function SymlinkView({ m, onOpenTarget }: { m: FileMetadata; onOpenTarget: (path: string) => void }) {
  const { t } = useTranslation('room');
  const broken = m.isBrokenSymlink === true || !m.symlinkTargetType || m.symlinkTargetType === 'broken';
  const target = m.symlinkTarget ?? m.symlinkTargetPath ?? '';
  return (
    <div className="bx-message bx-symlink">
      <p>{t('bridgeExplorer.symlink.pointsTo')}</p>
      <p className="bx-symlink-target">
        {m.symlinkTargetType === 'directory' ? <Folder size={14} aria-hidden /> : <File size={14} aria-hidden />} {lastSegment(target)}
      </p>
      {broken ? (
        <p>{t('bridgeExplorer.symlink.broken')}</p>
      ) : m.symlinkTargetType === 'directory' ? (
        <p>{t('bridgeExplorer.symlink.directory')}</p>
      ) : m.symlinkTargetPath ? (
        <Button variant="outline" size="sm" onClick={() => onOpenTarget(m.symlinkTargetPath as string)}>
          {t('bridgeExplorer.symlink.open')}
        </Button>
      ) : null}
    </div>
  );
}

/**
 * A Markdown file rendered (sanitised) by the shared document view: its relative links open
 * workspace files; its images load as https or data:image sources, or through the workspace for
 * a source naming a workspace path (any other source is dropped). An external file's links and
 * images lead nowhere in this workspace.
 */
function MarkdownView({
  path,
  text,
  external,
  onOpenLink,
  loadImage,
}: {
  path: string;
  text: string;
  external: boolean;
  onOpenLink: (path: string, kind: LinkKind) => void;
  loadImage?: (path: string) => Promise<string>;
}) {
  // The page hands a new callback on every draw; the document is settled again only for a new file.
  const openLink = useRef(onOpenLink);
  useEffect(() => {
    openLink.current = onOpenLink;
  }, [onOpenLink]);
  const links = useMemo<MarkdownWorkspaceLinks>(() => ({
    resolves: (href) => resolveLink(path, href) !== null,
    open: (href) => {
      const target = external ? null : resolveLink(path, href);
      if (target && target.path !== path) openLink.current(target.path, target.kind);
    },
  }), [path, external]);
  const images = useMemo<MarkdownImages>(() => ({
    resolve: (src) => {
      const target = external ? null : resolveLink(path, src);
      return target && target.kind !== 'directory' ? target.path : null;
    },
    load: loadImage,
  }), [path, external, loadImage]);
  return <MarkdownHtml source={text} className="bx-markdown" workspaceLinks={links} images={images} />;
}

export function FilePane({
  file,
  draft,
  highlightLine,
  markdownSource,
  onDraft,
  onSave,
  onOpenTarget,
  onOpenLink,
  external,
  loadImage,
}: {
  file: LoadedFile | null;
  draft: string | null;
  highlightLine: number | null;
  markdownSource: boolean;
  onDraft: (text: string) => void;
  onSave: (text: string) => void;
  onOpenTarget: (path: string) => void;
  onOpenLink: (path: string, kind: LinkKind) => void;
  external: boolean;
  /** A workspace image's object address, read through the file access and kept by path. */
  loadImage?: (path: string) => Promise<string>;
}) {
  const { t } = useTranslation('room');
  if (!file || file.loading)
    return (
      <div className="bx-message">
        <Spinner />
        {t('bridgeExplorer.loadingFile')}
      </div>
    );
  const m = file.metadata;
  if (!m) return null;
  if (m.symlinkTarget !== undefined || m.symlinkTargetType !== undefined || m.isBrokenSymlink) return <SymlinkView m={m} onOpenTarget={onOpenTarget} />;
  if (file.imageUrl)
    return (
      <div className="bx-image">
        <img src={file.imageUrl} alt={m.name} />
      </div>
    );
  // Too large to read: the spreadsheet text for a spreadsheet, the PDF text for any other file.
  if (file.tooLarge)
    return <div className="bx-message">{t(fileView(file.path, m.mimetype) === 'spreadsheet' ? 'bridgeExplorer.xlsxTooLarge' : 'bridgeExplorer.pdfTooLarge')}</div>;
  if (file.document) {
    if (file.blob)
      return (
        <DocumentPreview
          kind={file.document}
          blob={file.blob}
          title={m.name}
          errorText={t('bridgeExplorer.previewFailed')}
          loadingText={t('bridgeExplorer.previewLoading')}
        />
      );
    return <MetadataView m={m} />;
  }
  if (draft !== null)
    return (
      <div className="bx-editor">
        <CodeEditor
          value={draft}
          path={file.path}
          initialLine={highlightLine}
          label={t('bridgeExplorer.editorLabel')}
          loadingText={t('bridgeExplorer.editorLoading')}
          failureText={t('bridgeExplorer.editorLoadFailed')}
          onChange={onDraft}
          onSave={onSave}
        />
      </div>
    );
  if (file.content !== undefined && isMarkdown(file.path) && !markdownSource)
    return <MarkdownView path={file.path} text={file.content} external={external} onOpenLink={onOpenLink} loadImage={loadImage} />;
  if (file.content !== undefined) return <CodeText text={file.content} language={languageOf(file.path)} highlightLine={highlightLine} />;
  return <MetadataView m={m} />;
}
