// Crash reporting of one page: every uncaught error, unhandled rejection and render error
// becomes a FrontendCrashReport that is de-duplicated, enriched as more is learnt about the same
// error, and written to the back end's log with `app_log_crash`. Reporting never throws into
// the page and sends at most 40 distinct reports per page load.
import { isShellRuntime as isDesktop } from '../api/matrix-api';
import { currentWindowLabel, shellCalls } from '../api/shell-calls';

export type CrashSource = 'window' | 'unhandledrejection' | 'render';

export interface FrontendCrashReport {
  source: CrashSource;
  message: string;
  stack?: string;
  componentStack?: string;
  route: string;
  windowLabel: string;
  appVersion: string;
  platform: string;
  occurredAt: string;
}

export interface CrashDetails {
  message: string;
  stack?: string;
  componentStack?: string;
}

export interface CaptureOptions {
  componentStack?: string;
  route?: string;
  details?: CrashDetails;
}

export type UncaughtCrashListener = (report: FrontendCrashReport, error: unknown) => void;
export type CrashReportListener = (report: FrontendCrashReport) => void;

export const kMaxReportsPerPage = 40;

interface PendingEntry {
  report: FrontendCrashReport;
  error: object | undefined;
}

const pending = new Map<string, PendingEntry>();
let flushScheduled = false;
const sent = new Map<string, FrontendCrashReport>();
let sentCount = 0;
let reportsByError = new WeakMap<object, FrontendCrashReport>();
let reportListeners = new WeakMap<object, Set<CrashReportListener>>();
const uncaughtListeners = new Set<UncaughtCrashListener>();
let appVersion = '';

/** Fills `appVersion` of the reports made from now on. */
export function setCrashAppVersion(version: string): void {
  appVersion = version;
}

export function platformFromUserAgent(userAgent: string): string {
  if (/Macintosh|Mac OS X/.test(userAgent)) return 'macOS';
  if (/Windows/.test(userAgent)) return 'Windows';
  return 'Linux';
}

function isObject(value: unknown): value is object {
  return (typeof value === 'object' && value !== null) || typeof value === 'function';
}

/** The text of a value JSON cannot write: a function's source, a symbol, an object's tag (a cycle). */
function unserializableText(value: unknown): string {
  if (typeof value === 'object' && value !== null) return Object.prototype.toString.call(value);
  return typeof value === 'function' ? value.toString() : String(value);
}

/** The message and stack of whatever was thrown. */
export function errorDetails(error: unknown): CrashDetails {
  if (error instanceof Error) {
    return { message: error.message || error.name, stack: error.stack || undefined };
  }
  if (typeof error === 'string') return { message: error };
  if (error === null) return { message: 'null' };
  if (error === undefined) return { message: 'undefined' };
  try {
    const json = JSON.stringify(error);
    return { message: json === undefined ? unserializableText(error) : json };
  } catch {
    return { message: unserializableText(error) };
  }
}

function firstStackFrame(stack: string | undefined): string {
  if (!stack) return '';
  for (const line of stack.split('\n')) {
    const trimmed = line.trimStart();
    if (trimmed.startsWith('at ')) return trimmed;
  }
  return '';
}

const pendingKey = (r: FrontendCrashReport) =>
  `${r.source}|${r.message}|${firstStackFrame(r.stack)}`;
const mergeKey = (r: FrontendCrashReport) => `${r.source}|${r.message}`;

function currentRoute(): string {
  return typeof location === 'undefined' ? '' : location.pathname + location.search;
}

function windowLabelForReport(): string {
  if (!isDesktop()) return 'browser';
  try {
    return currentWindowLabel() ?? 'unknown';
  } catch {
    return 'unknown';
  }
}

function queue(report: FrontendCrashReport, error: object | undefined): void {
  pending.set(pendingKey(report), { report, error });
  if (!flushScheduled) {
    flushScheduled = true;
    setTimeout(flush, 0);
  }
}

function associate(error: object | undefined, report: FrontendCrashReport): void {
  if (error) reportsByError.set(error, report);
}

function enrich(
  error: object | undefined,
  report: FrontendCrashReport,
  options: CaptureOptions,
): FrontendCrashReport {
  const componentStack = options.componentStack ?? options.details?.componentStack;
  const stack = options.details?.stack;
  const newComponentStack = !report.componentStack && !!componentStack;
  const newStack = !report.stack && !!stack;
  const newRoute = options.route !== undefined && options.route !== report.route;
  if (!newComponentStack && !newStack && !newRoute) return report;
  const next: FrontendCrashReport = {
    ...report,
    componentStack: newComponentStack ? componentStack : report.componentStack,
    stack: newStack ? stack : report.stack,
    route: newRoute ? (options.route as string) : report.route,
  };
  associate(error, next);
  queue(next, error);
  if (error) {
    for (const listener of [...(reportListeners.get(error) ?? [])]) {
      try {
        listener(next);
      } catch {
        // A listener's failure must not stop reporting.
      }
    }
  }
  return next;
}

/** Records an error and returns its (possibly enriched) report. */
export function captureCrash(
  error: unknown,
  source: CrashSource,
  options: CaptureOptions = {},
): FrontendCrashReport {
  const errorObject = isObject(error) ? error : undefined;
  const known = errorObject && reportsByError.get(errorObject);
  if (known) return enrich(errorObject, known, options);

  const details = options.details ?? errorDetails(error);
  const probe = {
    source,
    message: details.message,
    stack: details.stack,
  } as FrontendCrashReport;
  const existing = pending.get(pendingKey(probe));
  if (existing) {
    associate(errorObject, existing.report);
    return enrich(errorObject, existing.report, options);
  }

  const report: FrontendCrashReport = {
    source,
    message: details.message,
    stack: details.stack,
    componentStack: options.componentStack ?? details.componentStack,
    route: options.route ?? currentRoute(),
    windowLabel: windowLabelForReport(),
    appVersion,
    platform: platformFromUserAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent),
    occurredAt: new Date().toISOString(),
  };
  associate(errorObject, report);
  queue(report, errorObject);
  return report;
}

/** As captureCrash, then tells the uncaught-error listeners (the crash screen). */
export function captureUncaughtCrash(
  error: unknown,
  source: CrashSource,
  options: CaptureOptions = {},
): FrontendCrashReport {
  const report = captureCrash(error, source, options);
  for (const listener of [...uncaughtListeners]) {
    try {
      listener(report, error);
    } catch {
      // Reporting never throws into the page.
    }
  }
  return report;
}

/** The router's error callback: a route error is a render error of the route it names. */
export function reportRouteError(
  error: unknown,
  info: { componentStack?: string | null; location?: { pathname: string; search?: string } } = {},
): FrontendCrashReport {
  const route = info.location ? info.location.pathname + (info.location.search ?? '') : undefined;
  return captureCrash(error, 'render', {
    componentStack: info.componentStack ?? undefined,
    route,
  });
}

export function reportFor(error: unknown): FrontendCrashReport | undefined {
  return isObject(error) ? reportsByError.get(error) : undefined;
}

export function subscribeToCrashReport(error: unknown, listener: CrashReportListener): () => void {
  if (!isObject(error) || !reportsByError.has(error)) return () => {};
  let set = reportListeners.get(error);
  if (!set) reportListeners.set(error, (set = new Set()));
  set.add(listener);
  return () => void set.delete(listener);
}

export function subscribeToUncaughtCrashes(listener: UncaughtCrashListener): () => void {
  uncaughtListeners.add(listener);
  return () => void uncaughtListeners.delete(listener);
}

const has = (value: string | undefined) => value !== undefined && value !== '';

function mergeGroup(reports: FrontendCrashReport[]): FrontendCrashReport {
  const merged = { ...reports[0] };
  for (const r of reports.slice(1)) {
    if (!has(merged.stack) && has(r.stack)) merged.stack = r.stack;
    if (!has(merged.componentStack) && has(r.componentStack)) {
      merged.componentStack = r.componentStack;
    }
    if (!has(merged.route) && has(r.route)) merged.route = r.route;
    if (!has(merged.windowLabel) && has(r.windowLabel)) merged.windowLabel = r.windowLabel;
    if (!has(merged.appVersion) && has(r.appVersion)) merged.appVersion = r.appVersion;
    if (!has(merged.platform) && has(r.platform)) merged.platform = r.platform;
    if (!has(merged.occurredAt) && has(r.occurredAt)) merged.occurredAt = r.occurredAt;
  }
  return merged;
}

const kComparedFields = [
  'stack',
  'componentStack',
  'route',
  'windowLabel',
  'appVersion',
  'platform',
  'occurredAt',
] as const;

function bringsNothingNew(before: FrontendCrashReport, next: FrontendCrashReport): boolean {
  return kComparedFields.every((f) => has(before[f]) || !has(next[f]));
}

function offer(report: FrontendCrashReport): void {
  const key = mergeKey(report);
  const before = sent.get(key);
  if (before && bringsNothingNew(before, report)) return;
  if (!before && sentCount >= kMaxReportsPerPage) return;
  sent.set(key, before ? mergeGroup([before, report]) : report);
  sentCount += 1;

  const payload: Record<string, string> = {};
  for (const f of [
    'source',
    'message',
    'stack',
    'componentStack',
    'route',
    'windowLabel',
    'appVersion',
    'platform',
  ] as const) {
    const value = report[f];
    if (has(value)) payload[f] = value as string;
  }
  try {
    shellCalls.logCrash(payload).catch(() => {});
  } catch {
    // Ignored: the log is best effort.
  }
}

function flush(): void {
  flushScheduled = false;
  const entries = [...pending.values()];
  pending.clear();
  const groups = new Map<string, FrontendCrashReport[]>();
  for (const entry of entries) {
    const latest = (entry.error && reportsByError.get(entry.error)) || entry.report;
    const key = mergeKey(latest);
    const group = groups.get(key);
    if (group) group.push(latest);
    else groups.set(key, [latest]);
  }
  for (const group of groups.values()) {
    try {
      offer(mergeGroup(group));
    } catch {
      // Reporting never throws into the page.
    }
  }
}

interface InstalledHandlers {
  error: (event: ErrorEvent) => void;
  rejection: (event: PromiseRejectionEvent) => void;
}

declare global {
  interface Window {
    __tovraCrashReportingHandlers?: InstalledHandlers;
  }
}

/** Installs the window's error and rejection handlers; a second call replaces the first pair. */
export function installCrashHandlers(): void {
  const previous = window.__tovraCrashReportingHandlers;
  if (previous) {
    window.removeEventListener('error', previous.error);
    window.removeEventListener('unhandledrejection', previous.rejection);
  }
  const handlers: InstalledHandlers = {
    error(event) {
      if (event.error !== undefined && event.error !== null) {
        captureCrash(event.error, 'window');
        return;
      }
      // Without an error object only the window's own errors count: resource load failures
      // target the element that failed.
      if (typeof Node !== 'undefined' && event.target instanceof Node) return;
      captureCrash(undefined, 'window', {
        details: {
          message: event.message || 'Unknown window error',
          stack: event.filename ? `${event.filename}:${event.lineno}:${event.colno}` : undefined,
        },
      });
    },
    rejection(event) {
      captureCrash(event.reason, 'unhandledrejection');
    },
  };
  window.addEventListener('error', handlers.error);
  window.addEventListener('unhandledrejection', handlers.rejection);
  window.__tovraCrashReportingHandlers = handlers;
}

/** Forgets all state; for tests, which load the module once per file. */
export function resetCrashReportingForTests(): void {
  pending.clear();
  flushScheduled = false;
  sent.clear();
  sentCount = 0;
  reportsByError = new WeakMap();
  reportListeners = new WeakMap();
  uncaughtListeners.clear();
  appVersion = '';
}
