// The smaller pieces of an agent's turn: its error with a hint, the tokens it used, the code it
// changed, the tasks it touched and its context compactions. All are read from data and drawn
// as text.
import { CheckCircle2, CircleDashed, LoaderCircle } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { Button } from '../../../ui/button';
import { activityCommands, sessionWorkspace, useTaskStatsRefresh, type CodeChanges } from './activity-links';
import { isRecord, kUnknownFile, listOf, nonBlank, textOf } from '../../../shared/agent-values';
import { useRoomFacts } from './service-notice';
import styles from './agent-content.module.css';
import { errorLogText } from '../../../api/command-errors';

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

/** A token count: the locale's form below 1000, else three significant digits with K, M or G. */
export function formatTokens(n: number, locale = 'en-US'): string {
  if (n < 1000) return n.toLocaleString(locale);
  // The unit follows the rounded value, so 999,999 reads "1M" rather than "1000K".
  const units: [number, string][] = [[1e3, 'K'], [1e6, 'M'], [1e9, 'G']];
  for (let i = 0; i < units.length; i++) {
    const [size, unit] = units[i];
    const shown = Number((n / size).toPrecision(3));
    if (shown < 1000 || i === units.length - 1) return `${shown}${unit}`;
  }
  return String(n);
}

interface Counts {
  inputTokens: number;
  outputTokens: number;
  totalTokens: number;
}

const readCounts = (v: unknown): Counts | null =>
  isRecord(v) && count(v.totalTokens) !== null
    ? { inputTokens: count(v.inputTokens) ?? 0, outputTokens: count(v.outputTokens) ?? 0, totalTokens: count(v.totalTokens)! }
    : null;

export function TokenUsage({ usage }: { usage: unknown }) {
  const { t, i18n } = useTranslation('message');
  if (!isRecord(usage)) return null;
  const last = readCounts(usage.last);
  const counts = last ?? readCounts(usage.total);
  if (!counts) return null;
  const ctx = isRecord(usage.context) ? usage.context : null;
  const used = count(ctx?.usedTokens);
  const window = count(ctx?.windowTokens);
  const fill = used !== null && window ? Math.min(100, Math.round((used / window) * 100)) : null;
  const fmt = (n: number) => formatTokens(n, i18n.language);
  const tip = `${t('tokenUsage.input')}: ${fmt(counts.inputTokens)}, ${t('tokenUsage.output')}: ${fmt(counts.outputTokens)}`;
  return (
    <div className={styles.tokens} data-agent-content="token-usage" title={tip}>
      <span>{t(last ? 'tokenUsage.lastTitle' : 'tokenUsage.totalTitle')}</span>
      <span className={styles.tokenCount}>{fmt(counts.totalTokens)}</span>
      {fill !== null ? <span>{t('tokenUsage.contextWindow', { percent: fill })}</span> : null}
    </div>
  );
}

// The error codes with a fixed hint, and the key of each hint's text.
type FixedHint =
  | 'executionEnvironmentForbidden' | 'executionEnvironmentUnavailable' | 'reauthRequired'
  | 'accessDenied' | 'authNotConfigured' | 'credentialsMissing';
const kFixedHints = new Map<string, FixedHint>([
  ['agent.execution_environment_forbidden', 'executionEnvironmentForbidden'],
  ['agent.execution_environment_unavailable', 'executionEnvironmentUnavailable'],
  ['agent.reauth_required', 'reauthRequired'],
  ['agent.access_denied', 'accessDenied'],
  ['agent.auth_not_configured', 'authNotConfigured'],
  ['agent.credentials_missing', 'credentialsMissing'],
]);

export function AgentErrorCard({ error }: { error: unknown }) {
  const { t } = useTranslation('message');
  const [open, setOpen] = useState(false);
  if (!isRecord(error)) return null;
  const code = textOf(error.code) ?? '';
  const details = nonBlank(error.details);
  const fixed = kFixedHints.get(code);
  const hint = fixed ? t(`agentError.fixed.${fixed}`) : code === 'agent.pending_interaction' ? details : null;
  return (
    <div className={styles.agentError} data-agent-content="agent-error" role="note">
      <p className={styles.errorTitle}>{textOf(error.message) ?? code}</p>
      {hint ? <p className={styles.hint}>{hint}</p> : null}
      {!hint && details ? (
        <>
          <button type="button" className={styles.toggle} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            {t(open ? 'card.hideDetails' : 'card.showDetails')}
          </button>
          {open ? <pre className={styles.toolValue}>{details}</pre> : null}
        </>
      ) : null}
    </div>
  );
}

export function ActivityLine({ activity }: { activity: unknown }) {
  const { t } = useTranslation('message');
  if (!isRecord(activity)) return null;
  const key = activity.phase === 'start' ? 'started' : activity.status === 'failed' ? 'failed' : 'completed';
  return <p className={styles.activity} data-agent-content="activity">{t(`agentActivity.compact.${key}`)}</p>;
}

interface DiffFile {
  path: string;
  added: number;
  deleted: number;
}

/** The files of a unified diff: split at "diff --git" lines, counting added and deleted lines. */
export function filesOfRawDiff(raw: string): DiffFile[] {
  const files: DiffFile[] = [];
  let current: DiffFile | null = null;
  for (const line of raw.split('\n')) {
    const head = /^diff --git a\/(.*) b\/(.*)$/.exec(line);
    if (head) {
      current = { path: head[2], added: 0, deleted: 0 };
      files.push(current);
    } else if (current && line.startsWith('+') && !line.startsWith('+++')) current.added++;
    else if (current && line.startsWith('-') && !line.startsWith('---')) current.deleted++;
  }
  return files;
}

const kMaxRawDiff = 2_000_000;

/** The code changes of a diff record as the code view window takes them. */
export function codeChangesOf(diff: unknown): CodeChanges {
  const d = isRecord(diff) ? diff : {};
  let files = listOf(d.files, (f) =>
    isRecord(f) ? {
      path: nonBlank(f.path) ?? kUnknownFile, status: textOf(f.status) ?? '', added: count(f.added) ?? 0, deleted: count(f.deleted) ?? 0,
      ...(typeof f.patch === 'string' ? { patch: f.patch.slice(0, kMaxRawDiff) } : {}),
    } : null);
  const raw = (textOf(d.rawDiff) ?? textOf(d.diff))?.slice(0, kMaxRawDiff) ?? null;
  if (files.length === 0 && raw) files = filesOfRawDiff(raw).slice(0, 200).map((f) => ({ ...f, status: '' }));
  const summary = isRecord(d.summary) ? d.summary : {};
  return {
    files,
    totalFiles: count(summary.files) ?? files.length,
    added: count(summary.added) ?? files.reduce((n, f) => n + f.added, 0),
    deleted: count(summary.deleted) ?? files.reduce((n, f) => n + f.deleted, 0),
    ...(raw ? { rawDiff: raw } : {}),
  };
}

/** The diff a diff record names by reference: the record of the detail, or its `diff` member. */
const detailDiff = (v: unknown) => (isRecord(v) && isRecord(v.diff) ? v.diff : v);

function Review({ diff, message, roomId }: { diff: Record<string, unknown>; message: TimelineMessage; roomId: string }) {
  const { t } = useTranslation('message');
  const room = useRoomFacts(roomId);
  const [state, setState] = useState<'idle' | 'loading' | 'loadFailed' | 'openFailed'>('idle');
  const ref = isRecord(diff.ref) && nonBlank(diff.ref.bridgeId) && nonBlank(diff.ref.diffPath)
    ? { bridgeId: diff.ref.bridgeId as string, diffPath: diff.ref.diffPath as string } : null;
  const review = async () => {
    setState('loading');
    let source: unknown = diff;
    if (ref) {
      try {
        source = detailDiff(await activityCommands.diffDetail(ref.bridgeId, ref.diffPath));
      } catch (error) {
        setState('loadFailed');
        void matrixApi.logFrontend('warn', `Failed to load diff: ${errorLogText(error)}`).catch(() => {});
        return;
      }
    }
    try {
      await activityCommands.openCodeChanges(codeChangesOf(source), sessionWorkspace(room.data, message));
      setState('idle');
    } catch (error) {
      setState('openFailed');
      void matrixApi.logFrontend('warn', `Failed to open code changes: ${errorLogText(error)}`).catch(() => {});
    }
  };
  return (
    <div className={styles.actions}>
      <Button size="xs" variant="outline" disabled={state === 'loading'} onClick={() => void review()}>
        {t(state === 'loading' ? 'diff.loading' : 'diff.review')}
      </Button>
      {state === 'loadFailed' ? <span className={styles.error} role="alert">{t('diff.loadFailed')}</span> : null}
      {state === 'openFailed' ? <span className={styles.error} role="alert">{t('agent.links.openChangesFailed')}</span> : null}
    </div>
  );
}

export function DiffSummary({ diff, message, roomId }: { diff: unknown; message: TimelineMessage; roomId: string }) {
  const { t } = useTranslation('message');
  if (!isRecord(diff)) return null;
  const { files, totalFiles: total, added, deleted } = codeChangesOf(diff);
  return (
    <div className={styles.card} data-agent-content="diff">
      <div className={styles.cardTitle}>{t('diff.title')}</div>
      <div className={styles.hint}>{t('diff.stats', { files: total, added, deleted })}</div>
      <ul className={styles.diffFiles}>
        {files.map((f, i) => (
          <li key={`${i}:${f.path}`}>
            <code>{f.path}</code> <span className={styles.added}>+{f.added}</span> <span className={styles.deleted}>-{f.deleted}</span>
          </li>
        ))}
      </ul>
      <Review diff={diff} message={message} roomId={roomId} />
    </div>
  );
}

/** A task row's mark: planned (and anything not begun), in progress, completed. */
function TaskStatusIcon({ status }: { status: string }) {
  const Icon = status === 'completed' ? CheckCircle2 : status === 'in_progress' ? LoaderCircle : CircleDashed;
  return <Icon size={14} aria-hidden="true" className={styles.taskStatusIcon} data-task-icon={status === 'completed' || status === 'in_progress' ? status : 'planned'} />;
}

export function TaskChanges({ tasks, message, roomId }: { tasks: unknown; message: TimelineMessage; roomId: string }) {
  const { t } = useTranslation('message');
  const room = useRoomFacts(roomId);
  const [failed, setFailed] = useState(false);
  const workspace = sessionWorkspace(room.data, message);
  useTaskStatsRefresh(`tasks:${roomId}:${message.eventId ?? message.itemId}`, true, room.data);
  const list = listOf(isRecord(tasks) ? tasks.tasks : null, (v) =>
    isRecord(v) && (nonBlank(v.title) || nonBlank(v.slug))
      ? { title: nonBlank(v.title) ?? (v.slug as string), slug: nonBlank(v.slug), status: textOf(v.status) ?? '', action: textOf(v.action) ?? '' }
      : null);
  const open = (slug: string) => {
    if (!workspace) return;
    setFailed(false);
    activityCommands.openTask(workspace, roomId, slug).catch((error: unknown) => {
      setFailed(true);
      void matrixApi.logFrontend('warn', `Failed to open task: ${errorLogText(error)}`).catch(() => {});
    });
  };
  if (list.length === 0) return null;
  // "Completed task" has no key of the tasks table: it stays with the agent texts.
  const verb = (task: { status: string; action: string }) =>
    task.action === 'completed' || task.status === 'completed'
      ? t('agent.tasks.completed')
      : t(task.action === 'create' ? 'tasks.created' : 'tasks.updated');
  return (
    <div className={styles.card} data-agent-content="tasks">
      <div className={styles.cardTitle}>{t('tasks.title')}</div>
      <ul className={styles.diffFiles}>
        {list.map((task, i) => (
          <li key={`${i}:${task.title}`} data-status={task.status}>
            <TaskStatusIcon status={task.status} />{' '}
            <span className={styles.hint}>{verb(task)}</span>{' '}
            {task.slug && workspace ? (
              <button type="button" className={styles.link} onClick={() => open(task.slug!)}>{task.title}</button>
            ) : task.title}
          </li>
        ))}
      </ul>
      {failed ? <p className={styles.error} role="alert">{t('tasks.openFailed')}</p> : null}
    </div>
  );
}
