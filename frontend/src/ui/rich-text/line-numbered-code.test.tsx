import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { LineNumberedCode } from './line-numbered-code';

// The code scrolls in a box of 400 pixels: the list renders the rows in view.
const clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains('line-numbered-code') ? 400 : 0;
    },
  });
});
afterEach(() => {
  if (clientHeight) Object.defineProperty(HTMLElement.prototype, 'clientHeight', clientHeight);
  window.getSelection()?.removeAllRanges();
});

const kCode = 'int main() {\n  return 0;\n}\n\n// end';

const row = (n: number) => document.querySelector<HTMLElement>(`[data-line-number="${n}"]`)!;
const content = (n: number) => row(n).querySelector('[data-line-content]')!;
const number = (n: number) => row(n).querySelector('.line-numbered-code__number')!;

/** Selects from (node, offset) to (node, offset) and copies; the answer is what the clipboard got, or null when the page left the copy to the browser. */
function copy(from: [Node, number], to: [Node, number]) {
  const range = document.createRange();
  range.setStart(...from);
  range.setEnd(...to);
  const selection = window.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  const data = new Map<string, string>();
  const event = new Event('copy', { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, 'clipboardData', { value: { setData: (type: string, text: string) => data.set(type, text) } });
  screen.getByRole('document').dispatchEvent(event);
  return event.defaultPrevented ? (data.get('text/plain') ?? null) : null;
}

describe('line-numbered code', () => {
  it('draws one row a line with its number and content, and marks the highlighted line', () => {
    render(<LineNumberedCode code={kCode} highlightLine={2} />);
    const rows = [...document.querySelectorAll<HTMLElement>('[data-code-row]')];
    expect(rows.map((r) => [r.dataset.lineNumber, r.querySelector('[data-line-content]')!.textContent])).toEqual([
      ['1', 'int main() {'], ['2', '  return 0;'], ['3', '}'], ['4', ''], ['5', '// end'],
    ]);
    expect(rows.filter((r) => r.hasAttribute('data-highlighted'))).toEqual([row(2)]);
    expect(number(1)).toHaveTextContent('1');
  });

  it('leaves the numbers out on request and wraps on request', () => {
    const { rerender } = render(<LineNumberedCode code={kCode} lineNumbers={false} />);
    expect(document.querySelector('.line-numbered-code__number')).toBeNull();
    expect(screen.getByRole('document')).not.toHaveClass('line-numbered-code--wrap');
    rerender(<LineNumberedCode code={kCode} lineNumbers={false} wrap />);
    expect(screen.getByRole('document')).toHaveClass('line-numbered-code--wrap');
  });

  it('draws coloured lines as given, and the plain ones when their count does not match', () => {
    const { rerender } = render(<LineNumberedCode code={'a\nb'} colouredLines={['<span class="hljs-keyword">a</span>', 'b']} />);
    expect(content(1).querySelector('.hljs-keyword')).toHaveTextContent('a');
    rerender(<LineNumberedCode code={'a\nb'} colouredLines={['<span class="hljs-keyword">a</span>']} />);
    expect(content(1).querySelector('.hljs-keyword')).toBeNull();
  });

  it('shows only the lines in view of a long text', () => {
    render(<LineNumberedCode code={Array.from({ length: 50_000 }, (_, i) => `line ${i + 1}`).join('\n')} highlightLine={3} />);
    expect(document.querySelector('[data-highlighted]')).toHaveTextContent('3line 3');
    expect(document.querySelectorAll('[data-code-row]').length).toBeLessThan(150);
  });

  describe('copying a selection with line numbers shown', () => {
    it.each([
      ['within one line', () => [[content(2).firstChild!, 2], [content(2).firstChild!, 8]], 'return'],
      ['across lines, cut at both ends', () => [[content(1).firstChild!, 4], [content(3).firstChild!, 1]], 'main() {\n  return 0;\n}'],
      ['from a line number to the next line number', () => [[number(2), 0], [number(3), 0]], '  return 0;\n'],
      ['over an empty line', () => [[content(3).firstChild!, 0], [content(5).firstChild!, 2]], '}\n\n//'],
      ['from before the code into it', () => [[document.body, 0], [content(2).firstChild!, 2]], 'int main() {\n  '],
    ] as const)('%s gives the code alone', (_name, points, expected) => {
      render(<><p>before</p><LineNumberedCode code={kCode} /></>);
      const [from, to] = points();
      expect(copy(from as [Node, number], to as [Node, number])).toBe(expected);
    });

    it('takes the text of coloured lines as the code', () => {
      render(<LineNumberedCode code={'let x = 1;'} colouredLines={['<span class="hljs-keyword">let</span> x = 1;']} />);
      const keyword = content(1).querySelector('.hljs-keyword')!.firstChild!;
      expect(copy([keyword, 1], [content(1).lastChild!, 2])).toBe('et x');
    });

    it('leaves the copy to the browser without line numbers', () => {
      render(<LineNumberedCode code={kCode} lineNumbers={false} />);
      expect(copy([content(1).firstChild!, 0], [content(2).firstChild!, 3])).toBeNull();
    });
  });

  it('copies from a right-click or keyboard copy event the same way', () => {
    render(<LineNumberedCode code={kCode} />);
    const range = document.createRange();
    range.setStart(content(1).firstChild!, 0);
    range.setEnd(content(1).firstChild!, 3);
    window.getSelection()!.addRange(range);
    const set: string[] = [];
    fireEvent.copy(screen.getByRole('document'), { clipboardData: { setData: (_t: string, text: string) => set.push(text) } });
    expect(set).toEqual(['int']);
  });
});
