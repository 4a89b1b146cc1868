// The timeline view on its own: what a jump to a message does to the rows.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimelineItem } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { kHighlightMs, RoomTimelineView, type RoomTimelineViewProps } from './room-timeline-view';
import { stubViewport } from './testing/render-rooms';
import { kRoom, message } from './testing/timeline-fixtures';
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
    const { rerender } = drawTimeline({ target: { eventId: '$e2', token: 1 } });
    expect(marked()).toEqual(['$e2']);
    act(() => void vi.advanceTimersByTime(kHighlightMs - 1));
    expect(marked()).toEqual(['$e2']);
    act(() => void vi.advanceTimersByTime(1));
    expect(marked()).toEqual([]);
    // The same request again (a redraw) leaves the row alone; a new one marks it once more.
    rerender({ target: { eventId: '$e2', token: 1 }, window: windowOf([message(1), message(2), message(3), message(4)]) });
    expect(marked()).toEqual([]);
    rerender({ target: { eventId: '$e2', token: 2 } });
    expect(marked()).toEqual(['$e2']);
  });

  it.each([
    ['while the rows load', { isLoading: true, window: windowOf([message(1), message(2)]) }],
    ['while the row is not loaded yet', { window: windowOf([message(1), message(3)]) }],
  ])('waits %s', (_, before: Partial<RoomTimelineViewProps>) => {
    const target = { eventId: '$e2', token: 1 };
    const { rerender } = drawTimeline({ ...before, target });
    expect(marked()).toEqual([]);
    rerender({ isLoading: false, window: windowOf([message(1), message(2), message(3)]) });
    expect(marked()).toEqual(['$e2']);
  });
});

describe('room timeline: an agent process and its reply', () => {
  const stream = message(1, { body: 'working', processSse: { processId: 'p1', bridgeId: 'b', streaming: false, hasProcessContent: false } });
  const reply = message(2, { body: 'The tests pass.', processRef: { eventId: '$e1', processId: 'p1' } });

  it('shows one row with the reply, and a jump to the reply marks that row', () => {
    drawTimeline({ window: windowOf([stream, reply, message(3)]), target: { eventId: '$e2', token: 1 } });
    expect(document.querySelectorAll('[data-event-id]')).toHaveLength(2);
    const row = document.querySelector('[data-event-id="$e1"]') as HTMLElement;
    expect(row).toHaveTextContent('The tests pass.');
    expect(row).not.toHaveTextContent('working');
    expect(marked()).toEqual(['$e1']);
  });
});
