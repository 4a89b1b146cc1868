// Builds the pages once, serves them on loopback and opens them in Debian's Chromium.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, preview, type PluginOption, type PreviewServer } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import react from '@vitejs/plugin-react';
import { installBrowserDouble, type Answer } from './browser-ipc-double';

const root = resolve(import.meta.dirname, '..');
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export interface AxeViolation {
  id: string;
  impact: string | null;
  help: string;
  targets: string[];
}

/** Runs axe-core over the page as it stands: the WCAG 2 A and AA rules and axe's best practices. */
export async function accessibilityViolations(page: Page): Promise<AxeViolation[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    type Result = { id: string; impact: string | null; help: string; nodes: { target: unknown[]; any: { message: string }[] }[] };
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{
      violations: Result[]; incomplete: Result[];
    }> } }).axe;
    const result = await axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
      resultTypes: ['violations', 'incomplete'],
    });
    // axe leaves text of the same colour as its background undecided (it may be hidden on
    // purpose); on these pages it is always a fault: a label nobody can read.
    const invisible = result.incomplete
      .filter((v) => v.id === 'color-contrast')
      .map((v) => ({ ...v, id: 'color-contrast-invisible', nodes: v.nodes.filter((n) => n.any.some((a) => / 1:1 contrast ratio/.test(a.message))) }))
      .filter((v) => v.nodes.length > 0);
    return [...result.violations, ...invisible].map((v) => ({
      id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')),
    }));
  });
}

/**
 * Checks the page as it stands in the scheme it was opened in, then in the other one (the pages
 * follow the system's scheme as it changes), and gives the violations of both, each named with
 * its scheme.
 */
export async function violationsInBothThemes(page: Page): Promise<AxeViolation[]> {
  const opened = (await page.evaluate(() => window.matchMedia('(prefers-color-scheme: dark)').matches)) ? 'dark' : 'light';
  const other = opened === 'dark' ? 'light' : 'dark';
  const named = (scheme: string, list: AxeViolation[]) => list.map((v) => ({ ...v, id: `${v.id} (${scheme})` }));
  const first = named(opened, await accessibilityViolations(page));
  await page.emulateMedia({ colorScheme: other });
  // The theme class changes on the media query's event; let styles and transitions settle.
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
  await page.waitForTimeout(250);
  const second = named(other, await accessibilityViolations(page));
  await page.emulateMedia({ colorScheme: opened });
  return [...first, ...second];
}

export interface Harness {
  baseUrl: string;
  open(
    path: string,
    answers: Record<string, Answer>,
    options?: { colorScheme?: 'light' | 'dark'; globals?: Record<string, unknown> },
  ): Promise<Page>;
  /** Checks the page with axe-core, then closes it. Every test ends its pages with this. */
  finish(page: Page): Promise<void>;
  close(): Promise<void>;
}

export interface DemoServer {
  baseUrl: string;
  browser: Browser;
  /** Checks the page with axe-core, then closes its context; fails on any violation. */
  finish(page: Page): Promise<void>;
  close(): Promise<void>;
}

/** Builds `root` into a folder of its own, serves the build on loopback and launches Chromium. */
async function serveBuild(
  root: string,
  name: string,
  config: { configFile?: false; plugins?: PluginOption[]; base?: string },
  browserArgs: string[] = [],
): Promise<DemoServer> {
  const outDir = mkdtempSync(join(tmpdir(), `tovra-${name}-`));
  await build({ root, ...config, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  const server: PreviewServer = await preview({
    root,
    configFile: config.configFile,
    logLevel: 'warn',
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  const baseUrl = server.resolvedUrls?.local[0]?.replace(/\/$/, '');
  if (!baseUrl) throw new Error('the preview server has no address');
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: browserArgs });
  return {
    baseUrl,
    browser,
    async finish(page) {
      const violations = await violationsInBothThemes(page);
      await page.context().close();
      if (violations.length > 0) throw new Error(`accessibility violations:\n${JSON.stringify(violations, null, 2)}`);
    },
    async close() {
      await browser.close();
      await new Promise<void>((done) => server.httpServer.close(() => done()));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/** Builds the app's pages, serves them and opens them in Chromium with the IPC double in the page. */
export async function startHarness(): Promise<Harness> {
  const served = await serveBuild(root, 'e2e', {});
  return {
    baseUrl: served.baseUrl,
    async open(path, answers, options) {
      const context = await served.browser.newContext({ colorScheme: options?.colorScheme ?? 'light', locale: 'en-US' });
      const page = await context.newPage();
      page.on('pageerror', (error) => console.error('page error:', error));
      await page.addInitScript(installBrowserDouble, answers);
      // The payload a window is opened with, as the shell's initialisation script sets it.
      if (options?.globals) {
        await page.addInitScript((globals) => Object.assign(window, globals), options.globals);
      }
      await page.goto(`${served.baseUrl}${path}`);
      return page;
    },
    finish: (page) => served.finish(page),
    close: () => served.close(),
  };
}

/**
 * The harness of a test file: started before its tests, closed after them. The file's tests use
 * it as they would the started harness.
 */
export function sharedHarness(): Harness {
  let started: Harness | undefined;
  beforeAll(async () => {
    started = await startHarness();
  });
  afterAll(async () => {
    await started?.close();
  });
  const live = () => {
    if (!started) throw new Error('the harness has not started');
    return started;
  };
  return {
    get baseUrl() {
      return live().baseUrl;
    },
    open: (path, answers, options) => live().open(path, answers, options),
    finish: (page) => live().finish(page),
    close: () => live().close(),
  };
}

/** Builds a demo page of the tests (its own root, without the app's pages), serves it, opens Chromium. */
export function startDemo(root: string, name: string): Promise<DemoServer> {
  return serveBuild(root, `${name}-e2e`, { configFile: false, plugins: [react()], base: '/' }, ['--no-sandbox']);
}

/** The commands every page asks at start, answered as a fresh install would. */
export const kStartAnswers: Record<string, Answer> = {
  app_get_info: { value: { version: '1.7.0' } },
  settings_get_language: { value: 'en' },
  settings_get_theme: { value: 'device' },
  settings_get_dev_mode: { value: false },
};

/** Ana, signed in to the homeserver every test speaks to. */
export const kSignedIn = { hasSession: true, homeserver: 'https://matrix.tovra.chat', userId: '@ana:matrix.tovra.chat', displayName: 'Ana', avatarUrl: null };

/**
 * A window of its own with Ana signed in: the start answers and what the window frame asks
 * once signed in (the pin, the tray and desktop badges, the meeting link settings, the log).
 */
export const kSignedInWindowAnswers: Record<string, Answer> = {
  ...kStartAnswers,
  window_pin_state: { value: false },
  update_tray_badge: { value: null },
  update_desktop_unread: { value: null },
  matrix_get_effective_meeting_config: { value: {} },
  matrix_restore_session: { value: kSignedIn },
  app_log_frontend: { value: null },
};

/** The arguments of each call of `command` the page has made, oldest first. */
export const callsOf = (page: Page, command: string) =>
  page.evaluate((c) => window.__E2E__.calls.filter((x) => x.command === c).map((x) => x.args), command);

/** Answers `command` with `answer` from now on. */
export const setAnswer = (page: Page, command: string, answer: Answer) =>
  page.evaluate(([c, a]) => void (window.__E2E__.answers[c] = a), [command, answer] as const);

/** The commands the page has asked that have no answer. */
export const unanswered = (page: Page) =>
  page.evaluate(() => window.__E2E__.calls.map((c) => c.command).filter((c) => !(c in window.__E2E__.answers)));

/** Saves a picture of the page when the run is asked for them (TOVRA_SCREENSHOTS_DIR). */
export async function screenshot(page: Page, name: string) {
  const dir = process.env.TOVRA_SCREENSHOTS_DIR;
  if (dir) await page.screenshot({ path: `${dir}/${name}` });
}
