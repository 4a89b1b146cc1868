import { describe, expect, it } from 'vitest';
import { inlineParts, parseMinutesMarkdown, tableCells } from './markdown-blocks';

describe('minutes Markdown blocks', () => {
  it('reads each kind of block', () => {
    const text = [
      '# Title  ',
      '',
      '```ts',
      'const a = 1;',
      '```',
      '***',
      '> quoted',
      '>  kept blank',
      '| A | B \\| C |',
      '|:---|---:|',
      '| 1 | 2 |',
      '',
      '- top',
      '    - deeper',
      '\t- tab',
      '3) third',
      '4) fourth',
      'line one',
      '  line two  ',
      '## Next',
    ].join('\r\n');
    expect(parseMinutesMarkdown(text)).toEqual([
      { kind: 'heading', level: 1, text: 'Title' },
      { kind: 'code', language: 'ts', lines: ['const a = 1;'] },
      { kind: 'divider' },
      { kind: 'blockquote', lines: ['quoted', ' kept blank'] },
      { kind: 'table', headers: ['A', 'B | C'], rows: [['1', '2']] },
      { kind: 'list', ordered: false, start: 1, items: [{ text: 'top', depth: 0 }, { text: 'deeper', depth: 2 }, { text: 'tab', depth: 1 }] },
      { kind: 'list', ordered: true, start: 3, items: [{ text: 'third', depth: 0 }, { text: 'fourth', depth: 0 }] },
      { kind: 'paragraph', lines: ['line one', 'line two'] },
      { kind: 'heading', level: 2, text: 'Next' },
    ]);
  });

  it.each([
    ['an unclosed fence runs to the end', '~~~~\na\n~~~\nb', [{ kind: 'code', language: 'text', lines: ['a', '~~~', 'b'] }]],
    ['a line with a bar but no delimiter is a paragraph', 'a | b\nc', [{ kind: 'paragraph', lines: ['a | b', 'c'] }]],
    ['mixed divider characters are text', '-*-', [{ kind: 'paragraph', lines: ['-*-'] }]],
    ['a heading needs a blank after its marks', '#tag', [{ kind: 'paragraph', lines: ['#tag'] }]],
    ['a list of the other kind starts a new list', '- a\n1. b', [
      { kind: 'list', ordered: false, start: 1, items: [{ text: 'a', depth: 0 }] },
      { kind: 'list', ordered: true, start: 1, items: [{ text: 'b', depth: 0 }] },
    ]],
  ])('%s', (_, text, blocks) => {
    expect(parseMinutesMarkdown(text)).toEqual(blocks);
  });

  it('splits table cells at unescaped bars only', () => {
    expect(tableCells('| a \\| b | c |')).toEqual(['a | b', 'c']);
    expect(tableCells('x|y')).toEqual(['x', 'y']);
  });

  it('finds the inline marks left to right, and bare web addresses up to a blank or a parenthesis', () => {
    expect(inlineParts('**b** *i* ~~s~~ `c` (see https://ex.org/a?b=1) end')).toEqual([
      { kind: 'bold', text: 'b' },
      { kind: 'text', text: ' ' },
      { kind: 'italic', text: 'i' },
      { kind: 'text', text: ' ' },
      { kind: 'strike', text: 's' },
      { kind: 'text', text: ' ' },
      { kind: 'code', text: 'c' },
      { kind: 'text', text: ' (see ' },
      { kind: 'link', href: 'https://ex.org/a?b=1', text: 'https://ex.org/a?b=1' },
      { kind: 'text', text: ') end' },
    ]);
    expect(inlineParts('ftp://x and 2*3')).toEqual([{ kind: 'text', text: 'ftp://x and 2*3' }]);
  });

  it.each([
    ['after a letter', 'seehttps://ex.org/a', [{ kind: 'text', text: 'see' }, { kind: 'link', href: 'https://ex.org/a', text: 'https://ex.org/a' }]],
    ['after a digit', '1http://ex.org', [{ kind: 'text', text: '1' }, { kind: 'link', href: 'http://ex.org', text: 'http://ex.org' }]],
    ['after a Chinese word', '见https://ex.org/x 完', [{ kind: 'text', text: '见' }, { kind: 'link', href: 'https://ex.org/x', text: 'https://ex.org/x' }, { kind: 'text', text: ' 完' }]],
    ['at the start', 'https://ex.org)', [{ kind: 'link', href: 'https://ex.org', text: 'https://ex.org' }, { kind: 'text', text: ')' }]],
  ])('links a bare web address %s', (_name, line, parts) => {
    expect(inlineParts(line)).toEqual(parts);
  });

  it('keeps a marker without its closing one as text', () => {
    expect(inlineParts('2 ** 3 and `x')).toEqual([{ kind: 'text', text: '2 ** 3 and `x' }]);
  });
});
