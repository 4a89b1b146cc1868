// The raw JSON of one Matrix event as the back end holds it: the window gets only which event
// (its request), loads the source itself and shows it coloured, with copy and word wrap.
import { Braces } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { normalizeCommandError } from '../../api/command-errors';
import { currentWindow, matrixApi } from '../../api/matrix-api';
import { copyTextToClipboard } from '../../bootstrap/external';
import { HighlightedCode } from '../../ui/rich-text/code-block';
import './event-source.css';

export interface EventSourceRequest {
  roomId: string;
  eventId: string;
  mergedEventIds?: string[];
}

/**
 * The request as the back end gives it. Only what would break the page is refused: a request
 * without a text room and event is none (the event is shown as text). The merged identifiers go to
 * the command as they are; the back end refuses a list that is not one of texts with its own error,
 * which the window shows.
 */
export function eventSourceRequest(raw: unknown): EventSourceRequest | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.roomId !== 'string' || typeof r.eventId !== 'string') return null;
  const merged = r.mergedEventIds as string[] | undefined;
  return { roomId: r.roomId, eventId: r.eventId, ...(merged !== undefined ? { mergedEventIds: merged } : {}) };
}

/**
 * The text of a failed load: the back end's message, an exception's message, or its own text (a
 * text as it is, any other value as its JSON text rather than a generic object text).
 */
export function loadErrorText(error: unknown): string {
  const message = normalizeCommandError(error)?.message;
  if (message) return message;
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

type CopyState = 'idle' | 'success' | 'error';
type Loaded = { request: EventSourceRequest; value: unknown } | { request: EventSourceRequest; error: string };
const kCopyResetMs = 1600;

/** Closes this event source window, as Escape does. */
export const closeEventSourceWindow = (): Promise<void> => currentWindow.close();

export function EventSourcePage({ request }: { request: EventSourceRequest | null }) {
  const { t } = useTranslation(['message', 'common']);
  // What was loaded, for the request it was loaded for: an answer of an older request is no
  // answer to the current one.
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [wrap, setWrap] = useState(false);
  const [copied, setCopied] = useState<{ text: string; state: CopyState } | null>(null);

  useEffect(() => {
    if (!request) return;
    let current = true;
    matrixApi.getEventSource(request.roomId, request.eventId, request.mergedEventIds ?? []).then(
      (value) => current && setLoaded({ request, value }),
      (e: unknown) => current && setLoaded({ request, error: loadErrorText(e) }),
    );
    return () => {
      current = false;
    };
  }, [request]);

  const answer = loaded && loaded.request === request ? loaded : null;
  const source = answer && !('error' in answer) ? answer : null;
  const error = answer && 'error' in answer ? answer.error : null;
  const text = useMemo(() => (source ? (JSON.stringify(source.value, null, 2) ?? 'null') : ''), [source]);

  // A copy's outcome shows for a moment, and only for the text it copied.
  const copy: CopyState = copied && copied.text === text ? copied.state : 'idle';
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(null), kCopyResetMs);
    return () => clearTimeout(timer);
  }, [copied]);

  const copyLabel =
    copy === 'success' ? t('common:copied') : copy === 'error' ? t('common:copyFailed') : t('common:copy');
  const onCopy = () => {
    copyTextToClipboard(text).then(
      () => setCopied({ text, state: 'success' }),
      () => setCopied({ text, state: 'error' }),
    );
  };

  return (
    <div className="event-source">
      <header className="event-source__header">
        <Braces className="event-source__icon" size={16} aria-hidden="true" />
        <h1 className="event-source__title">{t('message:eventSource.title')}</h1>
        {request && (
          <code className="event-source__event-id" title={request.eventId}>
            {request.eventId}
          </code>
        )}
        <span className="event-source__spacer" />
        <button type="button" className="event-source__copy" title={copyLabel} disabled={!source} onClick={onCopy}>
          {copyLabel}
        </button>
        <label className="event-source__wrap">
          <input type="checkbox" role="switch" checked={wrap} onChange={(e) => setWrap(e.target.checked)} />
          {t('message:toolCall.wordWrap')}
        </label>
      </header>
      <main className="event-source__body">
        {error !== null ? (
          <div role="alert" className="event-source__error">
            {error}
          </div>
        ) : source ? (
          <HighlightedCode code={text} language="json" wrap={wrap} className="event-source__code" />
        ) : request ? (
          <div className="event-source__loading">{t('message:eventSource.loading')}</div>
        ) : null}
      </main>
    </div>
  );
}
