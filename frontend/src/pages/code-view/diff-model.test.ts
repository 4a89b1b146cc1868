import { describe, expect, it } from 'vitest';
import { codeViewPayload, fileKind, filePatchText, fileTreeRows, parsePatch, type CodeRow } from './diff-model';

const rows = (patch: string) => parsePatch(patch).hunks.flatMap((h) => h.rows);
const row = (type: CodeRow['type'], oldLine: number | null, newLine: number | null, code: string): CodeRow =>
  ({ type, oldLine, newLine, code });

describe('parsing a patch', () => {
  it('numbers rows from the hunk headers and skips git metadata', () => {
    const patch = [
      'diff --git a/src/a.ts b/src/a.ts',
      'index 1234567..89abcde 100644',
      '--- a/src/a.ts',
      '+++ b/src/a.ts',
      '@@ -10,3 +10,4 @@ function main() {',
      ' const a = 1;',
      '-const b = 2;',
      '+const b = 3;',
      '+const c = 4;',
      ' return a;',
      '\\ No newline at end of file',
      '@@ -40 +41 @@',
      '-old',
      '+new',
      '',
    ].join('\r\n');
    const parsed = parsePatch(patch);
    expect(parsed.lineNumbers).toBe(true);
    expect(parsed.hunks.map((h) => h.header)).toEqual(['@@ -10,3 +10,4 @@ function main() {', '@@ -40 +41 @@']);
    expect(parsed.hunks[0].rows).toEqual([
      row('context', 10, 10, 'const a = 1;'),
      row('delete', 11, null, 'const b = 2;'),
      row('add', null, 11, 'const b = 3;'),
      row('add', null, 12, 'const c = 4;'),
      row('context', 12, 13, 'return a;'),
    ]);
    expect(parsed.hunks[1].rows).toEqual([row('delete', 40, null, 'old'), row('add', null, 41, 'new')]);
  });

  it('shows no line numbers without a numbered hunk header', () => {
    const parsed = parsePatch('@@ something @@\n-a\n+b\n c');
    expect(parsed.lineNumbers).toBe(false);
    expect(parsed.hunks[0].rows).toEqual([row('delete', null, null, 'a'), row('add', null, null, 'b'), row('context', null, null, 'c')]);
  });

  it('numbers stop in an unnumbered hunk and start again at the next numbered one', () => {
    expect(rows('@@ -1 +1 @@\n a\n@@ free @@\n b\n@@ -7,1 +9,1 @@\n c')).toEqual([
      row('context', 1, 1, 'a'),
      row('context', null, null, 'b'),
      row('context', 7, 9, 'c'),
    ]);
  });

  it('rows before any header form a hunk of their own', () => {
    const parsed = parsePatch('+first\n@@ -1 +1 @@\n+second');
    expect(parsed.hunks.map((h) => [h.header, h.rows.length])).toEqual([[null, 1], ['@@ -1 +1 @@', 1]]);
    expect(parsed.hunks[0].rows[0]).toEqual(row('add', null, null, 'first'));
  });

  it('keeps empty code lines and removes only one leading space of a context line', () => {
    expect(rows('@@ -1,3 +1,3 @@\n\n   indented\n+')).toEqual([
      row('context', 1, 1, ''),
      row('context', 2, 2, '  indented'),
      row('add', null, 3, ''),
    ]);
  });

  it('an empty patch has no rows; a file without a patch falls back to the whole diff', () => {
    expect(parsePatch('').hunks).toEqual([]);
    const file = { path: 'a', status: '', added: 0, deleted: 0, patch: null };
    expect(filePatchText(file, 'raw')).toBe('raw');
    expect(filePatchText(file, null)).toBe('');
    expect(filePatchText({ ...file, patch: 'own' }, 'raw')).toBe('own');
  });

  it('stays linear on a hostile patch: 200,000 rows and a 1 MB line', () => {
    const many = `@@ -1 +1 @@\n${'+x\n'.repeat(200_000)}`;
    expect(rows(many)).toHaveLength(200_000);
    expect(rows(`+${'y'.repeat(1 << 20)}`)[0].code).toHaveLength(1 << 20);
    expect(rows(`@@ -${'9'.repeat(400)} +1 @@\n a`)[0].oldLine).toBe(Number.MAX_SAFE_INTEGER);
  });
});

describe('the kind of a file', () => {
  it.each([
    ['added', 0, 5, 'added'],
    ['New', 3, 5, 'added'],
    ['created', 9, 0, 'added'],
    ['deleted', 4, 0, 'deleted'],
    ['REMOVED', 1, 1, 'deleted'],
    ['modified', 0, 5, 'added'],
    ['', 5, 0, 'deleted'],
    ['renamed', 2, 3, 'modified'],
    ['', 0, 0, 'modified'],
  ] as const)('status %j with %d deleted and %d added is %s', (status, deleted, added, kind) => {
    expect(fileKind({ status, added, deleted })).toBe(kind);
  });
});

describe('the file tree', () => {
  const tree = (...paths: string[]) =>
    fileTreeRows(paths.map((path) => ({ path }))).map((r) => `${'  '.repeat(r.depth)}${r.kind === 'file' ? `${r.label} #${r.fileIndex}` : `${r.label}/`}`);

  it('merges a chain of single directories and sorts by name', () => {
    expect(tree('src/a/b/y.ts', 'src/a/b/x.ts')).toEqual(['src/a/b/', '  x.ts #1', '  y.ts #0']);
  });

  it('a chain stops at a directory with several children or one file', () => {
    expect(tree('a/b/c.ts', 'a/d.ts', 'README.md', 'lib/x/one.ts')).toEqual([
      'a/', '  b/', '    c.ts #0', '  d.ts #1', 'lib/x/', '  one.ts #3', 'README.md #2',
    ]);
  });

  it('an absolute path keeps its slash on the first segment', () => {
    expect(tree('/etc/hosts', 'rel/x')).toEqual(['/etc/', '  hosts #0', 'rel/', '  x #1']);
  });

  it('lists two files of the same path twice and survives a path of only slashes', () => {
    expect(tree('a/x', 'a/x', '///')).toEqual(['/// #2', 'a/', '  x #0', '  x #1']);
  });
});

describe('the payload', () => {
  it('reads the files, totals and workspace, with safe defaults for what is missing or wrong', () => {
    const payload = codeViewPayload({
      title: 'Code changes',
      diff: {
        files: [
          { path: ' src/a.ts ', status: 'modified', added: 2, deleted: 1, patch: '@@ -1 +1 @@' },
          { path: '', added: -3, deleted: 'x' },
          { status: 'added', added: 1.5 },
          null,
          'junk',
        ],
        rawDiff: 'diff --git a b',
      },
      bridgeWorkspace: { id: 'ws-1', name: 'Docs', bridgeProvider: 'tovra-bridge' },
    });
    expect(payload).toEqual({
      title: 'Code changes',
      files: [
        { path: 'src/a.ts', status: 'modified', added: 2, deleted: 1, patch: '@@ -1 +1 @@' },
        { path: 'Unknown file', status: '', added: 0, deleted: 0, patch: null },
        { path: 'Unknown file', status: 'added', added: 1, deleted: 0, patch: null },
      ],
      totalFiles: 0,
      added: 0,
      deleted: 0,
      rawDiff: 'diff --git a b',
      bridgeWorkspace: { id: 'ws-1', name: 'Docs', bridgeProvider: 'tovra-bridge' },
    });
  });

  it('takes the totals the caller gave and drops a workspace without an id', () => {
    const payload = codeViewPayload({ diff: { files: [], totalFiles: 12, added: 40, deleted: 2 }, bridgeWorkspace: { name: 'x' } });
    expect(payload).toMatchObject({ totalFiles: 12, added: 40, deleted: 2, bridgeWorkspace: null, title: '' });
  });

  it('shows the totals the caller gave, not sums of its files', () => {
    const files = [{ path: 'a.ts', added: 5, deleted: 2 }, { path: 'b.ts', added: 1, deleted: 1 }];
    expect(codeViewPayload({ diff: { files, totalFiles: 7, added: 30, deleted: 0 } })).toMatchObject({ totalFiles: 7, added: 30, deleted: 0 });
    expect(codeViewPayload({ diff: { files } })).toMatchObject({ totalFiles: 0, added: 0, deleted: 0 });
  });

  it.each([null, undefined, 'text', 3, []])('%j is no payload', (raw) => {
    expect(codeViewPayload(raw)).toBeNull();
  });
});
