import { describe, expect, it } from 'vitest';
import { parseWorkspacePath } from './workspace-path';

describe('workspace path links', () => {
  it.each([
    ['/src/main.ts', false, { path: '/src/main.ts', line: null, absolute: true }],
    ['/src/main.ts#L10', false, { path: '/src/main.ts', line: 10, absolute: true }],
    ['/src/main.ts#L10C4-L12C1', false, { path: '/src/main.ts', line: 10, absolute: true }],
    ['/src/main.ts#L10-L20', false, { path: '/src/main.ts', line: 10, absolute: true }],
    ['/src/main.ts:42:7', false, { path: '/src/main.ts', line: 42, absolute: true }],
    ['file://localhost/srv/app/a%20b.py#L10', false, { path: '/srv/app/a b.py', line: 10, absolute: true }],
    ['file:///srv/app/', false, { path: '/srv/app/', line: null, absolute: true }],
    ['src/./lib/../main.ts#L3', true, { path: '/src/main.ts', line: 3, absolute: false }],
    ['docs/', true, { path: '/docs/', line: null, absolute: false }],
    ['/a\u0001b', false, { path: '/a\u0001b', line: null, absolute: true }],
    ['file:///srv/a%0Ab.py', false, { path: '/srv/a\nb.py', line: null, absolute: true }],
  ])('%s (relative allowed: %s) opens %j', (href, relative, link) => {
    expect(parseWorkspacePath(href, relative)).toEqual(link);
  });

  it.each([
    ['a file URL of another host', 'file://evil.example/etc/passwd'],
    ['a file URL with a query', 'file:///a.ts?x=1'],
    ['a path above the root', '../../etc/passwd'],
    ['two leading slashes', '//host/share'],
    ['a backslash', '/a\\b'],
    ['a NUL character', '/a\u0000b'],
    ['a NUL character in a file URL', 'file:///a%00b'],
    ['a control character in a relative path', 'src/a\u0001b'],
    ['a dot segment', '/a/../b'],
    ['line zero', '/a.ts#L0'],
    ['a line beyond 4294967295', '/a.ts#L4294967296'],
    ['a malformed fragment', '/a.ts#section'],
    ['a web address', 'https://example.org/a.ts'],
    ['too many segments', `/${Array.from({ length: 65 }, () => 'a').join('/')}`],
    ['too long a path', `/${'a'.repeat(4100)}`],
  ])('%s is not a workspace path', (_what, href) => {
    expect(parseWorkspacePath(href, true)).toBeNull();
  });

  it('takes a path of at most 4096 characters however long its line part', () => {
    const path = `/${'a'.repeat(4000)}`;
    expect(parseWorkspacePath(`${path}#L1C1-L${'9'.repeat(200)}`, false)).toEqual({ path, line: 1, absolute: true });
  });

  it('takes relative paths only from an agent\'s messages', () => {
    expect(parseWorkspacePath('src/main.ts', false)).toBeNull();
    expect(parseWorkspacePath('src/main.ts', true)?.path).toBe('/src/main.ts');
  });
});
