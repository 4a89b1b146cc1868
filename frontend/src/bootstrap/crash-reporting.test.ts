import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import {
  captureCrash,
  captureUncaughtCrash,
  errorDetails,
  installCrashHandlers,
  kMaxReportsPerPage,
  platformFromUserAgent,
  reportRouteError,
  resetCrashReportingForTests,
  setCrashAppVersion,
  subscribeToCrashReport,
  subscribeToUncaughtCrashes,
} from './crash-reporting';

let ipc: IpcDouble;
// Reports go out on a timer of their own, here on the virtual clock.
const flush = () => vi.advanceTimersByTimeAsync(1);
const sentReports = () => ipc.callsOf('app_log_crash').map((a) => a.report as Record<string, string>);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  resetCrashReportingForTests();
  ipc = installIpcDouble({ windowLabel: 'settings', handlers: { app_log_crash: () => null } });
});
afterEach(() => {
  ipc.uninstall();
  vi.useRealTimers();
});

function errorWithStack(message: string, frame: string): Error {
  const e = new Error(message);
  e.stack = `Error: ${message}\n    at ${frame}\n    at other (x.js:1:1)`;
  return e;
}

describe('error text', () => {
  it.each([
    [new Error('boom'), 'boom'],
    [Object.assign(new TypeError(''), {}), 'TypeError'],
    ['plain text', 'plain text'],
    [null, 'null'],
    [undefined, 'undefined'],
    [{ code: 7 }, '{"code":7}'],
    [Symbol.for('s'), 'Symbol(s)'],
  ])('%s → %s', (value, message) => {
    expect(errorDetails(value).message).toBe(message);
  });

  it('falls back to the string form of a value JSON cannot write', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorDetails(cyclic).message).toBe('[object Object]');
  });

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit', 'macOS'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit', 'Linux'],
  ])('platform of %s', (ua, platform) => expect(platformFromUserAgent(ua)).toBe(platform));
});

describe('sending', () => {
  it('sends a repeated error once and again only when a capture adds its component stack', async () => {
    const e = errorWithStack('render failed', 'Row (row.tsx:3:9)');
    captureCrash(e, 'render');
    captureCrash(e, 'render');
    await flush();
    captureCrash(e, 'render');
    await flush();
    expect(sentReports()).toHaveLength(1);

    captureCrash(e, 'render', { componentStack: '\n    at Row\n    at List' });
    await flush();
    const reports = sentReports();
    expect(reports).toHaveLength(2);
    expect(reports[1].componentStack).toContain('at Row');
  });

  it('merges two errors with the same source and message within one flush', async () => {
    captureCrash(new Error('same'), 'window', { details: { message: 'same' } });
    captureCrash(errorWithStack('same', 'b (b.js:2:2)'), 'window');
    await flush();
    const reports = sentReports();
    expect(reports).toHaveLength(1);
    expect(reports[0].stack).toContain('b.js:2:2');
  });

  it('sends the report fields that have values and never the time', async () => {
    setCrashAppVersion('1.7.0');
    captureCrash('text only', 'unhandledrejection');
    await flush();
    const [report] = sentReports();
    expect(report).toEqual({
      source: 'unhandledrejection',
      message: 'text only',
      route: '/',
      windowLabel: 'settings',
      appVersion: '1.7.0',
      platform: expect.any(String) as string,
    });
    expect(report).not.toHaveProperty('occurredAt');
    expect(report).not.toHaveProperty('stack');
  });

  it('stops at the cap for new errors but still sends details of sent ones', async () => {
    const first = new Error('error 0');
    first.stack = undefined;
    captureCrash(first, 'window');
    for (let i = 1; i < kMaxReportsPerPage; i++) captureCrash(new Error(`error ${i}`), 'window');
    await flush();
    expect(sentReports()).toHaveLength(kMaxReportsPerPage);

    captureCrash(new Error('one too many'), 'window');
    await flush();
    expect(sentReports()).toHaveLength(kMaxReportsPerPage);

    captureCrash(first, 'window', { componentStack: 'at Late' });
    await flush();
    const reports = sentReports();
    expect(reports).toHaveLength(kMaxReportsPerPage + 1);
    expect(reports.at(-1)).toMatchObject({ message: 'error 0', componentStack: 'at Late' });
  });

  it('ignores a failing log command', async () => {
    ipc.handle('app_log_crash', () => Promise.reject(new Error('log down')));
    expect(() => captureCrash(new Error('x'), 'render')).not.toThrow();
    await flush();
    expect(sentReports()).toHaveLength(1);
  });

  it('names the window "browser" outside the desktop', () => {
    ipc.uninstall();
    expect(captureCrash(new Error('x'), 'render').windowLabel).toBe('browser');
  });
});

describe('enrichment and listeners', () => {
  it('tells report listeners of a richer report and uncaught listeners of every uncaught one', () => {
    const e = new Error('x');
    const uncaught: string[] = [];
    subscribeToUncaughtCrashes((r) => uncaught.push(r.message));
    const first = captureUncaughtCrash(e, 'render');
    const updates: (string | undefined)[] = [];
    subscribeToCrashReport(e, (r) => updates.push(r.componentStack));
    expect(captureCrash(e, 'render')).toBe(first);
    const richer = captureCrash(e, 'render', { componentStack: 'at App' });
    expect(richer).not.toBe(first);
    expect(updates).toEqual(['at App']);
    expect(uncaught).toEqual(['x']);
  });

  it('subscribing for an unknown error is a no-op', () => {
    const unsubscribe = subscribeToCrashReport(new Error('never captured'), () => {});
    expect(() => unsubscribe()).not.toThrow();
  });

  it('takes the route a router error names', () => {
    const report = reportRouteError(new Error('loader'), {
      componentStack: 'at Route',
      location: { pathname: '/rooms/!a', search: '?x=1' },
    });
    expect(report).toMatchObject({ source: 'render', route: '/rooms/!a?x=1', componentStack: 'at Route' });
  });
});

describe('global handlers', () => {
  it('captures window errors and rejections, and a second install replaces the first', async () => {
    installCrashHandlers();
    installCrashHandlers();
    window.dispatchEvent(new ErrorEvent('error', { error: new Error('thrown'), message: 'thrown' }));
    window.dispatchEvent(
      new ErrorEvent('error', { message: 'Script error', filename: 'app.js', lineno: 3, colno: 4 }),
    );
    const rejection = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(rejection, 'reason', { value: 'nobody caught me' });
    window.dispatchEvent(rejection);
    await flush();
    const reports = sentReports();
    expect(reports.map((r) => [r.source, r.message, r.stack?.split('\n')[0]])).toEqual([
      ['window', 'thrown', 'Error: thrown'],
      ['window', 'Script error', 'app.js:3:4'],
      ['unhandledrejection', 'nobody caught me', undefined],
    ]);
  });

  it('ignores errors without an error object that target an element', async () => {
    installCrashHandlers();
    const img = document.createElement('img');
    document.body.appendChild(img);
    img.dispatchEvent(new ErrorEvent('error', { message: 'load failed', bubbles: true }));
    await flush();
    expect(sentReports()).toHaveLength(0);
    img.remove();
  });
});
