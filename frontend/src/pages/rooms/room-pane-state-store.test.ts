import { beforeEach, describe, expect, it } from 'vitest';
import {
  chooseThread, kMaxRoomPaneStates, kRoomPaneStatesKey, kSaveDelayMs, RoomPaneStateStore, type RoomPaneLayout, type SaveTimer,
} from './room-pane-state-store';

/** A clock the test moves by hand. */
function manualTimer() {
  let now = 0;
  const due = new Map<number, { at: number; run: () => void }>();
  let next = 1;
  const timer: SaveTimer = {
    set: (run, ms) => (due.set(next, { at: now + ms, run }), next++),
    clear: (handle) => void due.delete(handle as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...due]) {
      if (t.at > now) continue;
      due.delete(id);
      t.run();
    }
  };
  return { timer, advance };
}

const layout: RoomPaneLayout = { activePane: 'left', roleHold: 'right', paneWidths: { left: 500, right: 600 }, stackWidths: null };
const stored = () => JSON.parse(localStorage.getItem(kRoomPaneStatesKey) ?? 'null') as { version: number; rooms: [string, unknown][] } | null;

beforeEach(() => localStorage.clear());

describe('room pane states', () => {
  it('saves a layout a moment after the last change, keeping the thread, and a thread at once', () => {
    const { timer, advance } = manualTimer();
    const store = new RoomPaneStateStore(localStorage, timer);
    store.setThreadRootEventId('!a:x', '$t');
    expect(stored()?.rooms).toEqual([['!a:x', { activePane: 'right', roleHold: 'right', threadRootEventId: '$t', paneWidths: null, stackWidths: null }]]);
    store.updateLayout('!a:x', layout);
    advance(kSaveDelayMs - 1);
    store.updateLayout('!a:x', { ...layout, activePane: 'right' });
    advance(kSaveDelayMs - 1);
    expect((stored()?.rooms[0][1] as { activePane: string }).activePane).toBe('right');
    expect(stored()?.rooms[0][1]).toMatchObject({ paneWidths: null });
    advance(1);
    expect(stored()).toEqual({ version: 2, rooms: [['!a:x', { ...layout, activePane: 'right', threadRootEventId: '$t' }]] });
    expect(new RoomPaneStateStore(localStorage, timer).get('!a:x')?.threadRootEventId).toBe('$t');
  });

  it('loads an older layout with its thread cleared and writes it again in the current one', () => {
    const { timer, advance } = manualTimer();
    localStorage.setItem(kRoomPaneStatesKey, JSON.stringify({ version: 1, rooms: [['!a:x', { ...layout, threadRootEventId: '$old' }]] }));
    const store = new RoomPaneStateStore(localStorage, timer);
    expect(store.get('!a:x')).toEqual({ ...layout, threadRootEventId: null });
    advance(kSaveDelayMs);
    expect(stored()?.version).toBe(2);
  });

  it.each([
    ['a bad pane', { ...layout, activePane: 'top' }],
    ['a zero width', { ...layout, paneWidths: { left: 0, right: 10 } }],
    ['a thread of another kind', { ...layout, threadRootEventId: 5 }],
  ])('drops a room with %s, keeping the others', (_what, bad) => {
    localStorage.setItem(kRoomPaneStatesKey, JSON.stringify({ version: 2, rooms: [['!bad:x', bad], ['', layout], ['!ok:x', { ...layout, threadRootEventId: null }]] }));
    const store = new RoomPaneStateStore(localStorage, manualTimer().timer);
    expect(store.get('!bad:x')).toBeNull();
    expect(store.get('!ok:x')).not.toBeNull();
  });

  it('keeps the 200 most recently written rooms', () => {
    const store = new RoomPaneStateStore(localStorage, manualTimer().timer);
    for (let i = 0; i <= kMaxRoomPaneStates; i++) store.updateLayout(`!r${i}:x`, layout);
    store.flush();
    expect(store.get('!r0:x')).toBeNull();
    expect(store.get('!r1:x')).not.toBeNull();
    expect(stored()?.rooms).toHaveLength(kMaxRoomPaneStates);
  });

  it('reads unreadable storage as empty', () => {
    localStorage.setItem(kRoomPaneStatesKey, '{oops');
    expect(new RoomPaneStateStore(localStorage, manualTimer().timer).get('!a:x')).toBeNull();
  });
});

describe('the thread a room opens with', () => {
  const withThread = { ...layout, threadRootEventId: '$stored' };
  it.each([
    [{ routedThread: '$r' }, { thread: '$r', activation: null, replaceAddress: false }],
    [{ entryThread: '$e' }, { thread: '$e', activation: null, replaceAddress: false }],
    [{ suppressRestore: true }, { thread: null, activation: null, replaceAddress: false }],
    [{}, { thread: '$stored', activation: null, replaceAddress: true }],
    [{ source: 'notification' }, { thread: '$stored', activation: 'left', replaceAddress: false }],
    [{ source: 'notification', routedThread: '$r' }, { thread: '$r', activation: 'right', replaceAddress: false }],
    [{ stored: null }, { thread: null, activation: null, replaceAddress: false }],
  ])('%j gives %j', (over, choice) => {
    expect(chooseThread({ source: null, routedThread: null, entryThread: null, suppressRestore: false, stored: withThread, ...over })).toEqual(choice);
  });
});
