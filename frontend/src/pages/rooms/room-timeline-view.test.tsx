// The timeline view on its own: what a jump to a message does to the rows.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimelineItem } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { kEarlierBannerPx, kHighlightMs, RoomTimelineView, type RoomTimelineViewProps } from './room-timeline-view';
import { stubViewport } from '../../testing/viewport';
import { kBase, kRoom, message } from './testing/timeline-fixtures';
import { LocalOutbox } from './composer';
import type { TimelineWindow } from './timeline-window';

let ipc: IpcDouble;
beforeEach(() => {
  stubViewport();
  ipc = installIpcDouble({ handlers: {} });
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

const windowOf = (items: TimelineItem[]): TimelineWindow => ({
  items, latestLiveEventId: null, pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
});

function drawTimeline(props: Partial<RoomTimelineViewProps>) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@me:example.org' });
  const wrap = (p: Partial<RoomTimelineViewProps>): ReactElement => (
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <RoomTimelineView roomId={kRoom} window={windowOf([message(1), message(2), message(3)])} isLoading={false} isError={false}
          onRetryLoad={() => {}} onLoadEarlier={() => Promise.resolve()} {...p} />
      </I18nextProvider>
    </QueryClientProvider>
  );
  const view = render(wrap(props));
  return { rerender: (p: Partial<RoomTimelineViewProps>) => view.rerender(wrap({ ...props, ...p })) };
}

const marked = () => [...document.querySelectorAll('[data-event-id]')]
  .filter((el) => /highlighted/.test(el.className)).map((el) => el.getAttribute('data-event-id'));

describe('room timeline: a jump to a message', () => {
  it('marks the row for four seconds, and again for a new request', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { rerender } = drawTimeline({ target: { eventId: '$e2', requestToken: 1, threadRootEventId: null } });
    expect(marked()).toEqual(['$e2']);
    act(() => void vi.advanceTimersByTime(kHighlightMs - 1));
    expect(marked()).toEqual(['$e2']);
    act(() => void vi.advanceTimersByTime(1));
    expect(marked()).toEqual([]);
    // The same request again (a redraw) leaves the row alone; a new one marks it once more.
    rerender({ target: { eventId: '$e2', requestToken: 1, threadRootEventId: null }, window: windowOf([message(1), message(2), message(3), message(4)]) });
    expect(marked()).toEqual([]);
    rerender({ target: { eventId: '$e2', requestToken: 2, threadRootEventId: null } });
    expect(marked()).toEqual(['$e2']);
  });

  it.each([
    ['while the rows load', { isLoading: true, window: windowOf([message(1), message(2)]) }],
    ['while the row is not loaded yet', { window: windowOf([message(1), message(3)]) }],
  ])('waits %s', (_, before: Partial<RoomTimelineViewProps>) => {
    const target = { eventId: '$e2', requestToken: 1, threadRootEventId: null };
    const { rerender } = drawTimeline({ ...before, target });
    expect(marked()).toEqual([]);
    rerender({ isLoading: false, window: windowOf([message(1), message(2), message(3)]) });
    expect(marked()).toEqual(['$e2']);
  });
});

describe('room timeline: the banner of earlier messages', () => {
  const firstRowTop = () => {
    const row = document.querySelector<HTMLElement>('[data-index="0"]');
    return Number(/translateY\((-?[\d.]+)px\)/.exec(row?.style.transform ?? '')?.[1]);
  };
  const paging = (over: Partial<TimelineWindow['pagination']>): TimelineWindow => ({
    ...windowOf([message(1), message(2), message(3)]),
    pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null, ...over },
  });

  it.each([
    ['while earlier messages may load', paging({}), 'none'],
    ['while the back end loads them', paging({ isBackPaginating: true }), 'status'],
    ['when loading them failed', paging({ backPaginationError: 'offline' }), 'alert'],
    ['once the start is reached', windowOf([message(1), message(2), message(3)]), 'none'],
  ])('%s, the list keeps its 8 px top padding and the banner lies over it', (_, window, banner) => {
    drawTimeline({ window });
    expect(firstRowTop()).toBe(8);
    if (banner === 'none') {
      expect(screen.queryByRole('status')).toBeNull();
      return;
    }
    expect(screen.getByRole(banner as 'status' | 'alert')).toHaveStyle({ height: `${kEarlierBannerPx}px` });
  });
});

describe('room timeline: rows whose neighbours change', () => {
  // Each line of a row (its date line, its sentence, a sender's name) is 30 px high.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute('data-index') ? 30 * (this.childElementCount + (this.querySelector('[data-sender-line]') ? 1 : 0)) : 0;
    });
  });
  const state = (n: number, seconds: number): TimelineItem => ({
    kind: 'stateEvent',
    event: {
      itemId: `s${n}`, eventId: `$s${n}`, originServerTs: kBase + seconds * 1000, sender: '@ana:example.org',
      senderDisplayName: 'Ana', body: `Ana joined ${n}`, change: 'joined', target: '@ana:example.org', targetDisplayName: 'Ana',
    },
  });
  const rowTops = () => [...document.querySelectorAll<HTMLElement>('[data-index]')]
    .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
    .map((row) => Number(/translateY\((-?[\d.]+)px\)/.exec(row.style.transform)?.[1]));
  const gaps = () => rowTops().slice(1).map((top, i) => top - rowTops()[i]);
  const moreToLoad = (items: TimelineItem[]): TimelineWindow => ({ ...windowOf(items), pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null } });

  it('places the old first row at its new height when a page before it takes its date line', async () => {
    const { rerender } = drawTimeline({ window: moreToLoad([state(2, 0), state(3, 1), state(4, 2)]) });
    // The first row carries the date line: two lines.
    expect(gaps()).toEqual([60, 30]);
    rerender({ window: moreToLoad([state(1, -1), state(2, 0), state(3, 1), state(4, 2)]) });
    // Within the task that drew them (before the browser paints).
    await act(() => Promise.resolve());
    // No blank line is left under the row that lost its date line.
    expect(gaps()).toEqual([60, 30, 30]);
  });
});

describe('room timeline: an agent process and its reply', () => {
  const stream = message(1, { body: 'working', processSse: { processId: 'p1', bridgeId: 'b', streaming: false, hasProcessContent: false } });
  const reply = message(2, { body: 'The tests pass.', processRef: { eventId: '$e1', processId: 'p1' } });

  it('shows one row with the reply, and a jump to the reply marks that row', () => {
    drawTimeline({ window: windowOf([stream, reply, message(3)]), target: { eventId: '$e2', requestToken: 1, threadRootEventId: null } });
    expect(document.querySelectorAll('[data-event-id]')).toHaveLength(2);
    const row = document.querySelector('[data-event-id="$e1"]') as HTMLElement;
    expect(row).toHaveTextContent('The tests pass.');
    expect(row).not.toHaveTextContent('working');
    expect(marked()).toEqual(['$e1']);
  });
});

describe('room timeline: scrolling a focused timeline', () => {
  const kForward = { isForwardPaginating: false, hasReachedEnd: false, forwardPaginationError: null };
  const focusedWin = (n: number): TimelineWindow => ({
    items: [message(n), message(n + 1), message(n + 2)], latestLiveEventId: null,
    pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null },
  });

  function drawFocused(over: Partial<RoomTimelineViewProps> = {}) {
    const calls = { earlier: vi.fn(() => Promise.resolve()), later: vi.fn(() => Promise.resolve()), back: vi.fn() };
    const props: Partial<RoomTimelineViewProps> = {
      window: focusedWin(1), isFocused: true, hasLiveBridge: false, focusedPagination: kForward,
      onLoadEarlier: calls.earlier, onLoadLater: calls.later, onReturnToLatest: calls.back, ...over,
    };
    const view = drawTimeline(props);
    return { ...calls, rerender: view.rerender };
  }

  // Each scroll comes well after the one before, so only its own wheel turn counts as intent.
  let now = 0;
  beforeEach(() => void vi.spyOn(performance, 'now').mockImplementation(() => now));

  // The list is 5000 px high in a 600 px view: 0 is its top, 4400 its bottom.
  function scroll(to: number, wheel?: 'up' | 'down') {
    now += 1000;
    const log = document.querySelector('[role="log"]') as HTMLElement;
    if (wheel) fireEvent.wheel(log, { deltaY: wheel === 'up' ? -100 : 100 });
    Object.defineProperty(log, 'scrollTop', { configurable: true, writable: true, value: to });
    fireEvent.scroll(log);
  }

  it.each([
    ['down to the end asks for the next page', 4400, 'down', { later: 1, earlier: 0 }],
    ['near the end without a wheel asks for the next page', 4350, undefined, { later: 1, earlier: 0 }],
    ['up to the start asks for the page before', 0, 'up', { later: 0, earlier: 1 }],
    ['in the middle asks for nothing', 2000, 'down', { later: 0, earlier: 0 }],
  ] as const)('scrolling %s', (_, to, wheel, expected) => {
    const { later, earlier } = drawFocused();
    scroll(to, wheel);
    expect({ later: later.mock.calls.length, earlier: earlier.mock.calls.length }).toEqual(expected);
  });

  it('asks once per page, and again for the next one', () => {
    const { later, rerender } = drawFocused();
    scroll(4400, 'down');
    scroll(4400, 'down');
    expect(later).toHaveBeenCalledTimes(1);
    rerender({ window: focusedWin(2) });
    scroll(4400, 'down');
    expect(later).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the end is reached', { ...kForward, hasReachedEnd: true }],
    ['a page is loading', { ...kForward, isForwardPaginating: true }],
  ])('asks for no later page when %s', (_, focusedPagination) => {
    const { later } = drawFocused({ focusedPagination });
    scroll(4400, 'down');
    expect(later).not.toHaveBeenCalled();
  });

  it('after a failed page asks again only on a new downward scroll', async () => {
    const { later, rerender } = drawFocused({ focusedPagination: { ...kForward, forwardPaginationError: 'timeout' } });
    scroll(4350);
    expect(later).not.toHaveBeenCalled();
    scroll(4400, 'down');
    expect(later).toHaveBeenCalledTimes(1);
    const failing = vi.fn(() => Promise.reject(new Error('offline')));
    rerender({ onLoadLater: failing, focusedPagination: kForward, window: focusedWin(2) });
    scroll(4400, 'down');
    await act(async () => void (await Promise.resolve()));
    expect(failing).toHaveBeenCalledTimes(1);
    scroll(4350);
    expect(failing).toHaveBeenCalledTimes(1);
    scroll(4400, 'down');
    expect(failing).toHaveBeenCalledTimes(2);
  });

  it('asks for the earlier page again when the failed one is retried', async () => {
    const earlier = vi.fn(() => Promise.reject(new Error('offline')));
    drawFocused({ onLoadEarlier: earlier });
    scroll(0, 'up');
    await act(async () => void (await Promise.resolve()));
    expect(earlier).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('alert')).toHaveTextContent('Could not load earlier messages.');
    fireEvent.click(screen.getByRole('button', { name: 'Retry loading earlier messages' }));
    await act(async () => void (await Promise.resolve()));
    expect(earlier).toHaveBeenCalledTimes(2);
  });

  it('returns to the live timeline once it scrolls down past the end of a bridged focus', () => {
    const { later, back } = drawFocused({ hasLiveBridge: true, focusedPagination: { ...kForward, hasReachedEnd: true } });
    scroll(4400);
    expect(back).not.toHaveBeenCalled();
    scroll(4400, 'down');
    scroll(4400, 'down');
    expect(back).toHaveBeenCalledTimes(1);
    expect(later).not.toHaveBeenCalled();
  });

  it('shows the jump button on a focus that has not reached the live timeline, and it returns there', () => {
    const { back } = drawFocused();
    fireEvent.click(screen.getByRole('button', { name: 'Jump to latest' }));
    expect(back).toHaveBeenCalledTimes(1);
  });
});

describe('room timeline: a message arriving', () => {
  const live = (n: number): TimelineWindow => windowOf(Array.from({ length: n }, (_, i) => message(i + 1)));
  const grow = (win: TimelineWindow, n: number): TimelineWindow => ({ ...win, items: [...win.items, message(n)] });
  const nextFrame = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
  const log = () => screen.getByRole('log');

  it('draws only the new row: the rows it did not change keep their elements and are not drawn again', async () => {
    const renderBody = vi.fn((m: { body?: string | null }) => <p>{m.body}</p>);
    const first = live(5);
    const { rerender } = drawTimeline({ window: first, renderBody });
    const before = [...document.querySelectorAll('[data-event-id]')];
    expect(before).toHaveLength(5);
    renderBody.mockClear();
    rerender({ window: grow(first, 6) });
    await nextFrame();
    expect(renderBody.mock.calls.map(([m]) => m.body)).toEqual(['message 6']);
    expect([...document.querySelectorAll('[data-event-id]')].slice(0, 5)).toEqual(before);
  });

  it('keeps the place of a reader further up, and follows the end for a reader at the bottom', async () => {
    const writes: number[] = [];
    let top = 4400;
    const first = live(5);
    const { rerender } = drawTimeline({ window: first });
    Object.defineProperty(log(), 'scrollTop', { configurable: true, get: () => top, set: (v: number) => void writes.push((top = v)) });
    // At the bottom (the list is 5000 px high in a 600 px view): the new message is brought into view.
    fireEvent.scroll(log());
    rerender({ window: grow(first, 6) });
    await nextFrame();
    expect(writes.at(-1)).toBe(5000);
    // The reader turns the wheel up into the history: the next message leaves the rows where they are.
    fireEvent.wheel(log(), { deltaY: -100 });
    top = 1200;
    fireEvent.scroll(log());
    writes.length = 0;
    rerender({ window: grow(grow(first, 6), 7) });
    await nextFrame();
    await nextFrame();
    expect(writes).toEqual([]);
    expect(top).toBe(1200);
  });

  it('measures the new row in the frame after it is drawn', async () => {
    // Every row is 100 px high, more than its estimate.
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute('data-index') ? 100 : 0;
    });
    const tops = () => [...document.querySelectorAll<HTMLElement>('[data-index]')]
      .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
      .map((row) => Number(/translateY\((-?[\d.]+)px\)/.exec(row.style.transform)?.[1]));
    const first = live(2);
    const { rerender } = drawTimeline({ window: first });
    rerender({ window: grow(grow(first, 3), 4) });
    await nextFrame();
    const at = tops();
    expect(at.slice(1).map((t, i) => t - at[i])).toEqual([100, 100, 100]);
  });
});

describe('room timeline: the jump button on a live timeline', () => {
  let now = 0;
  beforeEach(() => void vi.spyOn(performance, 'now').mockImplementation(() => now));
  // The list is 5000 px high in a 600 px view: 4400 is its bottom.
  function scroll(to: number, wheel?: 'up') {
    now += 1000;
    const log = document.querySelector('[role="log"]') as HTMLElement;
    if (wheel) fireEvent.wheel(log, { deltaY: -100 });
    Object.defineProperty(log, 'scrollTop', { configurable: true, writable: true, value: to });
    fireEvent.scroll(log);
  }

  it.each([
    ['a scroll to the end without intent leaves it where it is', undefined, false],
    ['a wheel turn down to the end follows it again', 'down', true],
    ['a wheel turn down whose smooth scroll reaches the end late follows it again', 'late', true],
    ['a wheel turn down long before a scroll to the end leaves it where it is', 'stale', false],
  ] as const)('after the user scrolled up, %s', async (_what, wheel, follows) => {
    const first = windowOf([message(1), message(2), message(3)]);
    const { rerender } = drawTimeline({ window: first });
    const log = document.querySelector('[role="log"]') as HTMLElement;
    scroll(1900, 'up');
    now += 1000;
    if (wheel) fireEvent.wheel(log, { deltaY: 100 });
    // The scroll the wheel turn set off runs on in steps over a second before it arrives.
    if (wheel === 'late') {
      for (let top = 2000; top < 4390; top += 300) {
        now += 150;
        Object.defineProperty(log, 'scrollTop', { configurable: true, writable: true, value: top });
        fireEvent.scroll(log);
      }
    }
    if (wheel === 'stale') now += 1000;
    Object.defineProperty(log, 'scrollTop', { configurable: true, writable: true, value: 4390 });
    fireEvent.scroll(log);
    const writes: number[] = [];
    Object.defineProperty(log, 'scrollTop', { configurable: true, get: () => 4390, set: (v: number) => void writes.push(v) });
    rerender({ window: { ...first, items: [...first.items, message(4)] } });
    await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    expect(writes.length > 0).toBe(follows);
  });

  it('stays away while the view follows the end, and shows once the user scrolls up', () => {
    drawTimeline({ window: windowOf([message(1), message(2), message(3)]) });
    scroll(2000);
    expect(screen.queryByRole('button', { name: 'Jump to latest' })).toBeNull();
    scroll(1900, 'up');
    expect(screen.getByRole('button', { name: 'Jump to latest' })).toBeInTheDocument();
  });
});

describe('room timeline: what the pane hands the view', () => {
  const bodies = () => [...document.querySelectorAll('[data-index]')]
    .sort((a, b) => Number((a as HTMLElement).dataset.index) - Number((b as HTMLElement).dataset.index))
    .map((row) => row.querySelector('article p')?.textContent ?? row.textContent);

  it('draws the outbox\'s pending rows after the timeline\'s items, and only messages in a service-notification room', () => {
    const outbox = new LocalOutbox({ now: () => 1_000 });
    void outbox.enqueue({ roomId: kRoom, replyTarget: null, content: { msgtype: 'm.text', body: 'on its way' }, attachments: [] },
      { onSend: () => new Promise<string>(() => {}) });
    const state = { kind: 'stateEvent', event: { itemId: 's1', eventId: '$s1', originServerTs: kBase + 90_000, sender: '@bo:example.org', body: 'Bo joined' } } as TimelineItem;
    const { rerender } = drawTimeline({ window: windowOf([message(1), state, message(2)]), pending: outbox.getPendingMessages() });
    expect(bodies()).toEqual(['message 1', 'Bo joined', 'message 2', 'on its way']);
    rerender({ serviceRoom: true });
    expect(bodies()).toEqual(['message 1', 'message 2', 'on its way']);
  });

  it('asks for no earlier page while the pane loads one, and says that it does', () => {
    // The rows do not fill the view.
    stubViewport(600, 400);
    const onLoadEarlier = vi.fn(() => Promise.resolve());
    const unfinished = { ...windowOf([message(1)]), pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null } };
    const { rerender } = drawTimeline({ window: unfinished, onLoadEarlier, isLoadingEarlier: true });
    expect(screen.getByRole('status')).toHaveTextContent('Loading earlier messages…');
    expect(onLoadEarlier).not.toHaveBeenCalled();
    // Once the pane is done, the view asks itself.
    rerender({ isLoadingEarlier: false });
    expect(onLoadEarlier).toHaveBeenCalledTimes(1);
  });

  it('takes a load of earlier messages that answers nothing as done at once', async () => {
    stubViewport(600, 400);
    const onLoadEarlier = vi.fn(() => undefined);
    const unfinished = { ...windowOf([message(1)]), pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null } };
    drawTimeline({ window: unfinished, onLoadEarlier });
    expect(onLoadEarlier).toHaveBeenCalledTimes(1);
    await act(async () => Promise.resolve());
    expect(screen.queryByRole('status')).toBeNull();
    expect(onLoadEarlier).toHaveBeenCalledTimes(1);
  });

  it('tries a given-up read mark again once the sync works again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const onMarkRead = vi.fn(() => Promise.reject(new Error('offline')));
    ipc.handle('app_log_frontend', () => null);
    const w = { ...windowOf([message(1), message(2)]), latestLiveEventId: '$e2' };
    const { rerender } = drawTimeline({ window: w, onMarkRead, syncStatus: 'syncing' });
    for (const wait of [0, 1000, 2000, 4000]) await act(async () => void vi.advanceTimersByTime(wait));
    expect(onMarkRead).toHaveBeenCalledTimes(4);
    rerender({ syncStatus: 'offline' });
    await act(async () => void vi.advanceTimersByTime(10_000));
    expect(onMarkRead).toHaveBeenCalledTimes(4);
    rerender({ syncStatus: 'syncing' });
    await act(async () => Promise.resolve());
    expect(onMarkRead).toHaveBeenCalledTimes(5);
  });
});
