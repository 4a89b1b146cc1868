import hljs from 'highlight.js/lib/common';
import { describe, expect, it } from 'vitest';
import { colourHunks, kMaxColouredSide, tokenLines, type Highlight } from './diff-colours';
import { parsePatch } from './diff-model';

const real: Highlight = (code, language) => hljs.highlight(code, { language, ignoreIllegals: true }).value;
const text = (line: { text: string }[] | null) => line?.map((t) => t.text).join('') ?? null;

describe('cutting highlighted markup into lines', () => {
  it('cuts a token spanning lines and keeps its classes on both sides', () => {
    expect(tokenLines('<span class="hljs-comment">/* a\nb */</span> x')).toEqual([
      [{ text: '/* a', className: 'hljs-comment' }],
      [{ text: 'b */', className: 'hljs-comment' }, { text: ' x', className: null }],
    ]);
  });

  it('joins the classes of nested tokens and unescapes the text', () => {
    expect(tokenLines('<span class="a"><span class="b">&lt;&amp;&gt;&quot;&#x27;</span></span>')).toEqual([
      [{ text: `<&>"'`, className: 'a b' }],
    ]);
  });

  it('keeps anything else as text, never as markup', () => {
    const lines = tokenLines('<img src=x onerror=alert(1)>');
    expect(lines).toEqual([[{ text: '<', className: null }, { text: 'img src=x onerror=alert(1)>', className: null }]]);
  });
});

describe('colouring a diff', () => {
  const patch = '@@ -1,3 +1,3 @@\n const a = "x";\n-let b = 1; /* old\n+let b = 2; // new\n return a;';

  it('deleted rows take tokens from the old side, added and context rows from the new side', () => {
    const { hunks } = parsePatch(patch);
    const [colours] = colourHunks(hunks, 'javascript', real);
    expect(colours.map(text)).toEqual(['const a = "x";', 'let b = 1; /* old', 'let b = 2; // new', 'return a;']);
    // The old side's open comment does not run into the new side's rows.
    expect(colours[1]?.find((t) => t.text.includes('/* old'))?.className).toBe('hljs-comment');
    expect(colours[3]?.some((t) => t.className === 'hljs-keyword' && t.text === 'return')).toBe(true);
  });

  it('a side that fails, is unknown or too big stays plain; the other side keeps its colours', () => {
    const { hunks } = parsePatch(patch);
    const failing: Highlight = (code) => {
      if (code.includes('let b = 1')) throw new Error('grammar failed');
      return real(code, 'javascript');
    };
    const [colours] = colourHunks(hunks, 'javascript', failing);
    expect(colours[1]).toBeNull();
    expect(text(colours[2])).toBe('let b = 2; // new');
    expect(colourHunks(hunks, 'javascript', () => null)[0]).toEqual([null, null, null, null]);

    const big = parsePatch(`@@ -1 +1 @@\n+${'a'.repeat(kMaxColouredSide)}`);
    let asked = 0;
    expect(colourHunks(big.hunks, 'javascript', () => (asked++, ''))[0]).toEqual([null]);
    expect(asked).toBe(0);
  });

  it('a highlighter that answers another number of lines is not trusted', () => {
    const { hunks } = parsePatch('@@ -1 +1 @@\n+a\n+b');
    expect(colourHunks(hunks, 'x', () => 'one line')[0]).toEqual([null, null]);
  });
});
