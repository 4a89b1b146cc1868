// The file and task a message refers to, as chips under its content: a file opens in the bridge
// explorer of its workspace at its path, a task in the workspace's task window.
import { useQuery } from '@tanstack/react-query';
import { FileText, Folder, ListTodo } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { TimelineMessage } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { isRecord, nonBlank } from '../../shared/agent-values';
import { windowWorkspace, workspaceCommands, type ExplorerWindowOptions } from './workspace/workspace-commands';
import { isPlatformWorkspace, roomWorkspaces, type BoundWorkspace } from '../../shared/workspaces/workspace-model';
import { useOwnUserId } from '../../shared/people/use-people';
import { useSelectedWorkspace } from './workspace/workspace-selection';
import styles from './rooms.module.css';
import { errorLogText } from '../../api/command-errors';

export interface FileRef {
  path: string;
  kind: 'file' | 'directory';
  workspaceId: string | null;
  executionEnvironmentId: string | null;
  conversationId: string | null;
}

export interface TaskRef {
  slug: string;
  title: string | null;
}

export function readFileRef(v: unknown): FileRef | null {
  if (!isRecord(v)) return null;
  const path = nonBlank(v.path);
  if (!path || path.length > 4096 || path.includes('\0')) return null;
  return {
    path, kind: v.kind === 'directory' ? 'directory' : 'file', workspaceId: nonBlank(v.workspaceId),
    executionEnvironmentId: nonBlank(v.executionEnvironmentId), conversationId: nonBlank(v.conversationId),
  };
}

export function readTaskRef(v: unknown): TaskRef | null {
  if (!isRecord(v)) return null;
  const slug = nonBlank(v.slug);
  return slug ? { slug, title: nonBlank(v.title) } : null;
}

/** The last segment of a path, a trailing slash aside. */
export const lastSegment = (path: string) => path.replace(/\/+$/, '').split('/').pop() || path;

/** The explorer options of a file reference in its workspace: platform workspaces read-only, on their environment. */
export function fileRefOptions(ref: FileRef, w: BoundWorkspace, roomId: string): ExplorerWindowOptions {
  const options: ExplorerWindowOptions = { roomId, initialFilePath: ref.path, initialPathKind: ref.kind, conversationId: ref.conversationId };
  if (isPlatformWorkspace(w)) {
    options.readOnly = true;
    options.source = ref.executionEnvironmentId ? 'EXECUTION' : 'PRIMARY';
    options.executionEnvironmentId = ref.executionEnvironmentId;
  }
  return options;
}

/** Opens the task: platform workspaces open the task's detail, others the board's list. */
export function taskRefOpen(ref: TaskRef, w: BoundWorkspace, roomId: string) {
  const base = windowWorkspace(w, w.bridgeProvider ?? '');
  return isPlatformWorkspace(w)
    ? workspaceCommands.openWexelTaskDetail(base, { roomId, initialTaskRef: ref.slug })
    : workspaceCommands.openTaskBoard(base, { roomId, initialView: 'list', initialTaskSlug: ref.slug });
}

const logFailure = (what: string, error: unknown) => void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

function Chip({ icon, label, name, title, disabled, failure, onOpen }: {
  icon: ReactNode; label: string; name: string; title: string; disabled: boolean; failure: string; onOpen: () => Promise<unknown>;
}) {
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const open = () => {
    if (busy) return;
    setBusy(true);
    setFailed(false);
    onOpen().catch((error: unknown) => {
      setFailed(true);
      logFailure('opening a message reference failed', error);
    }).finally(() => setBusy(false));
  };
  return (
    <span className={styles.referenceChip}>
      <button type="button" className={styles.referenceButton} title={title} disabled={disabled} aria-busy={busy || undefined}
        aria-label={label} onClick={open}>
        {icon}<span>{name}</span>
      </button>
      {failed ? <span role="alert" className={styles.referenceError}>{failure}</span> : null}
    </span>
  );
}

const kNoWorkspaces: readonly BoundWorkspace[] = [];

export function MessageReferences({ message, roomId }: { message: TimelineMessage; roomId: string }) {
  const { t } = useTranslation('room');
  const file = readFileRef(message.fileReference);
  const task = readTaskRef(message.taskReference);
  const workspaces = useQuery({
    queryKey: queryKeys.room(roomId), queryFn: () => matrixApi.getRoom(roomId),
    enabled: (file !== null || task !== null) && roomId !== '', select: (room) => roomWorkspaces(room),
  }).data ?? kNoWorkspaces;
  // Without a workspace of its own a reference opens in the room's currently selected workspace.
  const current = useSelectedWorkspace(useOwnUserId(), roomId, workspaces);
  if (!file && !task) return null;
  const usable = (id: string | null) => (id ? workspaces.find((w) => w.id === id) ?? null : current);
  const fileSpace = file ? usable(file.workspaceId) : null;
  const taskSpace = task ? usable(null) : null;
  return (
    <div className={styles.references}>
      {file ? (
        <Chip icon={file.kind === 'directory' ? <Folder size={14} aria-hidden="true" /> : <FileText size={14} aria-hidden="true" />}
          name={lastSegment(file.path)} label={t('references.openFile', { name: lastSegment(file.path) })} title={file.path} disabled={!fileSpace?.bridgeProvider} failure={t('workspace.openFailed')}
          onOpen={() => (fileSpace ? workspaceCommands.openExplorer(windowWorkspace(fileSpace, fileSpace.bridgeProvider ?? ''), fileRefOptions(file, fileSpace, roomId)) : Promise.resolve())} />
      ) : null}
      {task ? (
        <Chip icon={<ListTodo size={14} aria-hidden="true" />} name={task.title ?? task.slug} label={t('references.openTask', { name: task.title ?? task.slug })} title={task.title ?? task.slug}
          disabled={!taskSpace?.bridgeProvider} failure={t('tasks.openFailed')}
          onOpen={() => (taskSpace ? taskRefOpen(task, taskSpace, roomId) : Promise.resolve())} />
      ) : null}
    </div>
  );
}
