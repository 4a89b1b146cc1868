// The tool-call detail window: one tool call's name and status with its input, output or error,
// each with a copy button, and word wrap. A running call is kept up to date from the main window.
import { useEffect, useEffectEvent, useMemo, useReducer, useState } from 'react';
import { Check, Copy, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { ToolCallDetailPayload } from '../../api/contract.generated';
import { listenBackendEvent, matrixApi } from '../../api/matrix-api';
import { copyTextToClipboard } from '../../bootstrap/external';
import type { PayloadGlobals } from '../../frame/page-payload';
import { ansiClasses, parseAnsi } from './ansi';
import { fieldsOf, ToolCallDetailEvents, isFinal, isJsonText, kNoDetail, receive, valueText, type DetailField } from '../../shared/tool-call-detail-state';
import { ToolCallStatusDot } from '../../shared/tool-call-status-dot';
import { HighlightedCode } from '../../ui/rich-text/code-block';
import './tool-call-detail.css';

const kCopyResetMs = 1600;
type Globals = Record<string, unknown>;

/** A command's output in its terminal colours, each run a span of text (never markup). */
function AnsiText({ text }: { text: string }) {
  const runs = useMemo(() => parseAnsi(text), [text]);
  return (
    <code className="ansi">
      {runs.map((run, i) => {
        const classes = ansiClasses(run.style);
        return classes ? <span key={i} className={classes}>{run.text}</span> : run.text;
      })}
    </code>
  );
}

function CopyIcon({ size, 'data-icon': icon }: { size: number; 'aria-hidden': boolean; 'data-icon': 'copy' | 'copied' | 'failed' }) {
  const Icon = icon === 'copied' ? Check : icon === 'failed' ? X : Copy;
  return <Icon size={size} aria-hidden data-icon={icon} />;
}

function Section({ field, value, wrap, tool }: { field: DetailField; value: unknown; wrap: boolean; tool: string }) {
  const { t } = useTranslation(['message', 'common']);
  const text = useMemo(() => valueText(value), [value]);
  const json = field !== 'error' && isJsonText(text);
  const terminal = !json && tool === 'Bash' && field !== 'input';
  const [copied, setCopied] = useState<{ text: string; ok: boolean } | null>(null);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(null), kCopyResetMs);
    return () => clearTimeout(timer);
  }, [copied]);
  const state = copied && copied.text === text ? copied : null;
  const label = state ? t(state.ok ? 'common:copied' : 'common:copyFailed') : t('common:copy');
  return (
    <section className="tool-call-detail__section">
      <div className="tool-call-detail__bar">
        <h2>{t(`message:toolCall.${field}`)}</h2>
        <button type="button" onClick={() => void copyTextToClipboard(text).then(() => setCopied({ text, ok: true }), () => setCopied({ text, ok: false }))}>
          <CopyIcon size={12} aria-hidden data-icon={state ? (state.ok ? 'copied' : 'failed') : 'copy'} /> {label}
        </button>
      </div>
      {json ? <HighlightedCode code={text} language="json" wrap={wrap} className="tool-call-detail__text" /> : (
        <pre className={`tool-call-detail__text${wrap ? ' tool-call-detail__text--wrap' : ''}`}>
          {terminal ? <AnsiText text={text} /> : <code>{text}</code>}
        </pre>
      )}
    </section>
  );
}

export function ToolCallDetailPage({ globals }: { globals: PayloadGlobals }) {
  const { t } = useTranslation('message');
  const [state, apply] = useReducer(receive, kNoDetail, (s) => receive(s, (window as unknown as Globals)[globals.initial]));
  const [wrap, setWrap] = useState(false);
  const deliver = useEffectEvent((raw: unknown) => apply(raw));

  useEffect(() => {
    const w = window as unknown as Globals;
    // An update may have set the initial global between the first render and mount.
    deliver(w[globals.initial]);
    w[globals.receive] = (raw: unknown) => deliver(raw);
    return () => void delete w[globals.receive];
  }, [globals.initial, globals.receive]);

  const shown = state.shown;
  const session = shown?.sessionId ?? null;
  const live = session !== null && shown !== null && !isFinal(shown.status);
  const newest = useEffectEvent(() => state.newestSession);
  useEffect(() => {
    if (!live || !session) return;
    let active = true;
    let unlisten: (() => void) | null = null;
    const take = (p: ToolCallDetailPayload | null) => {
      if (active && p?.sessionId === session && newest() === session) deliver(p);
    };
    listenBackendEvent(ToolCallDetailEvents.Updated, take).then(
      (u) => {
        if (!active) return u();
        unlisten = u;
        matrixApi.getToolCallDetailSnapshot(session).then(take, () => {});
      },
      () => void matrixApi.logFrontend('warn', 'Failed to subscribe to tool call detail updates').catch(() => {}),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [live, session]);

  return (
    <main className="tool-call-detail">
      <div className="tool-call-detail__header">
        {shown ? <ToolCallStatusDot status={shown.status} /> : null}
        <h1 className="tool-call-detail__title">{shown?.name || t('toolCall.details')}</h1>
        <span className="tool-call-detail__spacer" />
        <label className="tool-call-detail__wrap">
          <input type="checkbox" role="switch" checked={wrap} onChange={(e) => setWrap(e.target.checked)} />
          {t('toolCall.wordWrap')}
        </label>
      </div>
      <div className="tool-call-detail__body">
        {shown
          ? fieldsOf(shown.status).map((f) => <Section key={f} field={f} value={shown[f]} wrap={wrap} tool={shown.name} />)
          : <p className="tool-call-detail__empty">{t('toolCall.empty')}</p>}
      </div>
    </main>
  );
}
