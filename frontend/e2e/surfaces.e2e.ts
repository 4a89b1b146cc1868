// The list of pages and dialogs the browser suite opens stays whole: every page entry of the build
// and every view of the main window's router, and every dialog of the sources, is in it with a
// test that is in its file.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { kDialogsOpened, kPagesOpened, type OpenedBy } from './surfaces';

const root = resolve(import.meta.dirname, '..');

/** The auxiliary windows of the build (`kPages` of the Vite configuration), each with its entry. */
function builtPages(viteConfig: string): string[] {
  const list = /const kPages = \[([^\]]*)\]/.exec(viteConfig);
  if (!list) throw new Error('the Vite configuration has no kPages list');
  return [...list[1].matchAll(/'([^']+)'/g)].map((m) => `pages/${m[1]}.html`);
}

/** The main window's views: the routes of the router that draw a page, not those that redirect. */
function routedViews(router: string): string[] {
  const views: string[] = [];
  for (const m of router.matchAll(/\{\s*path: '([^']+)',(?:\s*\/\/[^\n]*)*\s*(lazy|element: <(\w+))/g)) {
    const element = m[3];
    if (element && /Navigate|Redirect/.test(element)) continue;
    views.push(m[1]);
  }
  return views;
}

/** The dialogs of one source: `<file>#<component>` for each `Dialog.Root` and each dialog role given in markup. */
function dialogsOf(file: string, source: string): string[] {
  const found = new Set<string>();
  let component: string | null = null;
  for (const line of source.split('\n')) {
    const declared = /^(?:export\s+)?(?:default\s+)?(?:async\s+)?(?:function\s+(\w+)|const\s+(\w+)\s*=)/.exec(line);
    if (declared) component = declared[1] ?? declared[2];
    if (/<Dialog\.Root\b|<AlertDialog\.Root\b|(?:^|[\s{(])role=(?:"|'|\{')(?:alert)?dialog["']/.test(line)) found.add(`${file}#${component ?? '?'}`);
  }
  return [...found];
}

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

const read = (path: string) => readFileSync(join(root, path), 'utf8');
const productPages = () => [...builtPages(read('vite.config.ts')), ...routedViews(read('src/main/app-root.tsx'))];
const productDialogs = () => sources(join(root, 'src')).flatMap((path) => dialogsOf(relative(root, path), readFileSync(path, 'utf8')));

/** The entries whose test is not in the file they name. */
function missingTests(list: Record<string, OpenedBy>): string[] {
  return Object.entries(list)
    .filter(([, by]) => {
      let text: string;
      try {
        text = read(join('e2e', by.file));
      } catch {
        return true;
      }
      return !text.includes(by.test.replace(/'/g, "\\'")) && !text.includes(by.test);
    })
    .map(([name, by]) => `${name}: ${by.file} "${by.test}"`);
}

describe('the pages and dialogs the browser suite opens', () => {
  it('reads the product\'s pages, views and dialogs from its sources', () => {
    expect(builtPages("const kPages = [\n  'minutes', 'settings',\n];")).toEqual(['pages/minutes.html', 'pages/settings.html']);
    const router = `{ path: '/', element: <StartRedirect /> },
      { path: '/login', element: <LoginPage /> },
      { path: '/rooms',
        // its own chunk
        lazy: async () => ({}) },
      ...['/contacts'].map((path) => ({ path, element: <Navigate to="/discover/contacts" replace /> })),
      { path: '*', element: <Navigate to="/rooms" replace /> },`;
    expect(routedViews(router)).toEqual(['/login', '/rooms']);
    const source = [
      'export function Outer() {',
      '  return <Dialog.Root open>',
      '}',
      'function Drawer() {',
      '  return <aside role="dialog" aria-label="x">',
      '  const inside = el.closest(\'[role="dialog"]\');',
      '}',
      'const Alert = () => <div role="alertdialog" />;',
      'function Plain() { return el.closest(\'[role="dialog"], [role="alertdialog"]\'); }',
    ].join('\n');
    expect(dialogsOf('src/a.tsx', source)).toEqual(['src/a.tsx#Outer', 'src/a.tsx#Drawer', 'src/a.tsx#Alert']);
  });

  it('names every page and view of the product with the test that opens it', () => {
    expect(productPages().filter((page) => !(page in kPagesOpened))).toEqual([]);
    expect(Object.keys(kPagesOpened).filter((page) => !productPages().includes(page))).toEqual([]);
    expect(missingTests(kPagesOpened)).toEqual([]);
  });

  it('names every dialog of the sources with the test that opens it', () => {
    const dialogs = productDialogs();
    expect(dialogs.filter((d) => !(d in kDialogsOpened))).toEqual([]);
    expect(Object.keys(kDialogsOpened).filter((d) => !dialogs.includes(d))).toEqual([]);
    expect(missingTests(kDialogsOpened)).toEqual([]);
  });
});
