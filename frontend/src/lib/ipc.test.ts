import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import {
  currentWindow,
  currentWindowLabel,
  emit,
  invokeCommand,
  isDesktop,
  listen,
  NotInDesktopError,
} from './ipc';

let ipc: IpcDouble | null = null;
afterEach(() => {
  ipc?.uninstall();
  ipc = null;
});

describe('ipc outside the desktop', () => {
  it('rejects commands, delivers no events and names no window', async () => {
    expect(isDesktop()).toBe(false);
    expect(currentWindowLabel()).toBeNull();
    await expect(invokeCommand('app_get_info')).rejects.toBeInstanceOf(NotInDesktopError);
    const unlisten = await listen('matrix:rooms-updated', () => {});
    expect(() => unlisten()).not.toThrow();
    await expect(emit('app:x', 1)).resolves.toBeUndefined();
  });
});

describe('ipc in the desktop', () => {
  it('passes the command name and arguments and returns the answer', async () => {
    ipc = installIpcDouble({ handlers: { app_get_info: (args) => ({ echoed: args }) } });
    await expect(invokeCommand('app_get_info', { a: 1 })).resolves.toEqual({ echoed: { a: 1 } });
    expect(ipc.calls).toEqual([{ command: 'app_get_info', args: { a: 1 } }]);
  });

  it('rejects with the back end error value unchanged', async () => {
    const failure = { kind: 'NotFound', message: 'no such room' };
    ipc = installIpcDouble({
      handlers: {
        matrix_get_room: () => {
          throw failure;
        },
      },
    });
    await expect(invokeCommand('matrix_get_room')).rejects.toBe(failure);
  });

  it('delivers events until unlistened, and unlisten may run twice', async () => {
    ipc = installIpcDouble();
    const seen: unknown[] = [];
    const unlisten = await listen<{ n: number }>('matrix:rooms-updated', (e) => {
      seen.push([e.event, e.payload.n, typeof e.id]);
    });
    ipc.fire('matrix:rooms-updated', { n: 1 });
    ipc.fire('matrix:other', { n: 9 });
    unlisten();
    unlisten();
    ipc.fire('matrix:rooms-updated', { n: 2 });
    expect(seen).toEqual([['matrix:rooms-updated', 1, 'number']]);
    expect(ipc.listenerCount('matrix:rooms-updated')).toBe(0);
  });

  it('accepts a bridge whose listen answers at once', async () => {
    ipc = installIpcDouble();
    const bridge = window.__TOVRA__!;
    const plain = bridge.listen.bind(bridge);
    let off: () => void = () => {};
    bridge.listen = (event, handler) => {
      void Promise.resolve(plain(event, handler)).then((u) => (off = u));
      return () => off();
    };
    const seen: unknown[] = [];
    const unlisten = await listen('edit:undo', (e) => seen.push(e.payload));
    await Promise.resolve();
    ipc.fire('edit:undo', 'x');
    unlisten();
    ipc.fire('edit:undo', 'y');
    expect(seen).toEqual(['x']);
  });

  it('hears window-only events only when they are sent to this window', async () => {
    ipc = installIpcDouble({ windowLabel: 'code-view' });
    const seen: unknown[] = [];
    await listen('app:window-title-changed', (e) => seen.push(e.payload), { window: true });
    ipc.fire('app:window-title-changed', 'for everyone');
    ipc.fire('app:window-title-changed', 'for another', 'settings');
    ipc.fire('app:window-title-changed', 'for me', 'code-view');
    expect(seen).toEqual(['for me']);
  });

  it('window commands act on the calling window', async () => {
    ipc = installIpcDouble({ windowLabel: 'bridge-explorer-7', handlers: { 'plugin:window|close': () => null } });
    expect(currentWindowLabel()).toBe('bridge-explorer-7');
    await currentWindow.close();
    expect(ipc.callsOf('plugin:window|close')).toEqual([{}]);
  });

  it('asks the shell to focus the calling window', async () => {
    ipc = installIpcDouble({ windowLabel: 'settings', handlers: { 'plugin:window|set_focus': () => null } });
    await currentWindow.setFocus();
    expect(ipc.callsOf('plugin:window|set_focus')).toEqual([{}]);
  });

  it('reports the resizes of its window until unsubscribed', async () => {
    ipc = installIpcDouble({ windowLabel: 'code-view' });
    const sizes: { width: number; height: number }[] = [];
    const unlisten = await currentWindow.onResized((size) => sizes.push(size));
    window.dispatchEvent(new Event('resize'));
    unlisten();
    unlisten();
    window.dispatchEvent(new Event('resize'));
    expect(sizes).toEqual([{ width: window.innerWidth, height: window.innerHeight }]);
  });

  it('names its window and follows the titles sent to it alone', async () => {
    ipc = installIpcDouble({ windowLabel: 'code-view' });
    expect(currentWindow.label()).toBe('code-view');
    const titles: string[] = [];
    const unlisten = await currentWindow.onTitleChanged((title) => titles.push(title));
    ipc.fire('app:window-title-changed', 'Settings', 'settings');
    ipc.fire('app:window-title-changed', 'main.rs', 'code-view');
    unlisten();
    ipc.fire('app:window-title-changed', 'later', 'code-view');
    expect(titles).toEqual(['main.rs']);
  });
});
