import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applyStreamEvent,
  EventBuffer,
  kLoadFailed,
  kMaxEventChars,
  kParseFailed,
  processStreams,
  processStreamUrl,
  ProcessStreamStore,
  splitEvents,
  useProcessStream,
  type StreamBlock,
} from './process-stream';

const kUrl = 'https://hs.example/ops-bridge/process/p1/stream';

/** A response whose body the test writes to, chunk by chunk. */
function controlledResponse(status = 200) {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    response: new Response(body, { status }),
    write: (text: string) => controller.enqueue(encoder.encode(text)),
    end: () => controller.close(),
  };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Math, 'random').mockReturnValue(0);
});
afterEach(() => {
  processStreams.reset();
  vi.useRealTimers();
});

describe('stream address', () => {
  it.each([
    ['https://hs.example', '/ops/', 'p1', 'https://hs.example/ops-bridge/process/p1/stream'],
    ['https://hs.example', 'ops-bridge', 'p 1', 'https://hs.example/ops-bridge/process/p%201/stream'],
    ['https://hs.example', 'a.b', 'p1', 'https://hs.example/process/p1/stream'],
    ['https://hs.example', null, 'p1', 'https://hs.example/process/p1/stream'],
    [' ftp://hs.example ', 'ops', 'p1', null],
    ['not a url', 'ops', 'p1', null],
  ])('%s + %s + %s gives %s', (hs, bridge, process, url) => {
    expect(processStreamUrl(hs, bridge, process)).toBe(url);
  });
});

describe('event folding', () => {
  it('builds text, reasoning and tool blocks and keeps tool fields the event leaves out', () => {
    let blocks: StreamBlock[] = [];
    for (const e of [
      { type: 'text-start', id: 't1' },
      { type: 'text-delta', id: 't1', delta: 'Hel' },
      { type: 'text-delta', id: 't1', delta: 'lo' },
      { type: 'text-end', id: 't1' },
      { type: 'reasoning-start', reasoningId: 'r' },
      { type: 'reasoning-end', reasoningId: 'r', reasoning: 'thought', durationMs: 12 },
      { type: 'tool-input-available', toolCallId: 'c1', toolName: 'grep', input: { q: 1 }, title: '  ' },
      { type: 'tool-output-error', toolCallId: 'c1', errorText: 'denied' },
      { type: 'text-end', id: 'missing' },
      { type: 'unknown-kind' },
    ]) blocks = applyStreamEvent(blocks, e);
    expect(blocks).toHaveLength(3);
    expect(blocks[0]).toEqual({ id: 'text:t1', kind: 'text', text: 'Hello', active: false });
    expect(blocks[1]).toMatchObject({ id: 'reasoning:r', text: 'thought', durationMs: 12, active: false });
    expect(blocks[2]).toMatchObject({
      kind: 'tool',
      toolCall: { name: 'grep', input: { q: 1 }, title: null, status: 'failed', error: 'denied', output: null },
    });
  });
});

describe('stream store', () => {
  it('opens one request for two views and folds events as they arrive', async () => {
    const body = controlledResponse();
    const fetchFn = vi.fn(() => Promise.resolve(body.response));
    const store = new ProcessStreamStore(fetchFn);
    const a = vi.fn();
    store.subscribe(kUrl, a, 'live');
    store.subscribe(kUrl, vi.fn(), 'live');
    expect(fetchFn).toHaveBeenCalledTimes(1);
    expect(fetchFn.mock.calls[0]).toEqual([kUrl, expect.objectContaining({ headers: { Accept: 'text/event-stream' } })]);
    await settle();
    body.write('data: {"type":"text","id":"x","text":"a"}\r\n\r\ndata: not json\n\n');
    await settle();
    body.write('event: x\ndata: {"type":"text",\ndata: "id":"x","text":"b"}\n\n');
    body.end();
    await settle();
    const state = store.getState(kUrl);
    expect(state.blocks).toEqual([{ id: 'text:x', kind: 'text', text: 'ab', active: false }]);
    expect(state.error).toBe(kParseFailed);
    expect(state).toMatchObject({ connected: false, closed: true });
  });

  it('cuts events the same however finely the text arrives', () => {
    const text = 'data: {"a":1}\r\n\r\n: note\n\ndata: x\ndata:  y\n\ndata: tail';
    const whole = splitEvents(text).events;
    expect(whole).toEqual(['{"a":1}', 'x\ny']);
    for (const size of [1, 2, 3, 5]) {
      const buffer = new EventBuffer();
      const events: string[] = [];
      for (let i = 0; i < text.length; i += size) events.push(...buffer.push(text.slice(i, i + size)));
      expect(events).toEqual(whole);
    }
  });

  it('gives up at once on an event that never ends, before it fills the memory', async () => {
    const stream = controlledResponse();
    const fetchFn = vi.fn(() => Promise.resolve(stream.response));
    const store = new ProcessStreamStore(fetchFn);
    store.subscribe(kUrl, vi.fn(), 'live');
    await settle();
    stream.write('data: {"type":"text","text":"x"}\n\n');
    await settle();
    expect(store.getState(kUrl).blocks).toHaveLength(1);
    const piece = 'y'.repeat(1024 * 1024);
    for (let sent = 0; sent <= kMaxEventChars; sent += piece.length) stream.write(piece);
    await settle();
    expect(store.getState(kUrl)).toMatchObject({ connected: false, error: kLoadFailed });
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(fetchFn).toHaveBeenCalledTimes(1);
  });

  it('fails at once on 403', async () => {
    const store = new ProcessStreamStore(() => Promise.resolve(new Response('', { status: 403 })));
    store.subscribe(kUrl, vi.fn(), 'live');
    await settle();
    expect(store.getState(kUrl)).toMatchObject({ connected: false, error: kLoadFailed });
  });

  it.each([
    ['history', 4],
    ['live', 6],
  ] as const)('retries 503 answers with back-off and a %s view gives up after %i retries', async (mode, retries) => {
    const fetchFn = vi.fn(() => Promise.resolve(new Response('', { status: 503 })));
    const store = new ProcessStreamStore(fetchFn);
    store.subscribe(kUrl, vi.fn(), mode);
    await settle();
    expect(fetchFn).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(fetchFn).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fetchFn).toHaveBeenCalledTimes(2);
    expect(store.getState(kUrl).error).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(fetchFn).toHaveBeenCalledTimes(1 + retries);
    expect(store.getState(kUrl).error).toBe(kLoadFailed);
  });

  it('ends as failed when the last view leaves during a pending retry', async () => {
    const fetchFn = vi.fn(() => Promise.resolve(new Response('', { status: 404 })));
    const store = new ProcessStreamStore(fetchFn);
    const leave = store.subscribe(kUrl, vi.fn(), 'live');
    await settle();
    leave();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(fetchFn).toHaveBeenCalledTimes(1);
    expect(store.getState(kUrl).error).toBe(kLoadFailed);
  });
});

describe('trying again, resetting and the completed cache', () => {
  it('tries a finished stream again keeping its blocks until the new answer, and ignores a retry while one streams', async () => {
    const first = controlledResponse();
    const second = controlledResponse();
    const fetchFn = vi.fn().mockResolvedValueOnce(first.response).mockResolvedValueOnce(second.response);
    const store = new ProcessStreamStore(fetchFn);
    store.subscribe(kUrl, vi.fn(), 'live');
    await settle();
    first.write('data: {"type":"text","id":"x","text":"old"}\n\n');
    await settle();
    store.retry(kUrl);
    expect(fetchFn).toHaveBeenCalledTimes(1);
    first.end();
    await settle();
    expect(store.getState(kUrl)).toMatchObject({ closed: true });
    store.retry(kUrl);
    expect(fetchFn).toHaveBeenCalledTimes(2);
    expect(store.getState(kUrl)).toMatchObject({ connected: true, closed: false, error: null, blocks: [{ text: 'old' }] });
    await settle();
    second.write('data: {"type":"text","id":"y","text":"new"}\n\n');
    await settle();
    expect(store.getState(kUrl).blocks).toEqual([{ id: 'text:y', kind: 'text', text: 'new', active: false }]);
  });

  it('tries a failed stream again at once, with its automatic retries counted afresh', async () => {
    const fetchFn = vi.fn(() => Promise.resolve(new Response('', { status: 503 })));
    const store = new ProcessStreamStore(fetchFn);
    store.subscribe(kUrl, vi.fn(), 'history');
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(fetchFn).toHaveBeenCalledTimes(5);
    expect(store.getState(kUrl).error).toBe(kLoadFailed);
    store.retry(kUrl);
    await settle();
    expect(fetchFn).toHaveBeenCalledTimes(6);
    expect(store.getState(kUrl).error).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(fetchFn).toHaveBeenCalledTimes(10);
    expect(store.getState(kUrl).error).toBe(kLoadFailed);
  });

  it('resets: aborts the requests, drops pending retries and tells every view once', async () => {
    const signals: AbortSignal[] = [];
    const live = controlledResponse();
    const fetchFn = vi.fn((url: string, init?: RequestInit) => {
      signals.push(init!.signal!);
      return Promise.resolve(url === kUrl ? live.response : new Response('', { status: 503 }));
    });
    const store = new ProcessStreamStore(fetchFn as typeof fetch);
    const other = 'https://hs.example/process/p2/stream';
    const views = [vi.fn(), vi.fn(), vi.fn()];
    store.subscribe(kUrl, views[0], 'live');
    store.subscribe(kUrl, views[1], 'live');
    store.subscribe(other, views[2], 'live');
    await settle();
    live.write('data: {"type":"text","text":"a"}\n\n');
    await settle();
    for (const v of views) v.mockClear();
    store.reset();
    expect(views.map((v) => v.mock.calls.length)).toEqual([1, 1, 1]);
    expect(signals[0].aborted).toBe(true);
    expect(store.getState(kUrl)).toEqual({ blocks: [], connected: false, closed: false, error: null });
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(fetchFn).toHaveBeenCalledTimes(2);
  });

  it('forgets the oldest finished streams beyond twenty, keeping those still shown', async () => {
    const store = new ProcessStreamStore(() => Promise.resolve(new Response('data: {"type":"text","text":"t"}\n\n')));
    const url = (i: number) => `https://hs.example/process/p${i}/stream`;
    store.subscribe(url(0), vi.fn(), 'live');
    for (let i = 1; i <= 21; i++) {
      const leave = store.subscribe(url(i), vi.fn(), 'live');
      await settle();
      leave();
    }
    await settle();
    const kept = (i: number) => store.getState(url(i)).blocks.length === 1;
    // Twenty-two ended: the shown first one stays, the two oldest unshown ones go.
    expect([0, 1, 2, 3, 21].map(kept)).toEqual([true, false, false, true, true]);
  });
});

describe('useProcessStream', () => {
  it('shows a history view nothing partial until the stream closes', async () => {
    const body = controlledResponse();
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(body.response)));
    const { result } = renderHook(() => useProcessStream('https://hs.example', 'ops', 'p1', true, true));
    await settle();
    act(() => body.write('data: {"type":"text-delta","id":"x","delta":"par"}\n\n'));
    await settle();
    expect(result.current.blocks).toEqual([]);
    act(() => body.end());
    await settle();
    expect(result.current.blocks).toHaveLength(1);
    expect(result.current.closed).toBe(true);
    vi.unstubAllGlobals();
  });

  it('reads the failed state when no address can be built and the empty one when disabled', () => {
    expect(renderHook(() => useProcessStream('ftp://x', 'ops', 'p1', true, false)).result.current.error).toBe(kLoadFailed);
    expect(renderHook(() => useProcessStream('https://x', 'ops', 'p1', false, false)).result.current.error).toBeNull();
  });
});
