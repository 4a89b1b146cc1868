import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installLinkInterception } from '../../bootstrap/link-interception';
import { i18n } from '../../i18n';
import { createBoundedCache } from './bounded-cache';
import { renderMarkdown } from './markdown';
import { findMath } from './math-scan';
import { RichText, type RichTextProps } from './rich-text';
import { sanitizeHtml } from './sanitize';
import { parseUserLink } from './user-links';

const members = new Map([
  ['@alice:example.org', { displayName: 'Alice' }],
  ['@me:example.org', { displayName: 'Me' }],
]);

function show(message: RichTextProps['message'], props: Partial<RichTextProps> = {}) {
  return render(
    <I18nextProvider i18n={i18n}>
      <RichText message={message} members={members} ownUserId="@me:example.org" {...props} />
    </I18nextProvider>,
  );
}

describe('hostile formatted HTML is inert', () => {
  const hostile = [
    ['a script element', '<p>hi</p><script>window.__pwned = 1</script>', 'script'],
    ['an event handler', '<p onclick="window.__pwned=1" onmouseover="x()">hi</p>', '[onclick], [onmouseover]'],
    ['an image with onerror', '<img src="x" onerror="window.__pwned=1">hi', 'img'],
    ['a remote image', '<p>hi<img src="https://tracker.example/p.gif"></p>', 'img'],
    ['inline CSS', '<p style="position:fixed;inset:0;background:red">hi</p><style>body{display:none}</style>', '[style], style'],
    ['an iframe', '<iframe src="https://evil.example"></iframe><p>hi</p>', 'iframe'],
    ['an svg with script', '<svg><script>alert(1)</script></svg><p>hi</p>', 'svg, script'],
    ['a form', '<form action="https://evil.example"><input type="text" name="pw"></form><p>hi</p>', 'form, input'],
    ['a text input', '<p>hi<input type="text" value="x"></p>', 'input'],
    ['a meta refresh', '<meta http-equiv="refresh" content="0;url=https://evil.example"><p>hi</p>', 'meta'],
  ] as const;

  it.each(hostile)('drops %s', (_name, html, selector) => {
    const { container } = show({ body: 'hi', formattedBody: html });
    expect(container.querySelector(selector)).toBeNull();
    expect(container).toHaveTextContent('hi');
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it.each([
    ['javascript:', '<a href="javascript:alert(1)">click</a>'],
    ['javascript: with entities', '<a href="jav&#x09;ascript:alert(1)">click</a>'],
    ['data:', '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">click</a>'],
    ['vbscript:', '<a href="vbscript:msgbox(1)">click</a>'],
  ])('a %s link is plain text', (_name, html) => {
    const { container } = show({ body: 'click', formattedBody: html });
    expect(container.querySelector('a')).toBeNull();
    expect(screen.getByText('click')).toBeInTheDocument();
  });

  it('a web link opens through the back end opener, never in the page', async () => {
    const openExternal = vi.fn(() => Promise.resolve());
    const uninstall = installLinkInterception(document, {
      meetingOrigin: () => Promise.reject(new Error('none')),
      openMeetingWindow: () => Promise.resolve(),
      openExternal,
      desktop: () => true,
    });
    try {
      show({ body: 'x', formattedBody: '<a href="https://example.org/a" onclick="window.__pwned=1">site</a>' });
      const link = screen.getByRole('link', { name: 'site' });
      expect(link).not.toHaveAttribute('onclick');
      await userEvent.click(link);
      await waitFor(() => expect(openExternal).toHaveBeenCalledWith('https://example.org/a'));
    } finally {
      uninstall();
    }
  });

  it('keeps a checked checkbox checked and disabled', () => {
    const { container } = show({ body: 'x', formattedBody: '<ul><li><input type="checkbox" checked onclick="x()" name="a"> done</li></ul>' });
    const box = container.querySelector('input')!;
    expect(box).toBeChecked();
    expect(box).toBeDisabled();
    expect(box).not.toHaveAttribute('name');
  });

  it('strips classes that are not a code language, and mx-reply with its content', () => {
    const html = sanitizeHtml('<mx-reply><blockquote>quoted</blockquote></mx-reply><p class="evil">a</p><code class="language-ts">b</code>');
    expect(html).toBe('<p>a</p><code class="language-ts">b</code>');
  });

  it('falls back to the plain body when the HTML shows nothing', () => {
    const { container } = show({ body: 'line one\nline two', formattedBody: '<img src="x">' });
    expect(container.firstElementChild).toHaveClass('plain');
    expect(container).toHaveTextContent('line one line two');
  });
});

describe('markdown', () => {
  it('shows raw HTML as text', () => {
    expect(renderMarkdown('<b onclick="x">hi</b>')).toBe('<p>&lt;b onclick="x"&gt;hi&lt;/b&gt;</p>');
  });

  it('ends an automatic link at non-ASCII punctuation and prefixes www links', () => {
    const html = renderMarkdown('看 https://example.org/a。然后 www.example.com');
    expect(html).toContain('<a href="https://example.org/a">https://example.org/a</a>。');
    expect(html).toContain('href="http://www.example.com"');
  });

  it('does not link e-mail addresses', () => {
    expect(renderMarkdown('mail me@example.org or <me@example.org>')).not.toContain('<a');
  });

  it.each([
    ['two prices stay text', 'It costs $5 and $6 today', []],
    ['single dollars around x^2 are inline math', 'so $x^2$ holds', [{ source: 'x^2', display: false }]],
    ['double dollars are display math', 'see $$a+b$$', [{ source: 'a+b', display: true }]],
    ['an escaped dollar is text', 'a \\$x$ b', []],
    ['parentheses are inline math', 'then \\(y\\) ok', [{ source: 'y', display: false }]],
    ['a space before the closing dollar is text', '$a $', []],
  ])('%s', (_name, text, expected) => {
    expect(findMath(text).map(({ source, display }) => ({ source, display }))).toEqual(expected);
  });

  it('renders lines of only $$ around a formula as display math', () => {
    const html = renderMarkdown('before\n\n$$\nE = mc^2\n$$\n', { math: true });
    expect(html).toContain('<span data-math-source="E = mc^2" data-math-display="true">');
  });

  it('finds the one formula after many unclosed openers (each search is not repeated)', () => {
    const text = '\\(b '.repeat(50_000) + '$c '.repeat(50_000) + '\n$x$ end $$tail';
    expect(findMath(text).map((m) => m.source)).toEqual(['x']);
  });
});

describe('plain bodies', () => {
  it('shows a plain body as plain text, lines kept, with no links of its own', () => {
    const { container } = show({ body: '看 https://example.org/a。然后\nwww.example.com, mail me@example.org or javascript:alert(1) <b>x</b>' });
    expect(container.querySelectorAll('a')).toHaveLength(0);
    expect(container.textContent).toBe('看 https://example.org/a。然后\nwww.example.com, mail me@example.org or javascript:alert(1) <b>x</b>');
    expect(container.querySelector('b')).toBeNull();
  });

  it('keeps only the links the sender made in formatted HTML; an address left as text stays text', () => {
    const { container } = show({
      body: 'x',
      formattedBody: '<p>see https://example.org/a and <code>https://example.org/code</code> or <a href="https://example.org/b">https://example.org/shown</a></p>',
    });
    expect(Array.from(container.querySelectorAll('a')).map((a) => a.getAttribute('href'))).toEqual(['https://example.org/b']);
    expect(container.querySelector('code')).toHaveTextContent('https://example.org/code');
    expect(container.textContent).toContain('see https://example.org/a and');
  });
});

describe('mentions', () => {
  it.each([
    ['@alice:example.org', { userId: '@alice:example.org', serverDefaulted: false }],
    ['@alice', { userId: '@alice:example.org', serverDefaulted: true }],
    ['https://matrix.to/#/@alice:example.org', { userId: '@alice:example.org', serverDefaulted: false }],
    ['matrix:u/alice:example.org', { userId: '@alice:example.org', serverDefaulted: false }],
    ['https://example.org/@alice', null],
    ['@room', { userId: '@room:example.org', serverDefaulted: true }],
  ])('parses %s', (href, expected) => {
    expect(parseUserLink(href, 'example.org')).toEqual(expected);
  });

  it('shows a pill for a mentioned member and plain text for one not in the mentions', () => {
    show({
      body: 'x',
      formattedBody: '<a href="https://matrix.to/#/@alice:example.org">Alice</a> and <a href="https://matrix.to/#/@me:example.org">Me</a>',
      mentions: { userIds: ['@alice:example.org'] },
    });
    expect(screen.getByRole('button', { name: '@Alice' })).toHaveAttribute('data-user-id', '@alice:example.org');
    expect(screen.queryByRole('button', { name: '@Me' })).toBeNull();
    expect(screen.getByText(/and Me/)).toBeInTheDocument();
  });

  it('highlights a mention of the signed-in user in another person\'s message and opens the user', async () => {
    const onOpenUser = vi.fn();
    show({ body: '[@Me](@me) hi', markdown: true, mentions: { userIds: ['@me:example.org'] } }, { onOpenUser });
    const pill = screen.getByRole('button', { name: '@Me' });
    expect(pill).toHaveClass('self');
    await userEvent.click(pill);
    expect(onOpenUser).toHaveBeenCalledWith('@me:example.org', pill);
  });

  it('shows @room as the room pill only when the message mentions the room', () => {
    const { container, unmount } = show({ body: 'hi @room!', markdown: true, mentions: { room: true } });
    expect(container.querySelector('[data-room-mention]')).toHaveTextContent('@所有人');
    unmount();
    const other = show({ body: 'hi @room!', markdown: true });
    expect(other.container.querySelector('[data-room-mention]')).toBeNull();
  });

  it('in formatted HTML only a link to @room is the room pill, never the words of the text or code', () => {
    const formattedBody = '<p>hi @room! <a href="@room">everyone</a></p><p><code>@room</code></p><pre><code>@room</code></pre>';
    const { container } = show({ body: 'hi @room!', formattedBody, mentions: { room: true } });
    const pills = container.querySelectorAll('[data-room-mention]');
    expect(pills).toHaveLength(1);
    expect(pills[0]).toHaveTextContent('@所有人');
    expect(container.querySelector('p')).toHaveTextContent('hi @room! @所有人');
    expect(container.querySelector('p code')).toHaveTextContent('@room');
    expect(container.querySelector('.formatted-code-block pre')).toHaveTextContent('@room');
  });
});

describe('workspace path links', () => {
  it('file links survive markdown only where file URLs are admitted, script links never', () => {
    expect(renderMarkdown('[a](file:///srv/a.ts)', { fileUrls: true })).toContain('href="file:///srv/a.ts"');
    expect(renderMarkdown('[a](file:///srv/a.ts)')).not.toContain('href');
    expect(renderMarkdown('[a](javascript:alert(1)) [b](data:text/html,x)', { fileUrls: true })).not.toContain('href');
  });

  it.each([
    ['a file URL of this machine at a line', '[main](file://localhost/srv/app/main.ts#L10)', false, { path: '/srv/app/main.ts', line: 10, absolute: true }],
    ['an absolute path with a line suffix', '[cfg](/etc/app.toml:3)', false, { path: '/etc/app.toml', line: 3, absolute: true }],
    ['a relative path in an agent\'s reply', '[lib](src/lib.rs#L2)', true, { path: '/src/lib.rs', line: 2, absolute: false }],
  ])('%s opens the workspace there', async (_what, body, relative, link) => {
    const onOpenWorkspacePath = vi.fn();
    show({ body, markdown: true }, { onOpenWorkspacePath, relativeWorkspacePaths: relative });
    await userEvent.click(screen.getByRole('link'));
    expect(onOpenWorkspacePath).toHaveBeenCalledWith(link);
  });

  it.each([
    ['a file URL of another host', { body: '[x](file://evil.example/etc/passwd)', markdown: true }],
    ['a relative path in a member\'s message', { body: '[x](src/lib.rs)', markdown: true }],
    ['a formatted body that is not markdown', { body: 'x', formattedBody: '<a href="/etc/passwd">x</a>' }],
  ])('%s is not a workspace link', (_what, message) => {
    const onOpenWorkspacePath = vi.fn();
    const { container } = show(message, { onOpenWorkspacePath });
    expect(container.querySelector('[data-workspace-path]')).toBeNull();
  });
});

describe('code blocks', () => {
  it.each([
    [24, 15, true],
    [23, 23, false],
  ])('%i lines show %i lines at first', async (lines, shown, expandable) => {
    const code = Array.from({ length: lines }, (_, i) => `line ${i + 1}`).join('\n');
    const { container } = show({ body: '```\n' + code + '\n```', markdown: true });
    expect(container.querySelector('pre')!.textContent.split('\n')).toHaveLength(shown);
    expect(screen.queryByRole('button', { name: 'Expand' }) !== null).toBe(expandable);
    if (expandable) {
      await userEvent.click(screen.getByRole('button', { name: 'Expand' }));
      expect(screen.getByRole('button', { name: 'Collapse' })).toBeInTheDocument();
    }
  });

  it('colours a collapsed block too, its first 15 lines', async () => {
    const code = Array.from({ length: 24 }, (_, i) => `const a${i} = "${i}";`).join('\n');
    const { container } = show({ body: '```js\n' + code + '\n```', markdown: true });
    await waitFor(() => expect(container.querySelector('.hljs-keyword')).toHaveTextContent('const'));
    const pre = container.querySelector('pre')!;
    expect(pre.textContent.split('\n')).toHaveLength(15);
    expect(pre.textContent.split('\n').at(-1)).toBe('const a14 = "14";');
    expect(pre.querySelectorAll('.hljs-keyword')).toHaveLength(15);
    await userEvent.click(screen.getByRole('button', { name: 'Expand' }));
    expect(container.querySelector('pre')!.querySelectorAll('.hljs-keyword')).toHaveLength(24);
  });

  it('follows the theme the document element carries', async () => {
    const root = document.documentElement;
    const { container } = show({ body: '```js\nconst a = 1;\n```', markdown: true });
    const block = () => container.querySelector('.formatted-code-block')!;
    expect(block()).not.toHaveClass('dark');
    try {
      root.classList.add('dark');
      await waitFor(() => expect(block()).toHaveClass('dark'));
      root.classList.remove('dark');
      await waitFor(() => expect(block()).not.toHaveClass('dark'));
    } finally {
      root.classList.remove('dark');
    }
  });

  it('colours a known language with the highlighter', async () => {
    const { container } = show({ body: '```js\nconst a = "x";\n```', markdown: true });
    await waitFor(() => expect(container.querySelector('.hljs-keyword')).toHaveTextContent('const'));
    expect(screen.getByText('js')).toBeInTheDocument();
  });

  it('typesets math and shows the source of a formula that does not parse', async () => {
    const { container } = show({ body: 'ok $x^2$ end', markdown: true });
    await waitFor(() => expect(container.querySelector('.katex')).not.toBeNull());
    await act(async () => undefined);
    expect(container.querySelector('[data-math-fallback]')).toBeNull();
    const bad = show({ body: 'bad $\\frac{a$', markdown: true });
    await waitFor(() => expect(bad.container.querySelector('[data-math-fallback]')).toHaveTextContent('\\frac{a'));
  });
});

describe('bounded cache', () => {
  it('evicts the least recently used entry', () => {
    const cache = createBoundedCache<string, number>({ maxEntries: 2 });
    cache.set('a', 1);
    cache.set('b', 2);
    cache.get('a');
    cache.set('c', 3);
    expect([cache.has('a'), cache.has('b'), cache.has('c')]).toEqual([true, false, true]);
  });

  it('bounds the total weight but keeps a single heavy entry', () => {
    const cache = createBoundedCache<string, string>({ maxEntries: 10, maxWeight: 5, weight: (_k, v) => v.length });
    cache.set('a', 'xxx');
    cache.set('b', 'yyy');
    expect(cache.has('a')).toBe(false);
    cache.set('c', 'zzzzzzzz');
    expect(cache.size).toBe(1);
  });

  it.each([
    [{ maxEntries: 0 }, 'createBoundedCache requires a positive maxEntries'],
    [{ maxEntries: 1, maxWeight: 0 }, 'createBoundedCache requires a positive maxWeight'],
    [{ maxEntries: 1, maxWeight: 3 }, 'createBoundedCache requires weight when maxWeight is set'],
  ])('rejects %o', (options, message) => {
    expect(() => createBoundedCache(options)).toThrow(message);
  });
});

afterEach(() => {
  delete (window as { __pwned?: number }).__pwned;
});
