// The bridge explorer: the workspace's tree on the left; on the right the open tabs, the path
// with the file actions, and the selected folder's table or the selected file's preview.
import { Eye, File, Folder, RefreshCw, Save, Upload, X, Download, Pencil, Globe, ExternalLink } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasBodyCode, isConflictError, matrixErrorMessage } from '../../api/command-errors';
import { callCommand, currentWindow, emitAppEvent } from '../../api/matrix-api';
import { ReferenceEvents } from '../../shared/reference-events';
import { openUrlWithSystem } from '../../api/shell-calls';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import {
  ancestorsOf,
  closeTab,
  explorerPayload,
  fileErrorText,
  documentType,
  fileView,
  isHtml,
  isMarkdown,
  isOutsideWorkspace,
  isSymlink,
  isTooLarge,
  kDocumentMaxBytes,
  lastSegment,
  linkedKind,
  listingErrorText,
  openTab,
  parseTabs,
  pinTab,
  tabStorageKey,
  transferErrorText,
  imageType,
  documentExtension,
  type EntryKind,
  type ExplorerPayload,
  type FailureTexts,
  type FileMetadata,
  type LinkKind,
  type TabState,
} from './explorer-model';
import { useEscapeCloses } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { FileAccess } from './file-access';
import { isPlatformWorkspace, resolvePlatformPayload, settingsFailure, workspaceWebUrl, type SettingsFailure } from './platform-settings';
import { FileSearch } from './file-search';
import { FileTree } from './file-tree';
import { DirectoryTable, FilePane, type LoadedFile } from './file-pane';
import { Breadcrumb, ConfirmDialog, EnvironmentSelect, IconButton } from './explorer-parts';
import { UploadDialog } from './upload-dialog';
import { useFolders } from './use-folders';
import './bridge-explorer.css';

const kTreeWidthKey = 'bridgeExplorer:fileTreePanelWidth';
const kMinTreeWidth = 300;

const newToken = () =>
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : `${Date.now()}-${Math.random().toString(16).slice(2)}`;

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}
function writeStorage(key: string, value: string) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // the defaults apply
  }
}

/** The view's identity: a change of any of these builds the explorer anew. */
export const explorerIdentity = (p: ExplorerPayload) =>
  [p.accountId, p.bridgeProvider, p.workspaceId, p.source, p.executionEnvironmentId, p.conversationId].join('\u0000');

/** Asks about unsaved changes; true when the caller may go ahead. */
type Guard = { current: () => Promise<boolean> };

export const kExplorerGlobals = payloadGlobals('BridgeExplorer');

/**
 * The window: its payload from the initial global, replaced through the receive function once
 * the unsaved-changes check allows it. A payload of another view identity builds the explorer
 * anew; any other re-targets the open one.
 */
export function BridgeExplorerWindow() {
  const [payload, setPayload] = useState(() => explorerPayload((window as unknown as Record<string, unknown>)[kExplorerGlobals.initial]));
  const guard = useRef<() => Promise<boolean>>(() => Promise.resolve(true));
  const container = useRef<HTMLDivElement>(null);
  useEffect(() => {
    container.current?.focus({ preventScroll: true });
    const w = window as unknown as Record<string, unknown>;
    w[kExplorerGlobals.receive] = (raw: unknown) => {
      const next = explorerPayload(raw);
      if (!next) return;
      void guard.current().then((ok) => {
        if (ok) setPayload(next);
      });
    };
    return () => {
      delete w[kExplorerGlobals.receive];
    };
  }, []);
  return (
    <div ref={container} tabIndex={-1} className="aux-page" data-page="bridge-explorer" style={{ flex: 1, minHeight: 0, outline: 'none' }}>
      <BridgeExplorerPage payload={payload} guard={guard} />
    </div>
  );
}

type HeaderAction = 'download' | 'open' | 'html' | 'web';

export function BridgeExplorerPage({ payload, guard }: { payload: ExplorerPayload | null; guard?: Guard }) {
  const { t } = useTranslation('room');
  useEffect(() => {
    document.title = t('bridgeExplorer.title');
  }, [t]);
  if (!payload) return <div className="center-fill bx-message">{t('bridgeExplorer.payloadMissing')}</div>;
  if (isPlatformWorkspace(payload)) return <PlatformExplorer received={payload} guard={guard} />;
  return <FallbackExplorer payload={payload} guard={guard} />;
}

/**
 * An initial path that may be opened as a file outside the workspace is, once the workspace
 * answered that it lies outside.
 */
function FallbackExplorer({
  payload,
  guard,
  onEnvironment,
  onHome,
}: {
  payload: ExplorerPayload;
  guard?: Guard;
  onEnvironment?: (id: string) => void;
  onHome?: () => void;
}) {
  // The payload whose initial path the workspace placed outside it; a new payload asks again.
  const [outsideOf, setOutsideOf] = useState<ExplorerPayload | null>(null);
  const markOutside = useCallback(() => setOutsideOf(payload), [payload]);
  const fallback = payload.externalFilePathFallback && !payload.externalFilePath && payload.initialFilePath !== undefined;
  const external = fallback && outsideOf === payload;
  const effective = useMemo(() => (external ? { ...payload, externalFilePath: true } : payload), [external, payload]);
  return (
    <ExplorerView
      key={`${explorerIdentity(effective)}\u0000${effective.externalFilePath}`}
      payload={effective}
      guard={guard}
      onEnvironment={onEnvironment}
      onHome={onHome}
      onOutside={fallback && !external ? markOutside : undefined}
    />
  );
}

type Resolved = { key: number; payload?: ExplorerPayload; failure?: SettingsFailure };

/** A platform workspace: its settings first, then the explorer on the resolved payload. */
function PlatformExplorer({ received, guard }: { received: ExplorerPayload; guard?: Guard }) {
  const { t } = useTranslation('room');
  const [request, setRequest] = useState({ payload: received, key: 0 });
  const [resolved, setResolved] = useState<Resolved | null>(null);
  // A received payload replaces the current one and drops its resolved settings.
  const [receivedNow, setReceivedNow] = useState(received);
  if (receivedNow !== received) {
    setReceivedNow(received);
    setRequest((r) => ({ payload: received, key: r.key + 1 }));
  }
  useEffect(() => {
    let current = true;
    resolvePlatformPayload(request.payload).then(
      (payload) => current && setResolved({ key: request.key, payload }),
      (error: unknown) => current && setResolved({ key: request.key, failure: settingsFailure(error) }),
    );
    return () => {
      current = false;
    };
  }, [request]);
  // Until the settings of the current payload (or of a retry) arrive, only the spinner shows.
  const state = resolved?.key === request.key ? resolved : null;
  useEscapeCloses(!state?.payload);
  const load = (payload: ExplorerPayload) => setRequest((r) => ({ payload, key: r.key + 1 }));
  const home = (p: ExplorerPayload): ExplorerPayload => ({
    ...p,
    conversationId: undefined,
    initialFilePath: undefined,
    initialLine: null,
    source: undefined,
    executionEnvironmentId: undefined,
    externalFilePath: false,
    externalFilePathFallback: false,
  });
  if (!state)
    return (
      <div className="center-fill">
        <Spinner />
      </div>
    );
  if (state.failure) {
    const p = request.payload;
    return (
      <div className="center-fill bx-message" role="alert">
        <span className="bx-error-text">{t(`bridgeExplorer.${state.failure}`)}</span>
        <div className="bx-dialog-buttons">
          <Button variant="outline" onClick={() => load(p)}>
            {t('bridgeExplorer.retry')}
          </Button>
          {p.conversationId && (
            <Button variant="outline" onClick={() => load(home(p))}>
              {t('bridgeExplorer.openWorkspaceHome')}
            </Button>
          )}
          <Button variant="outline" onClick={() => void currentWindow.close().catch(() => {})}>
            {t('bridgeExplorer.closeWindow')}
          </Button>
        </div>
      </div>
    );
  }
  const payload = state.payload as ExplorerPayload;
  return (
    <FallbackExplorer
      payload={payload}
      guard={guard}
      onHome={request.payload.conversationId ? () => load(home(request.payload)) : undefined}
      onEnvironment={(id) =>
        load({
          ...request.payload,
          source: id === 'PRIMARY' ? 'PRIMARY' : 'EXECUTION',
          executionEnvironmentId: id === 'PRIMARY' ? undefined : id,
          conversationId: undefined,
          initialFilePath: undefined,
          initialLine: null,
        })
      }
    />
  );
}

interface Selection {
  path: string;
  kind: EntryKind;
}

interface Confirm {
  resolve: (ok: boolean) => void;
}

function useFailureTexts(): FailureTexts {
  const { t } = useTranslation('room');
  return useMemo(
    () => ({
      outside: t('bridgeExplorer.outsideWorkspace'),
      environment: t('bridgeExplorer.conversationEnvironmentUnavailable'),
      timeout: t('bridgeExplorer.fileTransferTimedOut'),
      offline: t('bridgeExplorer.clientAgentOffline'),
      initializing: t('bridgeExplorer.workspaceInitializing'),
      initFailed: t('bridgeExplorer.workspaceInitializationFailed'),
    }),
    [t],
  );
}

function ExplorerView({
  payload,
  guard,
  onEnvironment,
  onHome,
  onOutside,
}: {
  payload: ExplorerPayload;
  guard?: Guard;
  onEnvironment?: (id: string) => void;
  /** Back to the platform workspace's home: a conversation-bound initial target failed. */
  onHome?: () => void;
  /** The initial path lies outside the workspace and may be opened as an outside file. */
  onOutside?: () => void;
}) {
  const { t } = useTranslation('room');
  const texts = useFailureTexts();
  const access = useMemo(() => new FileAccess(payload), [payload]);
  // The images of Markdown previews, read once per path through the file access; released with
  // the access they were read through.
  const images = useRef<{ access: FileAccess; urls: Map<string, Promise<string>> } | null>(null);
  useEffect(
    () => () => {
      const held = images.current;
      images.current = null;
      held?.urls.forEach((url) => void url.then((u) => URL.revokeObjectURL(u), () => {}));
    },
    [access],
  );
  const loadImage = useCallback(
    (path: string) => {
      if (images.current?.access !== access) images.current = { access, urls: new Map() };
      const urls = images.current.urls;
      let url = urls.get(path);
      if (!url) {
        url = access.previewBinary(path, kDocumentMaxBytes, imageType(path, null)).then((blob) => URL.createObjectURL(blob));
        url.catch(() => urls.delete(path));
        urls.set(path, url);
      }
      return url;
    },
    [access],
  );
  const external = payload.externalFilePath;
  const [refreshToken, setRefreshToken] = useState(newToken);
  const [displayRoot, setDisplayRoot] = useState(payload.workspacePath);
  const [selection, setSelection] = useState<Selection | null>(null);
  // Each request to reveal is new, also for the path revealed last.
  const [reveal, setReveal] = useState<{ path: string } | null>(null);
  const revealPath = reveal?.path ?? null;
  const storageKey = tabStorageKey(payload);
  const [tabs, setTabs] = useState<TabState>(() => (external ? { tabs: [], activePath: null } : parseTabs(readStorage(storageKey))));
  const [initialDone, setInitialDone] = useState(false);
  const [initialLoading, setInitialLoading] = useState(false);
  // The initial file's metadata, read before it was selected, so that its pane need not ask again.
  const prefetched = useRef<{ path: string; metadata: FileMetadata } | null>(null);
  const [userExpanded, setUserExpanded] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [file, setFile] = useState<LoadedFile | null>(null);
  // `initial`: the failure of the initial target, which offers a retry (and the way home).
  const [fileError, setFileError] = useState<{ path: string; text: string; outside: boolean; initial?: boolean } | null>(null);
  // The line marked in the file's text: the initial line, until the user navigates.
  const [highlight, setHighlight] = useState<number | null>(null);
  const [initialAttempt, setInitialAttempt] = useState(0);
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [lineErrors, setLineErrors] = useState<Partial<Record<'save' | 'download' | 'open' | 'html' | 'web', string>>>({});
  // The header's file actions that run; each button is disabled only while its own action runs.
  const [busy, setBusy] = useState<ReadonlySet<HeaderAction>>(() => new Set());
  const startAction = (kind: HeaderAction) => setBusy((s) => new Set(s).add(kind));
  const endAction = (kind: HeaderAction) =>
    setBusy((s) => {
      const next = new Set(s);
      next.delete(kind);
      return next;
    });
  const [uploadOpen, setUploadOpen] = useState(false);
  const [searchActive, setSearchActive] = useState(false);
  // Markdown shows rendered unless the source was asked for.
  const [markdownSource, setMarkdownSource] = useState(false);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [treeWidth, setTreeWidth] = useState(() => {
    const stored = Number(readStorage(kTreeWidthKey));
    return Number.isFinite(stored) && stored >= kMinTreeWidth ? stored : kMinTreeWidth;
  });
  const dirty = draft !== null && file?.content !== undefined && draft !== file.content;

  // A payload of the same view re-targets it: editing ends, its workspace path is taken and the
  // views reload.
  const [payloadNow, setPayloadNow] = useState(payload);
  if (payloadNow !== payload) {
    setPayloadNow(payload);
    setDraft(null);
    setLineErrors({});
    setDisplayRoot(payload.workspacePath);
    setRefreshToken(newToken());
  }

  // The required folders: every ancestor of the revealed path, and the path when a folder.
  const required = useMemo(() => {
    const set = new Set<string>();
    if (revealPath !== null && revealPath !== '' && !revealPath.startsWith('/')) {
      for (const a of ancestorsOf(revealPath)) set.add(a);
      if (selection?.path === revealPath && selection.kind === 'directory') set.add(revealPath);
    }
    return set;
  }, [revealPath, selection]);
  const expanded = useMemo(() => {
    const set = new Set(required);
    for (const [path, open] of userExpanded) {
      if (open) set.add(path);
      else set.delete(path);
    }
    return set;
  }, [required, userExpanded]);
  // When the path to reveal changes, each folder's expansion returns to its membership of the set.
  useEffect(() => setUserExpanded(new Map()), [reveal]);

  const selectedDir = selection === null ? '' : selection.kind === 'directory' ? selection.path : null;
  const wantedFolders = useMemo(() => {
    if (external) return [];
    const list = ['', ...expanded];
    if (selectedDir !== null && !list.includes(selectedDir)) list.push(selectedDir);
    return list;
  }, [expanded, selectedDir, external]);
  const listingText = useCallback((e: unknown) => listingErrorText(e, texts, t('bridgeExplorer.loadDirectoryFailed')), [texts, t]);
  const { folders, retry } = useFolders(access, refreshToken, wantedFolders, listingText, setDisplayRoot);

  const askDiscard = useCallback((): Promise<boolean> => {
    if (!dirty) return Promise.resolve(true);
    return new Promise((resolve) => setConfirm({ resolve }));
  }, [dirty]);

  // Leaving the edited file (another selection, a new payload, Refresh, closing its tab) asks the
  // system's own confirmation; Cancel editing and Escape ask the page's dialog.
  const checkUnsaved = useCallback((): Promise<boolean> => {
    if (!dirty) return Promise.resolve(true);
    const ok = window.confirm(t('bridgeExplorer.discardChanges'));
    if (ok) setDraft(null);
    return Promise.resolve(ok);
  }, [dirty, t]);

  useEffect(() => {
    if (!guard) return;
    guard.current = checkUnsaved;
    return () => {
      guard.current = () => Promise.resolve(true);
    };
  }, [guard, checkUnsaved]);

  const endEditing = () => {
    setDraft(null);
    setLineErrors((e) => ({ ...e, save: undefined }));
  };

  const select = useCallback(
    async (path: string, kind: EntryKind, options: { reveal?: boolean; source?: boolean; line?: number | null } = {}) => {
      if (!(await checkUnsaved())) return;
      setDraft(null);
      setMarkdownSource(options.source === true);
      setLineErrors({});
      setFileError(null);
      setHighlight(options.line ?? null);
      setSelection({ path, kind });
      if (!external) setTabs((s) => openTab(s, path, kind));
      // Absolute paths are never revealed in the tree.
      if (options.reveal && !path.startsWith('/')) setReveal({ path });
    },
    [checkUnsaved, external],
  );

  // The initial target, each time the payload (and with it the file access) changes: the
  // payload's path, else on the first run only the active tab restored from storage.
  const firstPayload = useRef(payload);
  useEffect(() => {
    const first = payload === firstPayload.current;
    let target: Selection | null = null;
    if (payload.initialFilePath !== undefined && payload.initialFilePath !== '') {
      target = { path: payload.initialFilePath, kind: payload.initialPathKind };
    } else if (first && !external && tabs.activePath !== null) {
      target = { path: tabs.activePath, kind: tabs.tabs.find((x) => x.path === tabs.activePath)?.kind ?? 'file' };
    }
    setMarkdownSource(false);
    setDraft(null);
    setLineErrors({});
    setFileError(null);
    setHighlight(null);
    setInitialLoading(false);
    if (!target) {
      setSelection(null);
      setInitialDone(true);
      return;
    }
    // A file opened at a line shows its source, where the line can be marked.
    const line = payload.initialLine;
    const source = line !== null;
    const path = target.path;
    if (target.kind === 'directory') {
      void select(path, 'directory', { reveal: true });
      setInitialDone(true);
      return;
    }
    // A file is selected once its metadata names it; until then the pane shows that it loads.
    let current = true;
    setInitialLoading(true);
    access.metadata(path).then(
      (metadata) => {
        if (!current) return;
        setInitialLoading(false);
        const kind: EntryKind = metadata.kind === 'directory' && !isSymlink(metadata) ? 'directory' : 'file';
        prefetched.current = { path: metadata.path, metadata };
        void select(metadata.path, kind, { reveal: true, source, line: kind === 'file' ? line : null });
      },
      (error: unknown) => {
        if (!current) return;
        setInitialLoading(false);
        if (onOutside && path === payload.initialFilePath && isOutsideWorkspace(error)) return onOutside();
        const outside = isOutsideWorkspace(error);
        setSelection(null);
        setFileError({ path, text: fileErrorText(error, texts, t('bridgeExplorer.loadFileFailed')), outside, initial: true });
        if (!external) {
          if (!path.startsWith('/')) setReveal({ path });
          if (!outside) setTabs((s) => openTab(s, path, 'file'));
        }
      },
    );
    setInitialDone(true);
    return () => {
      current = false;
    };
    // The stored tabs count on the first run only; a later payload or a retry runs it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [payload, access, initialAttempt]);

  useEffect(() => {
    if (initialDone && !external && !fileError?.outside) writeStorage(storageKey, JSON.stringify(tabs));
  }, [tabs, initialDone, external, fileError, storageKey]);

  // The selection changes: tell the main window, so that its composer can offer the file.
  useEffect(() => {
    if (!selection) return;
    void emitAppEvent(ReferenceEvents.FileReferenceSelected, {
      path: selection.path,
      kind: selection.kind,
      workspaceId: payload.workspaceId,
      workspaceName: payload.workspaceName,
      ...(payload.conversationId ? { conversationId: payload.conversationId } : {}),
      ...(payload.source === 'EXECUTION' && payload.executionEnvironmentId ? { executionEnvironmentId: payload.executionEnvironmentId } : {}),
      ...(payload.roomId ? { roomId: payload.roomId } : {}),
    }).catch(() => {});
  }, [selection, payload]);

  // The selected file: metadata first, then its bytes or text.
  useEffect(() => {
    if (!selection || selection.kind !== 'file') {
      setFile(null);
      return;
    }
    let current = true;
    let url: string | undefined;
    const path = selection.path;
    setFile({ path, loading: true });
    const fail = (error: unknown) => {
      if (!current) return;
      if (onOutside && path === payload.initialFilePath && isOutsideWorkspace(error)) return onOutside();
      setFile(null);
      setFileError({ path, text: fileErrorText(error, texts, t('bridgeExplorer.loadFileFailed')), outside: isOutsideWorkspace(error) });
    };
    const known = prefetched.current?.path === path ? prefetched.current.metadata : null;
    prefetched.current = null;
    (known ? Promise.resolve(known) : access.metadata(path)).then(async (metadata: FileMetadata) => {
      if (!current) return;
      if (metadata.kind === 'directory' && !isSymlink(metadata)) {
        setSelection({ path: metadata.path, kind: 'directory' });
        return;
      }
      if (isSymlink(metadata)) return setFile({ path, metadata });
      const view = fileView(path, metadata.mimetype);
      try {
        if (view === 'image') {
          const blob = await access.previewBinary(path, kDocumentMaxBytes, imageType(path, metadata.mimetype));
          if (!current) return;
          url = URL.createObjectURL(blob);
          return setFile({ path, metadata, imageUrl: url });
        }
        if (view !== 'text') {
          // Every document is read within the bound; its preview parses untrusted bytes.
          const tooLarge = metadata.size !== null && metadata.size > kDocumentMaxBytes;
          if (tooLarge) return setFile({ path, metadata, document: view, tooLarge });
          const blob = await access.previewBinary(path, kDocumentMaxBytes, documentType(view, path));
          if (!current) return;
          if (blob.size > kDocumentMaxBytes) return setFile({ path, metadata, document: view, tooLarge: true });
          return setFile({ path, metadata, document: view, blob });
        }
        if (metadata.canReadContent === false) return setFile({ path, metadata });
        const content = await access.content(path);
        if (current) setFile({ path, metadata, content });
      } catch (error) {
        if (current && isTooLarge(error)) return setFile({ path, metadata, ...(view === 'text' || view === 'image' ? {} : { document: view }), tooLarge: true });
        fail(error);
      }
    }, fail);
    return () => {
      current = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [selection, access, refreshToken, texts, t, onOutside, payload.initialFilePath]);

  // The tab of what is shown only clears a failure and reads it again; another tab is selected.
  const activateTab = (path: string, kind: EntryKind) => {
    if (path !== (selection?.path ?? fileError?.path)) return void select(path, kind, { reveal: true });
    if (!fileError) return;
    setFileError(null);
    setSelection({ path, kind });
  };

  const refresh = async () => {
    if (!(await checkUnsaved())) return;
    endEditing();
    setRefreshToken(newToken());
  };

  const save = async (text: string) => {
    const m = file?.metadata;
    if (!selection || !m || file?.content === undefined || text === file.content || !m.revision || saving) return;
    setSaving(true);
    setLineErrors((e) => ({ ...e, save: undefined }));
    try {
      const result = await access.writeContent(selection.path, text, m.revision);
      setFile((f) =>
        f && f.path === selection.path
          ? { ...f, content: text, metadata: { ...m, revision: result.revision, size: result.size, modifiedAt: result.modifiedAt } }
          : f,
      );
      setDraft(null);
      setRefreshToken(newToken());
    } catch (error) {
      const message = isConflictError(error)
        ? t('bridgeExplorer.saveConflict')
        : hasBodyCode(error, 'CLIENT_AGENT_OFFLINE')
          ? t('bridgeExplorer.clientAgentOffline')
          : (matrixErrorMessage(error) ?? t('bridgeExplorer.saveFailed'));
      setLineErrors((e) => ({ ...e, save: message }));
    } finally {
      setSaving(false);
    }
  };

  // Runs one file action of the header; its failure shows in the action's own line.
  const runAction = async (kind: 'download' | 'open' | 'html', fallback: string, action: (path: string) => Promise<void>) => {
    if (!selection || selection.kind !== 'file') return;
    if (busy.has(kind)) return;
    startAction(kind);
    setLineErrors((e) => ({ ...e, [kind]: undefined }));
    try {
      await action(selection.path);
    } catch (error) {
      setLineErrors((e) => ({ ...e, [kind]: transferErrorText(error, texts, fallback) }));
    } finally {
      endAction(kind);
    }
  };
  const download = () =>
    runAction('download', t('bridgeExplorer.downloadFailed'), async (path) => {
      await access.save(path);
    });
  const openWithApp = () =>
    runAction('open', t('bridgeExplorer.openWithFailed'), async (path) => {
      const local = await access.save(path, { temporary: true });
      await callCommand('open_local_file', { path: local });
    });
  const openHtml = () =>
    runAction('html', t('bridgeExplorer.htmlPreview.openFailed'), (path) =>
      access.openHtmlPreview(path, t('bridgeExplorer.htmlPreview.title', { name: lastSegment(path) }), t('bridgeExplorer.htmlPreview.networkNotice')),
    );

  const openOnPlatform = async () => {
    if (busy.has('web')) return;
    startAction('web');
    setLineErrors((e) => ({ ...e, web: undefined }));
    try {
      await openUrlWithSystem(await workspaceWebUrl(payload));
    } catch {
      setLineErrors((e) => ({ ...e, web: t('bridgeExplorer.openExternalFailed') }));
    } finally {
      endAction('web');
    }
  };

  // The application a document opens with, when downloads are allowed.
  const [localApp, setLocalApp] = useState<string | null>(null);
  const documentKind = file?.document;
  const documentPath = file?.path ?? '';
  useEffect(() => {
    setLocalApp(null);
    if (!documentKind || !payload.downloadEnabled) return;
    let current = true;
    const extension = documentExtension(documentKind);
    callCommand('detect_local_file_app', { extension }).then(
      (name) => current && setLocalApp(name?.trim() ? name : null),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [documentKind, documentPath, payload.downloadEnabled]);

  // Escape closes the window, after the discard question while there are unsaved changes.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || confirm || uploadOpen) return;
      event.preventDefault();
      void askDiscard().then((ok) => {
        if (ok) currentWindow.close().catch(() => {});
      });
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [askDiscard, confirm, uploadOpen]);

  const isFile = selection?.kind === 'file';
  const editing = draft !== null;
  const canEdit =
    !payload.readOnly && isFile && !external && file?.content !== undefined && file.metadata?.canWriteContent === true && !!file.metadata.revision && !editing;
  const canUpload = !payload.readOnly && !external && !fileError?.outside && (selection === null || selection.kind === 'directory');
  const uploadTarget = selection?.kind === 'directory' ? selection.path : '';

  const closeTabAt = async (path: string) => {
    if (selection?.path === path && !(await checkUnsaved())) return;
    const next = closeTab(tabs, path);
    setTabs(next);
    if (tabs.activePath === path) {
      const active = next.tabs.find((x) => x.path === next.activePath);
      if (active) void select(active.path, active.kind, { reveal: true });
      else {
        setDraft(null);
        setSelection(null);
      }
    }
  };

  const startResize = (event: React.PointerEvent) => {
    const startX = event.clientX;
    const startWidth = treeWidth;
    const max = Math.max(kMinTreeWidth, window.innerWidth - 320);
    let width = startWidth;
    const move = (e: PointerEvent) => {
      width = Math.min(max, Math.max(kMinTreeWidth, startWidth + e.clientX - startX));
      setTreeWidth(width);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      writeStorage(kTreeWidthKey, String(Math.round(width)));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  // The active tab stays in view and takes the focus when the keyboard moved to it.
  const activeTabRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const el = activeTabRef.current;
    if (!el) return;
    el.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    if (el.parentElement?.parentElement?.contains(document.activeElement)) el.focus();
  }, [tabs.activePath]);

  const rootName = displayRoot ?? payload.workspaceName;
  const shownPath = selection?.path ?? fileError?.path ?? '';
  const rootListing = folders.get(selectedDir ?? '');

  return (
    <div className="bx-window">
      {!external && (
        <>
          <aside className="bx-side" style={{ width: treeWidth }}>
            {isPlatformWorkspace(payload) && (
              <FileSearch
                access={access}
                refreshToken={refreshToken}
                selectedPath={selection?.path ?? null}
                onSelect={(path, kind) => void select(path, kind, { reveal: true })}
                onActive={setSearchActive}
              />
            )}
            <div className="bx-tree-wrap" hidden={searchActive}>
            <FileTree
              folders={folders}
              expanded={expanded}
              selectedPath={selection?.path ?? null}
              revealPath={reveal}
              onToggle={(path) => setUserExpanded((m) => new Map(m).set(path, !expanded.has(path)))}
              onSelect={(path, kind) => void select(path, kind)}
              onRetry={retry}
            />
            </div>
            <div
              className="bx-separator"
              role="separator"
              aria-orientation="vertical"
              aria-label={t('bridgeExplorer.resizeFileTree')}
              aria-valuenow={treeWidth}
              onPointerDown={startResize}
            />
          </aside>
        </>
      )}
      <main className="bx-main">
        {!external && !fileError?.outside && tabs.tabs.length > 0 && (
          <div className="bx-tabs" role="toolbar" aria-label={t('bridgeExplorer.tabs.label')}>
            {tabs.tabs.map((tab) => {
              const name = tab.path === '' ? payload.workspaceName : lastSegment(tab.path);
              const active = tabs.activePath === tab.path;
              return (
                <div
                  key={tab.path}
                  className={`bx-tab${active ? ' bx-tab-active' : ''}${tab.pinned ? '' : ' bx-tab-preview'}`}
                  onAuxClick={(e) => e.button === 1 && void closeTabAt(tab.path)}
                >
                  <button
                    type="button"
                    className="bx-tab-open"
                    aria-current={active ? 'page' : undefined}
                    ref={active ? activeTabRef : undefined}
                    title={tab.pinned ? tab.path : `${tab.path}\n${t('bridgeExplorer.tabs.pin', { name })}`}
                    onClick={() => activateTab(tab.path, tab.kind)}
                    onDoubleClick={() => setTabs((s) => pinTab(s, tab.path))}
                    onKeyDown={(e) => {
                      const i = tabs.tabs.indexOf(tab);
                      const n = tabs.tabs.length;
                      const to = { ArrowLeft: (i - 1 + n) % n, ArrowRight: (i + 1) % n, Home: 0, End: n - 1 }[e.key];
                      if (to === undefined) return;
                      e.preventDefault();
                      const next = tabs.tabs[to];
                      activateTab(next.path, next.kind);
                    }}
                  >
                    {tab.kind === 'directory' ? <Folder size={13} aria-hidden /> : <File size={13} aria-hidden />}
                    <span>{name}</span>
                  </button>
                  <button
                    type="button"
                    className="bx-tab-close"
                    aria-label={t('bridgeExplorer.tabs.close', { name })}
                    onClick={() => void closeTabAt(tab.path)}
                  >
                    <X size={12} />
                  </button>
                </div>
              );
            })}
          </div>
        )}
        <header className="bx-header">
          <h1 className="bx-workspace-name" title={payload.workspaceName}>
            {payload.workspaceName}
          </h1>
          <Breadcrumb
            root={rootName}
            path={shownPath}
            full={external || shownPath.startsWith('/') || !!fileError?.outside}
            onOpen={(path) => void select(path, 'directory', { reveal: true })}
          />
          {payload.readOnly && onEnvironment && <EnvironmentSelect payload={payload} onChange={onEnvironment} />}
          <div className="bx-actions">
            {isPlatformWorkspace(payload) && (
              <IconButton
                label={t('bridgeExplorer.openExternal', { platform: payload.sourceType === 'tovra' ? 'Tovra' : 'Wexel' })}
                disabled={busy.has('web')}
                onClick={() => void openOnPlatform()}
              >
                <Globe size={15} />
              </IconButton>
            )}
            <IconButton label={t('bridgeExplorer.refresh')} onClick={() => void refresh()}>
              <RefreshCw size={15} />
            </IconButton>
            {isFile && file?.content !== undefined && isMarkdown(selection.path) && !editing && (
              <div className="bx-toggle" role="group" aria-label={t('bridgeExplorer.viewMode')}>
                <Button variant={markdownSource ? 'ghost' : 'secondary'} size="xs" aria-pressed={!markdownSource} onClick={() => setMarkdownSource(false)}>
                  {t('bridgeExplorer.preview')}
                </Button>
                <Button variant={markdownSource ? 'secondary' : 'ghost'} size="xs" aria-pressed={markdownSource} onClick={() => setMarkdownSource(true)}>
                  {t('bridgeExplorer.source')}
                </Button>
              </div>
            )}
            {isFile && file?.content !== undefined && isHtml(selection.path) && !editing && (
              <IconButton label={busy.has('html') ? t('bridgeExplorer.htmlPreview.opening') : t('bridgeExplorer.htmlPreview.open')} disabled={busy.has('html')} onClick={() => void openHtml()}>
                <Eye size={15} />
              </IconButton>
            )}
            {canEdit && (
              <IconButton label={t('bridgeExplorer.edit')} onClick={() => setDraft(file?.content ?? '')}>
                <Pencil size={15} />
              </IconButton>
            )}
            {editing && (
              <>
                <IconButton label={saving ? t('bridgeExplorer.saving') : t('bridgeExplorer.save')} disabled={!dirty || saving} onClick={() => void save(draft)}>
                  <Save size={15} />
                </IconButton>
                <IconButton
                  label={t('bridgeExplorer.cancelEdit')}
                  onClick={() => void askDiscard().then((ok) => ok && endEditing())}
                >
                  <X size={15} />
                </IconButton>
              </>
            )}
            {localApp && file?.document && (
              <IconButton
                label={busy.has('open') ? t('bridgeExplorer.openingWith') : t('bridgeExplorer.openWithApp', { app: localApp })}
                disabled={busy.has('open')}
                onClick={() => void openWithApp()}
              >
                <ExternalLink size={15} />
              </IconButton>
            )}
            {payload.downloadEnabled && isFile && (
              <IconButton
                label={busy.has('download') ? t('bridgeExplorer.downloading') : t('bridgeExplorer.download')}
                disabled={busy.has('download') || editing}
                onClick={() => void download()}
              >
                <Download size={15} />
              </IconButton>
            )}
            {canUpload && (
              <IconButton label={t('bridgeExplorer.upload.open')} onClick={() => setUploadOpen(true)}>
                <Upload size={15} />
              </IconButton>
            )}
          </div>
        </header>
        {Object.entries(lineErrors).map(([key, text]) =>
          text ? (
            <div key={key} className="bx-line-error" role="alert">
              {text}
            </div>
          ) : null,
        )}
        <section className="bx-pane">
          {initialLoading ? (
            <div className="bx-message" role="status">
              {t('bridgeExplorer.loading')}
            </div>
          ) : fileError ? (
            <div className="bx-message" role="alert">
              <span className="bx-error-text">{fileError.text}</span>
              {fileError.initial && onHome && (
                <div className="bx-dialog-buttons">
                  <Button variant="outline" size="sm" onClick={() => setInitialAttempt((n) => n + 1)}>
                    {t('bridgeExplorer.retry')}
                  </Button>
                  <Button variant="outline" size="sm" onClick={onHome}>
                    {t('bridgeExplorer.openWorkspaceHome')}
                  </Button>
                </div>
              )}
            </div>
          ) : selectedDir !== null ? (
            <DirectoryTable
              state={rootListing}
              onOpen={(path, kind) => void select(path, kind, { reveal: true })}
              onRetry={() => retry(selectedDir)}
            />
          ) : (
            <FilePane
              file={file}
              draft={draft}
              highlightLine={highlight}
              markdownSource={markdownSource}
              external={external}
              loadImage={loadImage}
              onOpenLink={(path, kind: LinkKind) => {
                if (kind === 'directory') return void select(path, 'directory', { reveal: true });
                const found: Promise<EntryKind> =
                  kind === 'metadata'
                    ? access.metadata(path).then(
                        (m) => (m.kind === 'directory' ? 'directory' : 'file'),
                        () => 'file',
                      )
                    : linkedKind(path, (folder) => access.list(folder));
                void found.then((k) => select(path, k, { reveal: true }));
              }}
              onDraft={setDraft}
              onSave={(text) => void save(text)}
              onOpenTarget={(path) => void select(path, 'file', { reveal: true })}
            />
          )}
        </section>
      </main>
      {uploadOpen && (
        <UploadDialog
          payload={payload}
          directoryPath={uploadTarget}
          targetName={uploadTarget === '' ? payload.workspaceName : uploadTarget}
          onUploaded={() => setRefreshToken(newToken())}
          onClose={() => setUploadOpen(false)}
        />
      )}
      {confirm && (
        <ConfirmDialog
          title={t('bridgeExplorer.discardChanges')}
          body={t('bridgeExplorer.discardChangesDescription')}
          keep={t('bridgeExplorer.keepEditing')}
          discard={t('bridgeExplorer.discardChangesAction')}
          onAnswer={(ok) => {
            setConfirm(null);
            if (ok) setDraft(null);
            confirm.resolve(ok);
          }}
        />
      )}
    </div>
  );
}
