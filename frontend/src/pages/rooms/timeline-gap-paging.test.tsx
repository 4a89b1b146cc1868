// The back end pages a room's timeline by itself to close a gap after a reconnect: the pane shows
// that paging and its failure as it shows the user's own, and a retry asks again.
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TimelinePagination } from '../../api/room-types';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRooms } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';

let ipc: IpcDouble;
let pagination: Partial<TimelinePagination>;
const path = `/rooms/${encodeURIComponent(kRoom)}`;
const kStart = { timeout: 5000 };

beforeEach(() => {
  stubViewport();
  pagination = {};
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_get_room_timeline_snapshot: () => snapshot([message(1, { body: 'after the gap' })], pagination),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => [],
    },
  });
});
afterEach(() => ipc.uninstall());

async function timelineUpdated(next: Partial<TimelinePagination>) {
  pagination = next;
  await act(async () => ipc.fire('matrix:timeline-updated', { roomId: kRoom }));
}

describe('room timeline: paging by the back end', { timeout: 20_000 }, () => {
  it('shows the back end paging, then its failure, and retries it on request', async () => {
    const user = userEvent.setup();
    await renderRooms(path);
    await screen.findByText('after the gap', { selector: 'p' }, kStart);
    expect(screen.queryByRole('status')).toBeNull();

    await timelineUpdated({ isBackPaginating: true });
    expect(await screen.findByRole('status')).toHaveTextContent('Loading earlier messages…');

    await timelineUpdated({ isBackPaginating: false, backPaginationError: 'timeline gap recovery page limit reached' });
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not load earlier messages.');
    expect(screen.queryByRole('status')).toBeNull();
    expect(ipc.callsOf('matrix_paginate_room_timeline')).toEqual([]);

    ipc.handle('matrix_paginate_room_timeline', () => {
      pagination = { hasReachedStart: true };
      return null;
    });
    await user.click(screen.getByRole('button', { name: 'Retry loading earlier messages' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(ipc.callsOf('matrix_paginate_room_timeline')).toEqual([{ roomId: kRoom, direction: 'backward', limit: 50 }]);
  });
});

describe('room timeline: an empty timeline', { timeout: 20_000 }, () => {
  it('asks for earlier messages once per answer when a page brings nothing', async () => {
    let items: ReturnType<typeof message>[] = [];
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot(items, pagination));
    await renderRooms(path);
    await waitFor(() => expect(ipc.callsOf('matrix_paginate_room_timeline')).toHaveLength(1), kStart);
    // Each update is a new answer: one more page is asked for, no more.
    await timelineUpdated({});
    await waitFor(() => expect(ipc.callsOf('matrix_paginate_room_timeline')).toHaveLength(2), kStart);
    items = [message(1, { body: 'the first one' })];
    await timelineUpdated({ hasReachedStart: true });
    await screen.findByText('the first one', { selector: 'p' }, kStart);
    expect(ipc.callsOf('matrix_paginate_room_timeline')).toHaveLength(2);
  });
});
