// Builds the pages once, serves them on loopback and opens them in Debian's Chromium.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, preview, type PreviewServer } from 'vite';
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
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{ violations: {
      id: string; impact: string | null; help: string; nodes: { target: unknown[] }[];
    }[] }> } }).axe;
    const result = await axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')),
    }));
  });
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

export async function startHarness(): Promise<Harness> {
  const outDir = mkdtempSync(join(tmpdir(), 'tovra-e2e-'));
  await build({ root, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  const server: PreviewServer = await preview({
    root,
    logLevel: 'warn',
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  const baseUrl = server.resolvedUrls?.local[0]?.replace(/\/$/, '');
  if (!baseUrl) throw new Error('the preview server has no address');
  const browser: Browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
  });
  return {
    baseUrl,
    async open(path, answers, options) {
      const context = await browser.newContext({ colorScheme: options?.colorScheme ?? 'light', locale: 'en-US' });
      const page = await context.newPage();
      page.on('pageerror', (error) => console.error('page error:', error));
      await page.addInitScript(installBrowserDouble, answers);
      // The payload a window is opened with, as the shell's initialisation script sets it.
      if (options?.globals) {
        await page.addInitScript((globals) => Object.assign(window, globals), options.globals);
      }
      await page.goto(`${baseUrl}${path}`);
      return page;
    },
    async finish(page) {
      const violations = await accessibilityViolations(page);
      await page.context().close();
      if (violations.length > 0) {
        throw new Error(`accessibility violations:\n${JSON.stringify(violations, null, 2)}`);
      }
    },
    async close() {
      await browser.close();
      await new Promise<void>((done) => server.httpServer.close(() => done()));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/** The commands every page asks at start, answered as a fresh install would. */
export const kStartAnswers: Record<string, Answer> = {
  app_get_info: { value: { version: '1.7.0' } },
  settings_get_language: { value: 'en' },
  settings_get_theme: { value: 'device' },
  settings_get_dev_mode: { value: false },
};

export interface DemoServer {
  baseUrl: string;
  browser: Browser;
  /** Checks the page with axe-core, then closes its context; fails on any violation. */
  finish(page: Page): Promise<void>;
  close(): Promise<void>;
}

/** Builds a demo page of the tests (its own root, without the app's pages), serves it, opens Chromium. */
export async function startDemo(root: string, name: string): Promise<DemoServer> {
  const outDir = mkdtempSync(join(tmpdir(), `tovra-${name}-e2e-`));
  await build({ root, configFile: false, plugins: [react()], logLevel: 'warn', base: '/', build: { outDir, emptyOutDir: true } });
  const server = await preview({ root, configFile: false, logLevel: 'warn', build: { outDir }, preview: { host: '127.0.0.1', port: 0 } });
  const baseUrl = server.resolvedUrls?.local[0]?.replace(/\/$/, '');
  if (!baseUrl) throw new Error('the preview server has no address');
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  return {
    baseUrl,
    browser,
    async finish(page) {
      const violations = await accessibilityViolations(page);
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
