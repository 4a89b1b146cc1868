// A stand-in for the shell's IPC bridge in tests: records every command, answers from handlers
// the test installs, and lets the test deliver back-end events.
import type { BackendEvent, TovraBridge } from '../lib/ipc';

/** Answers a command with a value or a promise of one; a throw or rejection is the back end's error. */
export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface IpcCall {
  command: string;
  args: Record<string, unknown>;
}

export interface IpcDouble {
  readonly calls: IpcCall[];
  readonly emitted: { event: string; payload: unknown }[];
  /** Answers `command` with the handler's result (a thrown error or rejection rejects). */
  handle(command: string, handler: CommandHandler): void;
  /**
   * Delivers a back-end event to the listeners of `event`; `target` names the window it was
   * sent to (listeners for this window only hear it when it is this window's label).
   */
  fire(event: string, payload?: unknown, target?: string): void;
  listenerCount(event: string): number;
  callsOf(command: string): Record<string, unknown>[];
  uninstall(): void;
}

export interface IpcDoubleOptions {
  windowLabel?: string;
  handlers?: Record<string, CommandHandler>;
  /** Called with the event name whenever the page subscribes to an event. */
  onListen?: (event: string) => void;
}

/**
 * Installs the double as `window.__TOVRA__`. Commands without a handler reject the way the real
 * back end rejects a command it has no body for: with the bare text "Command <name> not found".
 */
export function installIpcDouble(options: IpcDoubleOptions = {}): IpcDouble {
  const handlers = new Map<string, CommandHandler>(Object.entries(options.handlers ?? {}));
  const listeners = new Map<string, Set<(e: BackendEvent) => void>>();
  const windowOnly = new WeakSet<(e: BackendEvent) => void>();
  const calls: IpcCall[] = [];
  const emitted: { event: string; payload: unknown }[] = [];
  let nextId = 1;

  const bridge: TovraBridge = {
    label: options.windowLabel ?? 'main',
    async invoke(command, args = {}) {
      calls.push({ command, args });
      const handler = handlers.get(command);
      if (!handler) throw `Command ${command} not found`;
      return await handler(args);
    },
    listen(event, handler, listenOptions) {
      options.onListen?.(event);
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const own = (e: BackendEvent) => handler(e);
      if (listenOptions?.window) windowOnly.add(own);
      set.add(own);
      return Promise.resolve(() => void set.delete(own));
    },
    emit(event, payload) {
      emitted.push({ event, payload });
    },
  };
  window.__TOVRA__ = bridge;

  return {
    calls,
    emitted,
    handle: (command, handler) => void handlers.set(command, handler),
    fire(event, payload, target) {
      const id = nextId++;
      for (const h of [...(listeners.get(event) ?? [])]) {
        if (windowOnly.has(h) && target !== bridge.label) continue;
        h({ event, id, payload });
      }
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    uninstall() {
      if (window.__TOVRA__ === bridge) delete window.__TOVRA__;
    },
  };
}
