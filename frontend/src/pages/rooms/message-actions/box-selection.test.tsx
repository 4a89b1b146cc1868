import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TimelineMessage } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { RoomTimelineView } from '../room-timeline-view';
import { stubViewport } from '../../../testing/viewport';
import { kRoom, message } from '../testing/timeline-fixtures';
import type { TimelineWindow } from '../timeline-window';
import { BoxSelectionContext, edgeStep, rowsInBox } from './box-selection';

describe('the box', () => {
  const rows = [{ index: 0, start: 0, end: 60 }, { index: 1, start: 60, end: 120 }, { index: 2, start: 120, end: 200 }];
  it.each([
    ['a box across two rows', { left: 0, top: 50, width: 200, height: 20 }, [0, 1]],
    ['a box inside one row', { left: 0, top: 130, width: 40, height: 40 }, [2]],
    ['a box 200 px wide and 8 px high', { left: 0, top: 50, width: 200, height: 8 }, []],
    ['a box 9 px wide', { left: 0, top: 0, width: 9, height: 300 }, []],
  ])('%s selects rows %j', (_what, box, indexes) => {
    expect(rowsInBox(rows, box)).toEqual(indexes);
  });

  it.each([
    [300, 0], [100, -20], [124, -10], [148, 0], [552, 0], [576, 10], [620, 20],
  ])('a pointer at %i scrolls by %i in a list from 100 to 600', (y, step) => {
    expect(edgeStep(y, 100, 600)).toBe(step);
  });
});

describe('dragging a box over the timeline', () => {
  let ipc: IpcDouble | undefined;
  afterEach(() => {
    ipc?.uninstall();
    vi.restoreAllMocks();
  });

  function draw(onSelect: (messages: TimelineMessage[]) => void) {
    ipc = installIpcDouble();
    stubViewport();
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@ana:example.org', homeserver: 'https://hs.example' });
    const items = [message(1, { body: 'one' }), message(2, { body: 'two' }), message(3, { body: 'three' })];
    const win: TimelineWindow = { items, latestLiveEventId: '$e3', pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null } };
    const renderActions = (_m: TimelineMessage, row: (button: ReactNode) => ReactNode) => row(null);
    return render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <BoxSelectionContext.Provider value={(_pane, messages) => onSelect(messages)}>
            <RoomTimelineView roomId={kRoom} window={win} isLoading={false} isError={false} onRetryLoad={() => {}}
              onLoadEarlier={() => Promise.resolve()} renderActions={renderActions} />
          </BoxSelectionContext.Provider>
        </I18nextProvider>
      </QueryClientProvider>,
    );
  }

  const press = (target: Element, x: number, y: number) => fireEvent.pointerDown(target, { button: 0, pointerId: 1, clientX: x, clientY: y });
  const move = (x: number, y: number) => act(() => void fireEvent.pointerMove(window, { pointerId: 1, clientX: x, clientY: y }));
  const release = (x: number, y: number) => act(() => void fireEvent.pointerUp(window, { pointerId: 1, clientX: x, clientY: y }));

  it('does not start for 5 px, then draws a box and selects the rows it crosses', () => {
    const onSelect = vi.fn<(messages: TimelineMessage[]) => void>();
    const { container } = draw(onSelect);
    const row = container.querySelector('article')!;
    press(row, 900, 5);
    move(903, 9);
    expect(container.querySelector('[data-box-selection]')).toBeNull();
    move(700, 90);
    expect(container.querySelector('[data-box-selection]')).not.toBeNull();
    expect(document.body.style.cursor).toBe('crosshair');
    release(700, 90);
    expect(container.querySelector('[data-box-selection]')).toBeNull();
    expect(document.body.style.cursor).toBe('');
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(onSelect.mock.calls[0][0].map((m) => m.body)).toContain('one');
  });

  it.each([
    ['a message\'s bubble', (c: HTMLElement) => c.querySelector('[data-message-bubble]')!],
    ['a button', (c: HTMLElement) => c.querySelector('button')!],
  ])('does not start on %s', (_what, targetOf) => {
    const onSelect = vi.fn();
    const { container } = draw(onSelect);
    press(targetOf(container), 900, 5);
    move(700, 90);
    release(700, 90);
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('is given up by Escape', () => {
    const onSelect = vi.fn();
    const { container } = draw(onSelect);
    press(container.querySelector('article')!, 900, 5);
    move(700, 90);
    act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect(container.querySelector('[data-box-selection]')).toBeNull();
    release(700, 90);
    expect(onSelect).not.toHaveBeenCalled();
    expect(screen.getAllByRole('article')).toHaveLength(3);
  });
});
