// The smaller pieces of an agent's turn: its error with a hint, the tokens it used, the code it
// changed, the tasks it touched and its context compactions. All are read from data and drawn
// as text.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isRecord, listOf, nonBlank, textOf } from './agent-values';
import styles from './agent-content.module.css';

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

/** A token count: the locale's form below 1000, else three significant digits with K, M or G. */
export function formatTokens(n: number, locale = 'en-US'): string {
  if (n < 1000) return n.toLocaleString(locale);
  const units: [number, string][] = [[1e9, 'G'], [1e6, 'M'], [1e3, 'K']];
  for (const [size, unit] of units) {
    if (n >= size) return `${Number((n / size).toPrecision(3))}${unit}`;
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
  const tip = `${t('agent.tokens.input')}: ${fmt(counts.inputTokens)}, ${t('agent.tokens.output')}: ${fmt(counts.outputTokens)}`;
  return (
    <div className={styles.tokens} data-agent-content="token-usage" title={tip}>
      <span>{t(last ? 'agent.tokens.last' : 'agent.tokens.total')}</span>
      <span className={styles.tokenCount}>{fmt(counts.totalTokens)}</span>
      {fill !== null ? <span>{t('agent.tokens.context', { percent: fill })}</span> : null}
    </div>
  );
}

const kFixedHints = new Set([
  'agent.execution_environment_forbidden', 'agent.execution_environment_unavailable', 'agent.reauth_required',
  'agent.access_denied', 'agent.auth_not_configured', 'agent.credentials_missing',
]);

export function AgentErrorCard({ error }: { error: unknown }) {
  const { t } = useTranslation('message');
  const [open, setOpen] = useState(false);
  if (!isRecord(error)) return null;
  const code = textOf(error.code) ?? '';
  const details = nonBlank(error.details);
  const hint = kFixedHints.has(code)
    ? t(`agent.error.fixed.${code.slice('agent.'.length) as 'access_denied'}`)
    : code === 'agent.pending_interaction' ? details : null;
  return (
    <div className={styles.agentError} data-agent-content="agent-error" role="note">
      <p className={styles.errorTitle}>{textOf(error.message) ?? code}</p>
      {hint ? <p className={styles.hint}>{hint}</p> : null}
      {!hint && details ? (
        <>
          <button type="button" className={styles.toggle} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            {t(open ? 'agent.card.hideDetails' : 'agent.card.showDetails')}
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
  return <p className={styles.activity} data-agent-content="activity">{t(`agent.compaction.${key}`)}</p>;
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

export function DiffSummary({ diff }: { diff: unknown }) {
  const { t } = useTranslation('message');
  if (!isRecord(diff)) return null;
  let files = listOf(diff.files, (f) =>
    isRecord(f) ? { path: nonBlank(f.path) ?? t('agent.diff.unknownFile'), added: count(f.added) ?? 0, deleted: count(f.deleted) ?? 0 } : null);
  const raw = textOf(diff.rawDiff) ?? textOf(diff.diff);
  if (files.length === 0 && raw) files = filesOfRawDiff(raw.slice(0, 2_000_000)).slice(0, 200);
  const summary = isRecord(diff.summary) ? diff.summary : {};
  const added = count(summary.added) ?? files.reduce((n, f) => n + f.added, 0);
  const deleted = count(summary.deleted) ?? files.reduce((n, f) => n + f.deleted, 0);
  const total = count(summary.files) ?? files.length;
  return (
    <div className={styles.card} data-agent-content="diff">
      <div className={styles.cardTitle}>{t('agent.diff.title')}</div>
      <div className={styles.hint}>{t('agent.diff.summary', { files: total, added, deleted })}</div>
      <ul className={styles.diffFiles}>
        {files.map((f, i) => (
          <li key={`${i}:${f.path}`}>
            <code>{f.path}</code> <span className={styles.added}>+{f.added}</span> <span className={styles.deleted}>-{f.deleted}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function TaskChanges({ tasks }: { tasks: unknown }) {
  const { t } = useTranslation('message');
  const list = listOf(isRecord(tasks) ? tasks.tasks : null, (v) =>
    isRecord(v) && (nonBlank(v.title) || nonBlank(v.slug))
      ? { title: nonBlank(v.title) ?? (v.slug as string), status: textOf(v.status) ?? '', action: textOf(v.action) ?? '' }
      : null);
  if (list.length === 0) return null;
  const verb = (task: { status: string; action: string }) =>
    task.action === 'completed' || task.status === 'completed' ? 'completed' : task.action === 'create' ? 'created' : 'updated';
  return (
    <div className={styles.card} data-agent-content="tasks">
      <div className={styles.cardTitle}>{t('agent.tasks.title')}</div>
      <ul className={styles.diffFiles}>
        {list.map((task, i) => (
          <li key={`${i}:${task.title}`}><span className={styles.hint}>{t(`agent.tasks.${verb(task)}`)}</span> {task.title}</li>
        ))}
      </ul>
    </div>
  );
}
