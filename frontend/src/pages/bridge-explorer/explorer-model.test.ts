import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import type { BridgeExplorerEntryDto, BridgeExplorerListingDto, BridgeExplorerMetadataDto } from '../../api/contract.generated';
import {
  answerBytes,
  childPath,
  documentExtension,
  documentType,
  fileView,
  explorerPayload,
  fileErrorText,
  formatSize,
  linkedKind,
  metadataSize,
  isOutsideWorkspace,
  kMaxListedEntries,
  mergeRows,
  normalizeGitStatus,
  normalizeListing,
  normalizeMetadata,
  openTab,
  closeTab,
  parseTabs,
  resolveLink,
  splitHighlighted,
  summaryStatus,
  tabStorageKey,
  workspacePath,
  type TabState,
} from './explorer-model';

const texts = {
  outside: 'outside',
  environment: 'environment',
  timeout: 'timeout',
  offline: 'offline',
  initializing: 'initializing',
  initFailed: 'initFailed',
};

describe('workspace paths', () => {
  it.each([
    ['src/main.cpp', 'src/main.cpp'],
    ['docs/', 'docs'],
    ['', ''],
    ['/', ''],
    ['a b/ü.txt', 'a b/ü.txt'],
    ['..', null],
    ['../etc/passwd', null],
    ['src/../../x', null],
    ['src/./x', null],
    ['/etc/passwd', null],
    ['//server/share', null],
    ['src//x', null],
    ['C:/Windows', null],
    ['src\\..\\x', null],
    ['src%2f..%2fx', null],
    ['%2e%2e/x', null],
    ['src%5Cx', null],
    ['src/\u0000x', null],
    ['line\nbreak', null],
    [42, null],
    [null, null],
  ])('%j is %j', (path, clean) => {
    expect(workspacePath(path)).toBe(clean);
  });

  it('joins a name to its folder without the folder\'s leading and trailing slashes', () => {
    expect(childPath('src', 'a.ts')).toBe('src/a.ts');
    expect(childPath('', 'a.ts')).toBe('a.ts');
    expect(childPath('/srv/w/', 'a.ts')).toBe('srv/w/a.ts');
  });
});

// Entries, listings and metadata as the back end answers them.
const entry = (path: string, extra: Partial<BridgeExplorerEntryDto> = {}): BridgeExplorerEntryDto => ({
  name: path.split('/').pop() ?? '',
  path,
  kind: 'file',
  size: null,
  mimetype: null,
  createdAt: null,
  modifiedAt: null,
  ...extra,
});
const good = entry;
const listingOf = (entries: BridgeExplorerEntryDto[], workspacePath: string | null = null): BridgeExplorerListingDto => ({ workspacePath, entries });
const meta = (extra: Partial<BridgeExplorerMetadataDto>): BridgeExplorerMetadataDto => ({
  name: null,
  path: '',
  kind: 'file',
  size: null,
  mimetype: null,
  createdAt: null,
  modifiedAt: null,
  classification: null,
  canReadContent: null,
  contentReadError: null,
  revision: null,
  canWriteContent: null,
  ...extra,
});

describe('coloured lines', () => {
  it.each([
    ['a\nb', ['a', 'b']],
    ['<span class="c">/* one\ntwo */</span> x', ['<span class="c">/* one</span>', '<span class="c">two */</span> x']],
    ['<span class="a"><span class="b">x\n</span>y</span>\n', ['<span class="a"><span class="b">x</span></span>', '<span class="a"><span class="b"></span>y</span>', '']],
  ])('%j splits into %j', (html, lines) => expect(splitHighlighted(html)).toEqual(lines));
});

describe('links of Markdown files', () => {
  it.each([
    ['docs/a.md', 'b.md', { path: 'docs/b.md', kind: 'listing' }],
    ['docs/a.md', './img/x.png#top', { path: 'docs/img/x.png', kind: 'listing' }],
    ['docs/a.md', '../src/', { path: 'src', kind: 'directory' }],
    ['docs/a.md', '/README.md?raw=1', { path: 'README.md', kind: 'listing' }],
    ['docs/a.md', '/', { path: '', kind: 'directory' }],
    ['docs/a.md', 'my%20file.md', { path: 'docs/my file.md', kind: 'listing' }],
    // A file of an absolute path: an absolute target as it stands, its kind from its metadata.
    ['/srv/w/docs/a.md', '/srv/w/src//', { path: '/srv/w/src', kind: 'metadata' }],
    ['/srv/w/docs/a.md', '/srv/w/my%20file.md', { path: '/srv/w/my file.md', kind: 'metadata' }],
    ['/srv/w/docs/a.md', 'b.md', { path: '/srv/w/docs/b.md', kind: 'listing' }],
    ['/srv/w/docs/a.md', '../src/', { path: '/srv/w/src', kind: 'directory' }],
    ['docs/a.md', '../../etc/passwd', null],
    ['a.md', '..', null],
    ['docs/a.md', '..%2f..%2fetc', null],
    ['docs/a.md', '%E0%A4%A', null],
    ['docs/a.md', 'https://example.org/x', null],
    ['docs/a.md', 'javascript:alert(1)', null],
    ['docs/a.md', '//evil.example/x', null],
    ['docs/a.md', '#section', null],
  ])('%s links %j to %j', (from, href, target) => expect(resolveLink(from, href)).toEqual(target));
});

describe('listings from the bridge', () => {
  it('drops only entries without a path and keeps every other path as the answer gives it', () => {
    const listing = normalizeListing(
      listingOf([entry('', { name: '' }), entry('/etc/passwd', { name: 'passwd' }), entry('', { name: 'named.txt' }), good('src/ok.txt')]),
      'src',
    );
    expect(listing.entries.map((e) => e.path)).toEqual(['/etc/passwd', 'src/named.txt', 'src/ok.txt']);
  });

  it('keeps the fields of each entry and names one by its path when its name is no single segment', () => {
    const listing = normalizeListing(
      listingOf(
        [
          entry('src/a.md'),
          entry('src/b', { name: '', kind: 'directory' }),
          entry('src/c', { name: 'c', size: 12, modifiedAt: 't1', mimetype: 'text/x' }),
        ],
        '/srv/w',
      ),
      'src',
    );
    expect(listing.workspacePath).toBe('/srv/w');
    expect(listing.entries).toEqual([
      { name: 'a.md', path: 'src/a.md', kind: 'file', size: null, mimetype: null, createdAt: null, modifiedAt: null },
      { name: 'b', path: 'src/b', kind: 'directory', size: null, mimetype: null, createdAt: null, modifiedAt: null },
      { name: 'c', path: 'src/c', kind: 'file', size: 12, mimetype: 'text/x', createdAt: null, modifiedAt: 't1' },
    ]);
    expect(normalizeListing(listingOf([]), '').entries).toEqual([]);
  });

  it('bounds the entries of one answer', () => {
    const many = Array.from({ length: kMaxListedEntries + 5 }, (_, i) => entry(`f${i}`));
    expect(normalizeListing(listingOf(many), '').entries).toHaveLength(kMaxListedEntries);
  });

  it('merges git status by name, adds deleted files, sorts folders first and skips status names of no child', () => {
    const listing = normalizeListing(listingOf([good('b.txt'), entry('z', { kind: 'directory' }), good('a.txt')]), '');
    const status = normalizeGitStatus({
      entries: [
        { name: 'a.txt', kind: 'file', status: 'modified' },
        { name: 'gone.txt', kind: 'file', status: 'deleted' },
        { name: '../evil', kind: 'file', status: 'deleted' },
        { name: 'b/c.txt', kind: 'file', status: 'added' },
      ],
    });
    const rows = mergeRows(listing.entries, status, '');
    expect(rows.map((r) => `${r.entry.path}:${r.status ?? ''}${r.deleted ? ':deleted' : ''}`)).toEqual([
      'z:',
      'a.txt:modified',
      'b.txt:',
      'gone.txt:deleted:deleted',
    ]);
    expect(summaryStatus(status)).toBe('modified');
    expect(summaryStatus([{ name: 'a', kind: 'file', status: 'added' }])).toBe('added');
    expect(summaryStatus([])).toBeUndefined();
  });

  it('sorts ten thousand entries without losing one', () => {
    const entries = Array.from({ length: 10_000 }, (_, i) => entry(`file-${10_000 - i}.txt`));
    const rows = mergeRows(normalizeListing(listingOf(entries), '').entries, [], '');
    expect(rows).toHaveLength(10_000);
    expect(rows[0].entry).toMatchObject({ path: 'file-1.txt' });
    expect(rows[9_999].entry).toMatchObject({ path: 'file-9999.txt' });
  });

  it('sorts names in the locale\'s order, digits as text', () => {
    const rows = mergeRows(normalizeListing(listingOf([good('file-2.txt'), good('File-10.txt'), good('ä.txt'), good('b.txt')]), '').entries, [], '');
    expect(rows.map((r) => r.entry.name)).toEqual(['ä.txt', 'b.txt', 'File-10.txt', 'file-2.txt']);
  });
});

describe('metadata and bytes', () => {
  it('names the metadata by the path the answer gives, else the one asked for', () => {
    expect(normalizeMetadata(meta({ path: 'src/a.ts' }), 'src/a.ts').path).toBe('src/a.ts');
    expect(normalizeMetadata(meta({ path: 'src/a.ts' }), 'src/a.ts').name).toBe('a.ts');
    expect(normalizeMetadata(meta({ path: '' }), 'src/a.ts').path).toBe('src/a.ts');
    expect(normalizeMetadata(meta({ path: 'src/b.ts' }), 'src/a.ts').path).toBe('src/b.ts');
    expect(normalizeMetadata(meta({ path: '/tmp/r.txt' }), '/tmp/r.txt').path).toBe('/tmp/r.txt');
    const link = normalizeMetadata(meta({ path: 'l', symlinkTarget: '/srv/w/src/a.ts', symlinkTargetType: 'file', symlinkTargetPath: 'src/a.ts' }), 'l');
    expect(link.symlinkTargetPath).toBe('src/a.ts');
    expect(link.symlinkTarget).toBe('/srv/w/src/a.ts');
  });

  it('reads byte answers and refuses values that are not bytes', () => {
    expect(answerBytes(new Uint8Array([1, 2, 255]).buffer)).toEqual(new Uint8Array([1, 2, 255]));
    // Raw binary made in another script world, as the shell hands it over.
    const foreign = runInNewContext('new Uint8Array([7, 8]).buffer') as ArrayBuffer;
    expect(answerBytes(foreign)).toEqual(new Uint8Array([7, 8]));
    expect(answerBytes({ bytes: [65], contentType: 'text/plain' })).toEqual(new Uint8Array([65]));
    expect(answerBytes({ bytes: [1, 256], contentType: null })).toBeNull();
    expect(answerBytes({ bytes: [1, 2.5], contentType: null })).toBeNull();
  });

  it.each([
    [null, '-'],
    [512, '512 B'],
    [1024, '1.0 KB'],
    [10 * 1024, '10 KB'],
    [5.5 * 1024 * 1024, '5.5 MB'],
    [3 * 1024 ** 4, '3.0 TB'],
  ])('size %j reads %j', (size, shown) => expect(formatSize(size)).toBe(shown));
});

describe('failures', () => {
  const matrix = (status: number, body: unknown) => ({ code: 'Matrix', message: `request failed [${status}] ${JSON.stringify(body)}`, status });

  it('names an outside-workspace answer and the other known states', () => {
    expect(isOutsideWorkspace(matrix(400, { code: 'outside_workspace' }))).toBe(true);
    expect(isOutsideWorkspace(matrix(400, { code: 'INVALID_PATH', error: 'path is outside the workspace' }))).toBe(true);
    expect(isOutsideWorkspace(matrix(404, { code: 'outside_workspace' }))).toBe(false);
    expect(fileErrorText(matrix(400, { code: 'outside_workspace' }), texts, 'x')).toBe('outside');
    expect(fileErrorText(matrix(503, { code: 'CLIENT_AGENT_OFFLINE' }), texts, 'x')).toBe('offline');
    expect(fileErrorText(matrix(409, { state: 'initializing' }), texts, 'x')).toBe('initializing');
    expect(fileErrorText({ code: 'WorkspaceFileTransferTimedOut' }, texts, 'x')).toBe('timeout');
    expect(fileErrorText('boom', texts, 'fallback')).toBe('fallback');
  });
});

describe('payload and tabs', () => {
  it('needs the three workspace fields and keeps only a sane initial line', () => {
    expect(explorerPayload({ workspaceId: 'w', workspaceName: 'W' })).toBeNull();
    expect(explorerPayload([])).toBeNull();
    const p = explorerPayload({ workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'wexel', initialLine: 2 ** 33, uploadMaxBytes: -1 });
    expect(p?.initialLine).toBeNull();
    expect(p?.uploadMaxBytes).toBeUndefined();
    expect(explorerPayload({ workspaceId: 'w', workspaceName: 'W', bridgeProvider: 'b', initialLine: 7 })?.initialLine).toBe(7);
  });

  it('restores the first unpinned tab as the preview, pins later files, drops later folders and duplicates', () => {
    const stored = JSON.stringify({
      tabs: [
        { path: 'a.txt', kind: 'file' },
        { path: 'b.txt', kind: 'file' },
        { path: 'docs', kind: 'directory' },
        { path: '/srv/w/notes.md', kind: 'file', pinned: true },
        { path: 'a.txt', kind: 'file', pinned: true },
        { path: '', kind: 'file' },
      ],
      activePath: 'docs',
    });
    expect(parseTabs(stored)).toEqual({
      tabs: [
        { path: 'a.txt', kind: 'file', pinned: false },
        { path: 'b.txt', kind: 'file', pinned: true },
        { path: '/srv/w/notes.md', kind: 'file', pinned: true },
      ],
      activePath: '/srv/w/notes.md',
    });
    expect(parseTabs('{not json')).toEqual({ tabs: [], activePath: null });
  });

  it('appends a new preview tab when every tab is pinned and replaces it next time; closing moves to a neighbour', () => {
    let s: TabState = { tabs: ['1', '2', '3', '4'].map((p) => ({ path: p, kind: 'file' as const, pinned: true })), activePath: '4' };
    s = openTab(s, '5', 'file');
    expect(s.tabs.map((t) => t.path)).toEqual(['1', '2', '3', '4', '5']);
    s = openTab(s, '6', 'file');
    expect(s.tabs.map((t) => t.path)).toEqual(['1', '2', '3', '4', '6']);
    expect(closeTab({ ...s, activePath: '3' }, '3').activePath).toBe('4');
    expect(closeTab(s, '6').activePath).toBe('4');
  });

  it('opens a tab beyond the thirty that a stored list keeps, keeping every open tab', () => {
    const pinned = Array.from({ length: 30 }, (_, i) => ({ path: `f${i}`, kind: 'file' as const, pinned: true }));
    const s = openTab({ tabs: pinned, activePath: 'f29' }, 'new.txt', 'file');
    expect(s.tabs).toHaveLength(31);
    expect(s.tabs[0].path).toBe('f0');
    expect(s.tabs[30]).toEqual({ path: 'new.txt', kind: 'file', pinned: false });
    expect(parseTabs(JSON.stringify(s)).tabs).toHaveLength(30);
  });

  it('keys stored tabs by the workspace, encoding each part', () => {
    const p = explorerPayload({ workspaceId: 'w:1', workspaceName: 'W', bridgeProvider: 'wexel', sourceType: 'hosted' });
    expect(p && tabStorageKey(p)).toBe('bridgeExplorer:tabs:v1:wexel:hosted::w%3A1');
  });
});

describe('metadata sizes and linked kinds', () => {
  it.each([
    [512, '512 B'],
    [1536, '1.5 KB'],
    [200 * 1024, '200 KB'],
    [5 * 1024 * 1024 + 512 * 1024, '5.5 MB'],
    [3 * 1024 * 1024 * 1024, '3072 MB'],
    [null, '-'],
  ])('writes %s bytes as %s', (size, shown) => {
    expect(metadataSize(size)).toBe(shown);
  });

  it.each([
    ['docs/guide', 'directory'],
    ['docs/readme.md', 'file'],
    ['docs/missing', 'file'],
  ] as const)('takes the kind of %s from its parent folder: %s', async (path, kind) => {
    const list = async (folder: string) => {
      expect(folder).toBe('docs');
      return { entries: [
        { name: 'guide', path: 'docs/guide', kind: 'directory' as const, size: null, mimetype: null, createdAt: null, modifiedAt: null },
        { name: 'readme.md', path: 'docs/readme.md', kind: 'file' as const, size: 1, mimetype: null, createdAt: null, modifiedAt: null },
      ] };
    };
    expect(await linkedKind(path, list)).toBe(kind);
    expect(await linkedKind(path, () => Promise.reject(new Error('down')))).toBe('file');
  });
});

describe('file views of spreadsheets', () => {
  it.each([
    ['book.xlsx', null, 'spreadsheet', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'xlsx'],
    ['macro.XLSM', null, 'spreadsheet', 'application/vnd.ms-excel.sheet.macroEnabled.12', 'xlsx'],
  ])('shows %s (%s) as a %s read as %s, opened with the application of %s files', (path, type, view, read, opensAs) => {
    expect(fileView(path, type)).toBe(view);
    expect(documentType('spreadsheet', path)).toBe(read);
    expect(documentExtension('spreadsheet')).toBe(opensAs);
  });

  it.each([
    ['export.csv', null],
    ['data', 'text/csv'],
    ['old.xls', null],
    ['export', 'application/vnd.ms-excel'],
  ])('keeps %s (%s) out of the spreadsheets', (path, type) => {
    expect(fileView(path, type)).toBe('text');
  });
});
