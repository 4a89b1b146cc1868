// Builds the pages once, serves them on loopback and opens them in Debian's Chromium.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, preview, type PluginOption, type PreviewServer } from 'vite';
import { afterAll, beforeAll, expect } from 'vitest';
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

// Windows whose layout is one labelled landmark with no heading of its own: the invitation cards
// and the task list's toolbar and table. Every other rule holds for them.
const kWithoutHeading = new Set(['/pages/meeting-invitations.html', '/pages/wexel-task-list.html']);

/** Runs axe-core over the page as it stands: the WCAG 2 A and AA rules and axe's best practices. */
export async function accessibilityViolations(page: Page): Promise<AxeViolation[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const found = await axeViolations(page);
  return kWithoutHeading.has(new URL(page.url()).pathname) ? found.filter((v) => v.id !== 'page-has-heading-one') : found;
}

async function axeViolations(page: Page): Promise<AxeViolation[]> {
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
 * The light panels of the page in the dark theme: large visible boxes (a twentieth of the window
 * or more) filled with an opaque light colour, which leave a dark page with a white block. Pictures,
 * frames, the HTML preview's document area and a DOCX preview's pages (a document's own white
 * paper) are content.
 */
export async function lightPanels(page: Page): Promise<AxeViolation[]> {
  const targets = await page.evaluate(() => {
    const minArea = (window.innerWidth * window.innerHeight) / 20;
    const linear = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    const found: string[] = [];
    for (const el of document.querySelectorAll('body, body *')) {
      if (el.closest('img, video, canvas, iframe, svg, .html-preview__content, .doc-preview__docx')) continue;
      const box = el.getBoundingClientRect();
      const w = Math.min(box.right, window.innerWidth) - Math.max(box.left, 0);
      const h = Math.min(box.bottom, window.innerHeight) - Math.max(box.top, 0);
      if (w <= 0 || h <= 0 || w * h < minArea || !el.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(getComputedStyle(el).backgroundColor);
      if (!m || (m[4] !== undefined && Number(m[4]) < 0.9)) continue;
      const [r, g, b] = [m[1], m[2], m[3]].map((v) => linear(Number(v) / 255));
      if (0.2126 * r + 0.7152 * g + 0.0722 * b < 0.6) continue;
      const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/)[0]}` : '';
      found.push(`${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${cls}`);
    }
    return found;
  });
  return targets.length === 0 ? [] : [{ id: 'light-panel', impact: 'serious', help: 'A large light panel in the dark theme', targets }];
}

/**
 * The controls under `root` drawn in the browser's own look instead of the design's: buttons with
 * the raised native bevel or fill, fields with the sunken native border, selects in the
 * browser's appearance (the toolkit's combo box), visible file fields, controls in the browser's
 * control font (not the page's), tabs drawn the same whether selected or not, and toggle buttons
 * whose pressed one looks like the others. Runs in the page and needs nothing outside itself (the
 * dialog watcher installs it as it stands).
 */
function scanNativeControls(within: string | null, scope?: ParentNode): string[] {
  const root = scope ?? (within ? document.querySelector(within) : document);
  if (!root) return [];
  const name = (el: Element) => {
    const label = el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 40) ?? '';
    const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/)[0]}` : '';
    return `${el.tagName.toLowerCase()}${cls} "${label}"`;
  };
  const shown = (el: Element) => {
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && el.checkVisibility({ visibilityProperty: true, opacityProperty: true });
  };
  // What the browser draws a control in when no style of the page reaches it.
  const probe = document.createElement('button');
  probe.style.all = 'revert';
  document.body.append(probe);
  const nativeFill = getComputedStyle(probe).backgroundColor;
  const nativeFont = getComputedStyle(probe).fontSize;
  probe.remove();
  const pageFont = getComputedStyle(document.body).fontSize;
  const found: string[] = [];
  // What tells a selected tab or a pressed toggle from the others.
  const look = (el: Element) => {
    const s = getComputedStyle(el);
    return [s.backgroundColor, s.color, s.fontWeight, s.borderBottomColor, s.borderBottomWidth, s.boxShadow, s.textDecorationLine, s.outlineStyle].join('|');
  };
  const fields = 'input:not([type="hidden"], [type="checkbox"], [type="radio"], [type="range"], [type="color"], [type="file"]), textarea, select';
  const outside = (el: Element) => el.closest('.html-preview__content, .doc-preview__docx, [contenteditable="true"]') !== null;
  // A file field shows the browser's own button and its "no file selected" in the browser's
  // language, never the interface's: the design hides it behind a button of its own.
  for (const el of root.querySelectorAll('input[type="file"]')) {
    if (shown(el) && !outside(el)) found.push(`${name(el)}: a bare file field`);
  }
  for (const el of root.querySelectorAll(`button, [role="tab"], input[type="button"], input[type="submit"], ${fields}`)) {
    if (!shown(el) || outside(el)) continue;
    const style = getComputedStyle(el);
    const borders = [style.borderTopStyle, style.borderRightStyle, style.borderBottomStyle, style.borderLeftStyle];
    const isField = el.matches(fields) && !el.matches('input[type="button"], input[type="submit"]');
    if (!isField && (borders.includes('outset') || style.backgroundColor === nativeFill)) found.push(`${name(el)}: native button look`);
    else if (isField && borders.includes('inset')) found.push(`${name(el)}: native field border`);
    // A select the page leaves in the browser's appearance is drawn by the toolkit (the GTK
    // combo in the app's window), whatever its border, fill or font.
    else if (el.matches('select') && style.appearance !== 'none') found.push(`${name(el)}: the browser's own picker`);
    // A control's font shows where it has words: a field always, a button with a label of its own.
    else if ((isField || /\p{L}/u.test(el.textContent ?? '')) && style.fontSize === nativeFont && nativeFont !== pageFont) {
      found.push(`${name(el)}: the browser's control font`);
    }
  }
  // A tab list whose selected tab looks like the others.
  for (const list of root.querySelectorAll('[role="tablist"]')) {
    const tabs = [...list.querySelectorAll('[role="tab"]')].filter(shown);
    const selected = tabs.filter((t) => t.getAttribute('aria-selected') === 'true');
    const others = tabs.filter((t) => t.getAttribute('aria-selected') !== 'true');
    if (selected.length > 0 && others.length > 0 && others.some((t) => look(t) === look(selected[0]))) {
      found.push(`${name(list)}: the selected tab looks like the others`);
    }
  }
  // A group of toggle buttons whose pressed one looks like the others: the tabs or filters
  // drawn as buttons that say which is on only to a screen reader.
  const groups = new Set([...root.querySelectorAll('[aria-pressed]')].map((b) => b.parentElement).filter((p) => p !== null));
  for (const group of groups) {
    const buttons = [...group.children].filter((b) => b.hasAttribute('aria-pressed') && shown(b) && !outside(b));
    const pressed = buttons.filter((b) => b.getAttribute('aria-pressed') === 'true');
    const others = buttons.filter((b) => b.getAttribute('aria-pressed') !== 'true');
    if (pressed.length > 0 && others.length > 0 && others.some((b) => look(b) === look(pressed[0]))) {
      found.push(`${name(group)}: the pressed button looks like the others`);
    }
  }
  return found;
}

/** The controls the page shows in the browser's own look (see `scanNativeControls`). */
export async function nativeControls(page: Page, within?: string): Promise<AxeViolation[]> {
  const targets = await page.evaluate(scanNativeControls, within ?? null);
  return targets.length === 0 ? [] : [{ id: 'native-control', impact: 'serious', help: 'A control without the design\'s styles', targets }];
}

/**
 * The layer a box is painted on among the page's own: the z-index of the outermost stacking
 * context that holds it (0 where that context has none, or where nothing but the page holds it).
 * Runs in the page.
 */
function paintedLayer(el: Element): number {
  let layer = 0;
  for (let node: Element | null = el; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
    const s = getComputedStyle(node);
    const parent = node.parentElement ? getComputedStyle(node.parentElement).display : '';
    const positioned = s.position !== 'static' || /flex|grid/.test(parent);
    const stacks = s.position === 'fixed' || s.position === 'sticky' || (positioned && s.zIndex !== 'auto')
      || Number(s.opacity) < 1 || s.transform !== 'none' || s.filter !== 'none' || s.isolation === 'isolate';
    if (stacks) layer = positioned && s.zIndex !== 'auto' ? Number(s.zIndex) : 0;
  }
  return layer;
}

/**
 * Watches the page for dialogs (anything of role dialog or alertdialog) and checks each one's
 * controls once it has settled, whichever test opened it and whether or not the test ends on it:
 * `finish` reports what it found. A dialog that floats over the page (fixed to the window, not a
 * popover in a pane's flow) must lie on the dialogs' layer (`--layer-dialog`) or above it: below,
 * the panes that have layers of their own (a thread beside or over the room) cover it.
 */
function watchDialogs(scan: typeof scanNativeControls, layerOf: typeof paintedLayer) {
  const found = new Set<string>();
  (window as unknown as { __dialogControls: Set<string> }).__dialogControls = found;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const floats = (el: Element) => {
    for (let node: Element | null = el; node && node !== document.body; node = node.parentElement) {
      if (getComputedStyle(node).position === 'fixed') return true;
    }
    return false;
  };
  const seen = new WeakSet<Element>();
  // `controlsOnly`: the layer is left for later, while an opening animation may still give the
  // dialog's frame a layer of its own.
  const check = (only?: Element[], controlsOnly = false) => {
    const dialogLayer = Number(getComputedStyle(document.documentElement).getPropertyValue('--layer-dialog'));
    for (const dialog of only ?? document.querySelectorAll('[role="dialog"], [role="alertdialog"]')) {
      if (!dialog.isConnected) continue;
      seen.add(dialog);
      const label = dialog.getAttribute('aria-label') ?? dialog.querySelector('h1, h2, h3, [id]')?.textContent?.trim() ?? '';
      const named = `dialog "${label.slice(0, 40)}"`;
      for (const finding of scan(null, dialog)) found.add(`${named}: ${finding}`);
      if (controlsOnly) continue;
      const box = dialog.getBoundingClientRect();
      if (box.width > 0 && box.height > 0 && floats(dialog)) {
        const layer = layerOf(dialog);
        if (!(layer >= dialogLayer)) found.add(`${named}: painted on layer ${layer}, beneath the dialogs' layer (${dialogLayer || 'unset'})`);
      }
    }
  };
  const start = () => new MutationObserver(() => {
    clearTimeout(timer);
    timer = setTimeout(() => check(), 250);
    // A dialog is checked as soon as it is in the page and once it is drawn too: one a test
    // closes again at once (a confirmation answered, a popover left with Escape) would be gone
    // before the page settles, and may be gone before the next frame.
    const fresh = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].filter((d) => !seen.has(d));
    if (fresh.length > 0) {
      check(fresh, true);
      requestAnimationFrame(() => requestAnimationFrame(() => check(fresh)));
    }
  }).observe(document.documentElement, { subtree: true, childList: true, attributes: true });
  if (document.documentElement) start();
  else document.addEventListener('DOMContentLoaded', start);
}

/** What the dialog watcher found in the dialogs the page opened. */
export async function dialogControls(page: Page): Promise<string[]> {
  return page.evaluate(() => [...((window as unknown as { __dialogControls?: Set<string> }).__dialogControls ?? [])]);
}

/**
 * Checks the page as it stands in the scheme it was opened in, then in the other one (the pages
 * follow the system's scheme as it changes), and gives the violations of both (with `panels`, the
 * dark one's light panels too: the app's pages have a dark theme, the demos of the tests none),
 * each named with its scheme.
 */
export async function violationsInBothThemes(page: Page, panels = false): Promise<AxeViolation[]> {
  const opened = (await page.evaluate(() => window.matchMedia('(prefers-color-scheme: dark)').matches)) ? 'dark' : 'light';
  const other = opened === 'dark' ? 'light' : 'dark';
  const named = (scheme: string, list: AxeViolation[]) => list.map((v) => ({ ...v, id: `${v.id} (${scheme})` }));
  const check = async (scheme: string) => [
    ...(await accessibilityViolations(page)),
    ...(panels && scheme === 'dark' ? await lightPanels(page) : []),
    ...(panels ? await nativeControls(page) : []),
  ];
  const first = named(opened, await check(opened));
  await page.emulateMedia({ colorScheme: other });
  // The theme class changes on the media query's event; let styles and transitions settle.
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
  await page.waitForTimeout(250);
  const second = named(other, await check(other));
  await page.emulateMedia({ colorScheme: opened });
  return [...first, ...second];
}

/** Every string of a language's tables, `{{name}}` placeholders left in. */
function tableTexts(language: 'en' | 'zh-CN'): string[] {
  const dir = join(root, 'src/i18n/locales', language);
  const out: string[] = [];
  const walk = (value: unknown) => {
    if (typeof value === 'string') out.push(value);
    else if (value && typeof value === 'object') Object.values(value).forEach(walk);
  };
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.json'))) walk(JSON.parse(readFileSync(join(dir, file), 'utf8')));
  return out;
}

const kWord = /[A-Za-z][A-Za-z'’]*/g;
const wordsOf = (texts: string[]) => new Set(texts.flatMap((t) => t.replace(/\{\{[^}]*\}\}/g, ' ').match(kWord) ?? []).map((w) => w.toLowerCase()));

/**
 * The Latin words the Chinese interface may show: those its own tables hold (product names, file
 * kinds, units written as the tables write them) and the units and names no table spells.
 */
const kChineseLatinWords = new Set([
  ...wordsOf(tableTexts('zh-CN')),
  ...['kb', 'mb', 'gb', 'tb', 'ms', 'kbps', 'mbps', 'hz', 'khz', 'px', 'tovra'],
]);
/** The names of the languages, each written in its own: the language picker shows both in either. */
const kLanguageNames = ['English', '简体中文', '中文'];
/** English texts of the tables, each with its key's Chinese text different, for naming a finding. */
const kEnglishTexts = tableTexts('en');

export interface ForeignText {
  text: string;
  where: string;
}

/**
 * The texts the page shows (its title, visible text, placeholders, titles and accessible names,
 * the options of its selects) that belong to the other language: CJK characters in the English
 * interface; Latin words that are not the Chinese tables' own in the Chinese one. What the test
 * gave the page (answers, payloads, typed text) is user content and left out.
 */
export async function foreignTexts(page: Page, language: 'en' | 'zh-CN'): Promise<ForeignText[]> {
  return page.evaluate(
    ({ language, allowedWords, languageNames }) => {
      const fixtures = [...(window.__E2E__?.fixtureTexts ?? [])].filter((f) => f.trim().length > 0).sort((a, b) => b.length - a.length);
      const word = /[A-Za-z][A-Za-z'’]*/g;
      // Words of the test's content; the page shows them in its own forms too (a user ID's local
      // part, a server's name, a JSON key).
      // eslint-disable-next-line no-control-regex -- terminal output's escape sequences
      const escapes = /\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(\x07|\x1b\\)/g;
      const fixtureWords = new Set(fixtures.flatMap((f) => f.replace(escapes, ' ').match(word) ?? []).map((w) => w.toLowerCase()));
      const keys = window.__E2E__?.fixtureKeys ?? new Set<string>();
      const allowed = new Set(allowedWords);
      const shown: { text: string; where: string }[] = [];
      const name = (el: Element) => {
        const id = el.id ? `#${el.id}` : '';
        const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/)[0]}` : '';
        return `${el.tagName.toLowerCase()}${id}${cls}`;
      };
      const visible = (el: Element) => el.checkVisibility({ visibilityProperty: true });
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        const text = node.nodeValue?.trim();
        if (!el || !text || el.closest('script, style, template, [contenteditable="true"]') || !visible(el)) continue;
        shown.push({ text, where: name(el) });
      }
      for (const el of document.body.querySelectorAll('[placeholder], [title], [aria-label], img[alt], select')) {
        if (!visible(el)) continue;
        for (const attr of ['placeholder', 'title', 'aria-label', 'alt']) {
          const value = el.getAttribute(attr)?.trim();
          if (value) shown.push({ text: value, where: `${name(el)}[${attr}]` });
        }
        if (el instanceof HTMLSelectElement) for (const o of el.options) if (o.text.trim()) shown.push({ text: o.text.trim(), where: `${name(el)} option` });
      }
      // The texts the product writes in Chinese whatever the interface's language: meeting titles,
      // the listening notes' creation times, the microphone menu and the unnamed speaker.
      const productTexts = /(用户)?发起的会议_(\d+月\d+日)?|\d{4}年\d{1,2}月\d{1,2}日|麦克风输入|自动选择|发言人/g;
      const cjk = /[\u2e80-\u2fdf\u3000-\u303f\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]/;
      // Addresses, user and room IDs and host names are no language's words.
      const technical = /[a-z][a-z0-9+.-]*:\/\/\S*|[@!#$+][^\s:]+:[\w.-]+|\S+@[\w-]+(\.[\w-]+)+|\b[\w-]+(\.[\w-]+)+\b/gi;
      const found: { text: string; where: string }[] = [];
      for (const item of shown) {
        if (languageNames.includes(item.text) || keys.has(item.text.replace(/^"(.*)":?$/, '$1'))) continue;
        let foreign: boolean;
        if (language === 'en') {
          if (fixtures.some((f) => f.includes(item.text))) continue;
          let rest = item.text.replace(productTexts, ' ');
          for (const f of fixtures) if (cjk.test(f) && rest.includes(f)) rest = rest.split(f).join(' ');
          foreign = cjk.test(rest);
        } else {
          const words = item.text.replace(technical, ' ').match(word) ?? [];
          foreign = words.some((w) => w.length > 1 && !allowed.has(w.toLowerCase()) && !fixtureWords.has(w.toLowerCase()));
        }
        if (foreign) found.push(item);
      }
      return found;
    },
    { language, allowedWords: [...kChineseLatinWords], languageNames: kLanguageNames },
  );
}

/**
 * Checks the page's texts in English as it stands, then switches it to Chinese as the settings
 * window does and checks them again; gives what either shows of the other language.
 */
export async function textsOfTheOtherLanguage(page: Page): Promise<string[]> {
  const describe = (language: string, list: ForeignText[]) =>
    list.map((f) => {
      const key = kEnglishTexts.includes(f.text) ? ' (an English table text)' : '';
      return `${language}: "${f.text}" in ${f.where}${key}`;
    });
  const english = describe('en', await foreignTexts(page, 'en'));
  await page.evaluate(() => window.__E2E__.fire('settings:language-changed', { language: 'zh-CN' }));
  let chinese: string[] = [];
  try {
    await expect.poll(() => page.evaluate(() => document.documentElement.lang), { timeout: 5_000 }).toBe('zh-CN');
    // The pages render the new language on the change's event: poll until the texts settle.
    // The pin button's tooltip keeps the language the button was built in (a button built after
    // the change shows the new one): it is left out of what must follow the change.
    const followingTexts = async () => (await foreignTexts(page, 'zh-CN')).filter((f) => f.where !== 'button.titlebar-pin[title]');
    await expect.poll(async () => (chinese = describe('zh-CN', await followingTexts())), { timeout: 5_000 }).toEqual([]);
  } catch {
    if (chinese.length === 0) chinese = ['zh-CN: the page did not follow the change of language'];
  }
  return [...english, ...chinese];
}

export interface Harness {
  baseUrl: string;
  open(
    path: string,
    answers: Record<string, Answer>,
    options?: {
      colorScheme?: 'light' | 'dark';
      globals?: Record<string, unknown>;
      /**
       * The page's clock starts here and runs on (timers fire as usual): a test whose labels depend
       * on the day (a date line, "Yesterday", a year shown or left out) sets it, with `timeZone`.
       */
      now?: Date;
      timeZone?: string;
    },
  ): Promise<Page>;
  /**
   * Checks the page with axe-core in both themes and for texts of the other language in English
   * and in Chinese, then closes it. Every test ends its pages with this.
   */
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
  const suiteNow = process.env.E2E_NOW ? new Date(process.env.E2E_NOW) : undefined;
  if (suiteNow && Number.isNaN(suiteNow.getTime())) throw new Error(`E2E_NOW is not a time: ${process.env.E2E_NOW}`);
  const served = await serveBuild(root, 'e2e', {});
  return {
    baseUrl: served.baseUrl,
    async open(path, answers, options) {
      // A test that sets no clock of its own runs at the day the suite is asked to run on, when one
      // is given (E2E_NOW, an ISO time, and E2E_TIME_ZONE): so the suite is tried a year ahead, on a
      // daylight-saving change or at a month's end without changing the machine's clock.
      const now = options?.now ?? suiteNow;
      const timeZone = options?.timeZone ?? process.env.E2E_TIME_ZONE;
      const context = await served.browser.newContext({
        colorScheme: options?.colorScheme ?? 'light',
        locale: 'en-US',
        ...(timeZone ? { timezoneId: timeZone } : {}),
      });
      if (now) await context.clock.install({ time: now });
      const page = await context.newPage();
      page.on('pageerror', (error) => console.error('page error:', error));
      await page.addInitScript(installBrowserDouble, answers);
      await page.addInitScript({ content: `(${watchDialogs.toString()})(${scanNativeControls.toString()}, ${paintedLayer.toString()})` });
      // The payload a window is opened with, as the shell's initialisation script sets it.
      if (options?.globals) {
        await page.addInitScript((globals) => {
          Object.assign(window, globals);
          // The payload is the test's content, as the answers are.
          const add = (value: unknown): void => {
            if (typeof value === 'string') window.__E2E__.fixtureTexts.add(value);
            else if (value && typeof value === 'object') Object.values(value).forEach(add);
          };
          add(globals);
        }, options.globals);
      }
      await page.goto(`${served.baseUrl}${path}`);
      return page;
    },
    async finish(page) {
      const violations = await violationsInBothThemes(page, true);
      const foreign = await textsOfTheOtherLanguage(page);
      const inDialogs = await dialogControls(page);
      await page.context().close();
      const faults = [
        ...(violations.length > 0 ? [`accessibility violations:\n${JSON.stringify(violations, null, 2)}`] : []),
        ...(inDialogs.length > 0 ? [`dialogs opened without the design's styles or off the dialogs' layer:\n${inDialogs.join('\n')}`] : []),
        ...(foreign.length > 0 ? [`texts of the other language:\n${foreign.join('\n')}`] : []),
      ];
      if (faults.length > 0) throw new Error(faults.join('\n'));
    },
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
  // Every family the pages' font stacks name is installed: the stacks stay as the styles write them.
  app_installed_font_families: {
    value: ['Noto Sans', 'Noto Sans CJK SC', 'Noto Color Emoji', 'ui-monospace', 'SFMono-Regular', 'Menlo', 'Monaco', 'Consolas', 'Liberation Mono'],
  },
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
  // The unread badge keeps the room list loaded while signed in.
  matrix_list_rooms: { value: { rooms: [], ready: true, roomListReady: true } },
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

const kScreenshots = resolve(root, '../docs/screenshots');

/**
 * Saves `docs/screenshots/<name>-dark.png`: the page as it stands, drawn in the dark theme (it
 * follows the system's scheme while its preference is the device's), then back in its own scheme.
 */
export async function darkScreenshot(page: Page, name: string) {
  // A page of the app's theme marks it on the root; a plain page follows the media query itself.
  const isDark = () =>
    page.evaluate(() =>
      document.documentElement.style.colorScheme
        ? document.documentElement.classList.contains('dark')
        : window.matchMedia('(prefers-color-scheme: dark)').matches);
  const wasDark = await isDark();
  if (!wasDark) await page.emulateMedia({ colorScheme: 'dark' });
  await expect.poll(isDark).toBe(true);
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
  mkdirSync(kScreenshots, { recursive: true });
  await page.screenshot({ path: join(kScreenshots, `${name}-dark.png`), animations: 'disabled' });
  if (!wasDark) {
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(isDark).toBe(false);
  }
}

/** The RGBA pixels of a PNG picture (a screenshot), decoded by the page. */
export async function pixelsOf(page: Page, png: Buffer): Promise<number[]> {
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d')!;
    context.drawImage(image, 0, 0);
    return [...context.getImageData(0, 0, image.width, image.height).data];
  }, png.toString('base64'));
}

/** Saves a picture of the page when the run is asked for them (TOVRA_SCREENSHOTS_DIR). */
export async function screenshot(page: Page, name: string) {
  const dir = process.env.TOVRA_SCREENSHOTS_DIR;
  if (dir) await page.screenshot({ path: `${dir}/${name}` });
}
