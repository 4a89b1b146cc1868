// Live progress of agent turns: one request per stream URL however many views show it, events
// folded into blocks, automatic retries, a small cache of finished streams, and a reset on
// session and organisation changes.
import { useCallback, useRef, useSyncExternalStore } from 'react';
import { onPageStoresReset } from './page-stores';

export interface ToolCall {
  toolCallId: string;
  conversationId: string | null;
  name: string;
  displayName: string | null;
  title: string | null;
  input: unknown;
  output: unknown;
  error: unknown;
  status: 'inprogress' | 'completed' | 'failed';
  state: string | null;
  approval: unknown;
  assignee: unknown;
  metadata: unknown;
  summary: unknown;
  ref: unknown;
}

export type StreamBlock =
  | { id: string; kind: 'text' | 'reasoning' | 'error' | 'planText'; text: string; active: boolean; durationMs?: number }
  | { id: string; kind: 'tool'; toolCall: ToolCall };

export interface StreamState {
  blocks: StreamBlock[];
  connected: boolean;
  closed: boolean;
  error: string | null;
}

export type ListenerMode = 'live' | 'history';

export const kLoadFailed = 'Failed to load process stream';
export const kParseFailed = 'Failed to parse process stream';
export const kEmptyState: StreamState = Object.freeze({ blocks: [], connected: false, closed: false, error: null });
export const kFailedState: StreamState = Object.freeze({ ...kEmptyState, error: kLoadFailed });

const kRetryDelays: Record<ListenerMode, number[]> = {
  live: [500, 1_500, 3_000, 6_000, 12_000, 30_000],
  history: [500, 1_500, 3_000, 5_000],
};
const kCompletedCacheSize = 20;
/**
 * The longest event the stream may send, in characters: a stream that never ends its event is
 * dropped before it fills the page's memory.
 */
export const kMaxEventChars = 8 * 1024 * 1024;

/** The stream's address on the homeserver, or null when none can be built. */
export function processStreamUrl(homeserver: string | null | undefined, bridgeId: string | null | undefined, processId: string): string | null {
  let base: URL;
  try {
    base = new URL((homeserver ?? '').trim());
  } catch {
    return null;
  }
  if (base.protocol !== 'http:' && base.protocol !== 'https:') return null;
  const segment = (bridgeId ?? '').replace(/^\/+|\/+$/g, '');
  const process = `/process/${encodeURIComponent(processId)}/stream`;
  if (!/^[A-Za-z0-9_-]+$/.test(segment)) return new URL(process, base).toString();
  const bridge = segment.endsWith('-bridge') ? segment : `${segment}-bridge`;
  return new URL(`/${bridge}${process}`, base).toString();
}

type Listener = { mode: ListenerMode; notify: () => void };

interface Entry {
  state: StreamState;
  listeners: Set<Listener>;
  abort: AbortController | null;
  retryTimer: ReturnType<typeof setTimeout> | null;
  retries: number;
  version: number;
  freshBatch: boolean;
}

class StreamFailure extends Error {
  constructor(readonly type: 'http' | 'no-body' | 'network' | 'stream' | 'too-large', readonly status?: number) {
    super(type === 'http' ? `Process stream request failed with status: ${status}` : type);
  }
}

const firstText = (...values: unknown[]) =>
  values.find((v): v is string => typeof v === 'string' && v.length > 0);
const nonBlank = (v: unknown) => (typeof v === 'string' && v.trim() ? v : null);

/** Applies one parsed event to the blocks; returns the blocks unchanged when it is not known. */
export function applyStreamEvent(blocks: StreamBlock[], event: Record<string, unknown>): StreamBlock[] {
  const type = event.type as string;
  const id = (prefix: string) => `${prefix}:${firstText(event.id, event.textId, event.reasoningId, event.blockId) ?? prefix}`;
  const index = (blockId: string) => blocks.findIndex((b) => b.id === blockId);
  const put = (block: StreamBlock) => {
    const i = index(block.id);
    return i < 0 ? [...blocks, block] : blocks.map((b, j) => (j === i ? block : b));
  };
  const textOf = (blockId: string) => {
    const b = blocks[index(blockId)];
    return b && b.kind !== 'tool' ? b.text : '';
  };
  const append = (prefix: string, kind: 'text' | 'reasoning' | 'error' | 'planText', extra: unknown, active: boolean) => {
    const blockId = id(prefix);
    const old = blocks[index(blockId)];
    const base = old && old.kind !== 'tool' ? old : undefined;
    return put({ ...(base ?? {}), id: blockId, kind, text: textOf(blockId) + (typeof extra === 'string' ? extra : ''), active });
  };
  switch (type) {
    case 'text-start':
      return put({ id: id('text'), kind: 'text', text: '', active: true });
    case 'reasoning-start':
      return put({ id: id('reasoning'), kind: 'reasoning', text: '', active: true });
    case 'text-delta':
      return append('text', 'text', event.delta, true);
    case 'reasoning-delta':
      return append('reasoning', 'reasoning', event.delta, true);
    case 'text-end':
    case 'reasoning-end': {
      const old = blocks[index(id(type === 'text-end' ? 'text' : 'reasoning'))];
      if (!old || old.kind === 'tool') return blocks;
      const next = { ...old, active: false };
      if (type === 'reasoning-end') {
        if (typeof event.reasoning === 'string' && event.reasoning) next.text = event.reasoning;
        if (typeof event.durationMs === 'number' && Number.isFinite(event.durationMs)) next.durationMs = event.durationMs;
      }
      return put(next);
    }
    case 'text':
      return append('text', 'text', firstText(event.text, event.delta), false);
    case 'error':
      return append('error', 'error', firstText(event.errorText, event.text), false);
    case 'plan-text':
      return append('plan', 'planText', firstText(event.text, event.delta), false);
    case 'tool-input-available':
    case 'tool-output-available':
    case 'tool-output-error': {
      const toolCallId = firstText(event.toolCallId, event.id) ?? 'tool';
      const oldBlock = blocks[index(`tool:${toolCallId}`)];
      const old = oldBlock?.kind === 'tool' ? oldBlock.toolCall : undefined;
      const status = type === 'tool-input-available' ? 'inprogress' : type === 'tool-output-available' ? 'completed' : 'failed';
      const pick = (key: string, read: (v: unknown) => unknown = (v) => v) =>
        key in event ? read(event[key]) : ((old as unknown as Record<string, unknown>)?.[key] ?? null);
      const toolCall: ToolCall = {
        toolCallId,
        conversationId: pick('conversationId', nonBlank) as string | null,
        title: pick('title', nonBlank) as string | null,
        state: pick('state', nonBlank) as string | null,
        input: pick('input'),
        metadata: pick('metadata'),
        summary: pick('summary'),
        ref: pick('ref'),
        name: firstText(event.toolName) ?? old?.name ?? 'tool',
        displayName: firstText(event.displayName) ?? old?.displayName ?? null,
        output: status === 'failed' ? null : 'output' in event ? event.output : (old?.output ?? null),
        error: status === 'completed' ? null : (event.error ?? event.errorText ?? old?.error ?? null),
        status,
        approval: old?.approval ?? null,
        assignee: old?.assignee ?? null,
      };
      return put({ id: `tool:${toolCallId}`, kind: 'tool', toolCall });
    }
    default:
      return blocks;
  }
}

/**
 * Collects decoded text until events are complete. Text is joined and cut only when a chunk may
 * end an event, so a long event costs its length once, however finely it arrives.
 */
export class EventBuffer {
  private pieces: string[] = [];
  private length = 0;
  // The last characters collected: a blank line may start in them ("\r\n\r" + "\n").
  private tail = '';

  /** The data of the events this chunk completes; throws when an event outgrows the limit. */
  push(chunk: string): string[] {
    if (!/\r?\n\r?\n/.test(this.tail + chunk)) {
      this.pieces.push(chunk);
      this.length += chunk.length;
      this.tail = (this.tail + chunk).slice(-3);
      if (this.length > kMaxEventChars) throw new StreamFailure('too-large');
      return [];
    }
    const { events, rest } = splitEvents(this.pieces.join('') + chunk);
    this.pieces = rest ? [rest] : [];
    this.length = rest.length;
    this.tail = rest.slice(-3);
    if (this.length > kMaxEventChars) throw new StreamFailure('too-large');
    return events;
  }
}

/** Cuts decoded text into the data of complete events; returns them and the unfinished rest. */
export function splitEvents(buffer: string): { events: string[]; rest: string } {
  const parts = buffer.split(/\r?\n\r?\n/);
  const rest = parts.pop() ?? '';
  const events: string[] = [];
  for (const part of parts) {
    const data = part
      .split(/\r?\n/)
      .filter((line) => line.startsWith('data:'))
      .map((line) => line.slice(5).replace(/^ +/, ''));
    if (data.length > 0) events.push(data.join('\n'));
  }
  return { events, rest };
}

export class ProcessStreamStore {
  private entries = new Map<string, Entry>();
  private completed: string[] = [];

  constructor(private readonly fetchFn: typeof fetch = (...a) => globalThis.fetch(...a)) {}

  getState(url: string): StreamState {
    return this.entries.get(url)?.state ?? kEmptyState;
  }

  subscribe(url: string, notify: () => void, mode: ListenerMode): () => void {
    const entry = this.entry(url);
    const listener: Listener = { mode, notify };
    entry.listeners.add(listener);
    this.touchCompleted(url);
    const { connected, closed, error } = entry.state;
    if (!connected && !closed && !error) this.start(url, entry, false);
    return () => {
      entry.listeners.delete(listener);
      this.evictCompleted();
    };
  }

  retry(url: string): void {
    const entry = this.entries.get(url);
    if (!entry) return;
    if (entry.state.connected && !entry.state.error && entry.retryTimer === null) return;
    if (entry.retryTimer !== null) clearTimeout(entry.retryTimer);
    entry.retryTimer = null;
    entry.retries = 0;
    entry.abort?.abort();
    this.completed = this.completed.filter((u) => u !== url);
    this.start(url, entry, true);
  }

  reset(): void {
    const listeners: Listener[] = [];
    for (const entry of this.entries.values()) {
      entry.version++;
      entry.abort?.abort();
      if (entry.retryTimer !== null) clearTimeout(entry.retryTimer);
      listeners.push(...entry.listeners);
    }
    this.entries.clear();
    this.completed = [];
    listeners.forEach((l) => l.notify());
  }

  private entry(url: string): Entry {
    let entry = this.entries.get(url);
    if (!entry) {
      entry = { state: kEmptyState, listeners: new Set(), abort: null, retryTimer: null, retries: 0, version: 0, freshBatch: false };
      this.entries.set(url, entry);
    }
    return entry;
  }

  private profile(entry: Entry): ListenerMode {
    return [...entry.listeners].some((l) => l.mode === 'live') ? 'live' : 'history';
  }

  private set(entry: Entry, state: StreamState) {
    entry.state = state;
    [...entry.listeners].forEach((l) => l.notify());
  }

  private start(url: string, entry: Entry, keepBlocks: boolean) {
    const version = ++entry.version;
    const abort = new AbortController();
    entry.abort = abort;
    entry.freshBatch = keepBlocks;
    this.completed = this.completed.filter((u) => u !== url);
    this.set(entry, { blocks: keepBlocks ? entry.state.blocks : [], connected: true, closed: false, error: null });
    void this.run(url, entry, version, abort.signal);
  }

  private async run(url: string, entry: Entry, version: number, signal: AbortSignal) {
    const current = () => entry.version === version && this.entries.get(url) === entry;
    try {
      let response: Response;
      try {
        response = await this.fetchFn(url, { headers: { Accept: 'text/event-stream' }, signal });
      } catch {
        if (signal.aborted) return;
        throw new StreamFailure('network');
      }
      if (!response.ok) throw new StreamFailure('http', response.status);
      if (!response.body) throw new StreamFailure('no-body');
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      const buffer = new EventBuffer();
      for (;;) {
        let chunk: ReadableStreamReadResult<string>;
        try {
          chunk = await reader.read();
        } catch {
          if (signal.aborted) return;
          throw new StreamFailure('stream');
        }
        if (!current()) return;
        if (chunk.done) break;
        let events: string[];
        try {
          events = buffer.push(chunk.value);
        } catch (e) {
          // Nothing more of this answer is read.
          void reader.cancel().catch(() => undefined);
          throw e;
        }
        if (events.length > 0) this.applyBatch(entry, events);
      }
      this.set(entry, { ...entry.state, connected: false, closed: true });
      this.markCompleted(url);
    } catch (e) {
      if (signal.aborted || !current()) return;
      const failure = e instanceof StreamFailure ? e : new StreamFailure('stream');
      // An oversized event comes again on every retry: that stream is given up at once.
      const retryable = failure.type === 'too-large' ? false
        : failure.type !== 'http' || failure.status === 404 || (failure.status ?? 0) >= 500;
      if (retryable && this.scheduleRetry(url, entry)) return;
      this.fail(url, entry);
    }
  }

  private applyBatch(entry: Entry, events: string[]) {
    let blocks = entry.freshBatch ? [] : entry.state.blocks;
    entry.freshBatch = false;
    let error = entry.state.error;
    for (const data of events) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(data);
      } catch {
        error = kParseFailed;
        continue;
      }
      if (parsed && typeof parsed === 'object' && typeof (parsed as { type?: unknown }).type === 'string') {
        blocks = applyStreamEvent(blocks, parsed as Record<string, unknown>);
      }
    }
    if (blocks !== entry.state.blocks || error !== entry.state.error) this.set(entry, { ...entry.state, blocks, error });
  }

  private scheduleRetry(url: string, entry: Entry): boolean {
    const delays = kRetryDelays[this.profile(entry)];
    if (entry.retries >= delays.length || entry.listeners.size === 0 || entry.retryTimer !== null) return false;
    const delay = delays[entry.retries++];
    const version = entry.version;
    entry.retryTimer = setTimeout(() => {
      entry.retryTimer = null;
      if (entry.version !== version) return;
      if (entry.listeners.size === 0) this.fail(url, entry);
      else this.start(url, entry, true);
    }, delay + Math.floor(Math.random() * delay * 0.25));
    return true;
  }

  private fail(url: string, entry: Entry) {
    this.set(entry, { ...entry.state, connected: false, error: kLoadFailed });
    this.markCompleted(url);
  }

  private markCompleted(url: string) {
    this.completed = [...this.completed.filter((u) => u !== url), url];
    this.evictCompleted();
  }

  private touchCompleted(url: string) {
    if (this.completed.includes(url)) this.markCompleted(url);
  }

  private evictCompleted() {
    while (this.completed.length > kCompletedCacheSize) {
      const victim = this.completed.find((u) => (this.entries.get(u)?.listeners.size ?? 0) === 0);
      if (!victim) return;
      this.completed = this.completed.filter((u) => u !== victim);
      this.entries.delete(victim);
    }
  }
}

export const processStreams = new ProcessStreamStore();
onPageStoresReset(() => processStreams.reset());

const isFinal = (s: StreamState) => s.blocks.length === 0 || s.closed || s.error !== null;

/** The current state of one process stream, with a function to try again. */
export function useProcessStream(
  homeserver: string | null | undefined,
  bridgeId: string | null | undefined,
  processId: string | null | undefined,
  enabled: boolean,
  history: boolean,
): StreamState & { retry: () => void } {
  const url = enabled && processId ? processStreamUrl(homeserver, bridgeId, processId) : null;
  const lastFinal = useRef<{ url: string | null; state: StreamState }>({ url: null, state: kEmptyState });
  const subscribe = useCallback(
    (notify: () => void) => (url ? processStreams.subscribe(url, notify, history ? 'history' : 'live') : () => {}),
    [url, history],
  );
  const read = useCallback((): StreamState => {
    if (!enabled || !processId) return kEmptyState;
    if (!url) return kFailedState;
    const state = processStreams.getState(url);
    if (!history) return state;
    if (isFinal(state)) {
      lastFinal.current = { url, state };
      return state;
    }
    if (lastFinal.current.url !== url) lastFinal.current = { url, state: { ...state, blocks: [] } };
    return lastFinal.current.state;
  }, [url, enabled, processId, history]);
  const state = useSyncExternalStore(subscribe, read, read);
  const retry = useCallback(() => {
    if (url) processStreams.retry(url);
  }, [url]);
  return { ...state, retry };
}
