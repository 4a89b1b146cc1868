// The formatted-message and markdown-document styles as the browser applies them to rendered
// markdown: the style sheets are loaded into the document and the computed styles read back.
import { render } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import '../../i18n';
import { kMarkdownDocumentClass } from '../markdown-document';
import { FormattedCodeBlock } from './code-block';
import { renderMarkdown } from './markdown';
import { RichText } from './rich-text';

const sheets = ['./rich-text.css', '../../styles/global.css'].map((p) => readFileSync(resolve(import.meta.dirname, p), 'utf8'));
let styles: HTMLStyleElement[] = [];
beforeAll(() => {
  styles = sheets.map((text) => {
    const style = document.createElement('style');
    style.textContent = text;
    document.head.append(style);
    return style;
  });
});
afterAll(() => styles.forEach((s) => s.remove()));

const kMarkdown = ['## Plan', '', 'First paragraph with `code`.', '', '> quoted', '', '- one', '- two', '', '| a | b |', '|---|---|', '| 1 | 2 |'].join('\n');
const css = (element: Element | null) => {
  expect(element).not.toBeNull();
  return getComputedStyle(element!);
};

describe('formatted message styles', () => {
  it('set paragraphs, quotes, inline code, lists, tables and headings of a message', () => {
    const { container } = render(<RichText message={{ body: kMarkdown, markdown: true }} />);
    const body = container.querySelector('.matrix-formatted-body');
    expect(css(body?.querySelector('p') ?? null).marginBottom).toBe('0px');
    const quote = css(body?.querySelector('blockquote') ?? null);
    expect([quote.paddingLeft, quote.borderLeftWidth, quote.borderLeftStyle, quote.marginLeft]).toEqual(['8px', '2px', 'solid', '0px']);
    const code = css(body?.querySelector('p code') ?? null);
    expect([code.paddingTop, code.paddingLeft, code.borderRadius]).toEqual(['2px', '4px', '4px']);
    expect(css(body?.querySelector('ul') ?? null).paddingLeft).toBe('24px');
    expect(css(body?.querySelector('li') ?? null).marginTop).toBe('2px');
    expect(css(body?.querySelector('.matrix-formatted-table-container') ?? null).marginTop).toBe('8px');
    const cell = css(body?.querySelector('.matrix-formatted-table-cell') ?? null);
    expect([cell.paddingTop, cell.paddingLeft, cell.verticalAlign, cell.textAlign]).toEqual(['4px', '8px', 'top', 'left']);
    const heading = css(body?.querySelector('h2') ?? null);
    expect([heading.fontWeight, heading.fontSize, heading.lineHeight, heading.marginTop]).toEqual(['600', '1.3em', '1.4', '0px']);
  });

  it('give a long code block its header, its collapsed fade and its footer', () => {
    const code = Array.from({ length: 30 }, (_, i) => `line ${i}`).join('\n');
    const { container } = render(<FormattedCodeBlock code={code} language="ts" />);
    const block = container.querySelector('.formatted-code-block');
    expect(block?.classList.contains('collapsed')).toBe(true);
    const header = css(container.querySelector('.formatted-code-header'));
    expect([header.minHeight, header.paddingLeft, header.paddingRight]).toEqual(['28px', '10px', '6px']);
    const pre = css(container.querySelector('.formatted-code-block pre'));
    expect([pre.fontSize, pre.lineHeight, pre.paddingTop, pre.overflowY]).toEqual(['12px', '1.55', '10px', 'hidden']);
    expect(css(container.querySelector('.formatted-code-footer')).paddingTop).toBe('4px');
    expect(css(block).borderRadius).toBe('8px');
    expect(css(block).maxWidth).toBe('720px');
  });
});

describe('markdown documents of the auxiliary windows', () => {
  it('space paragraphs, lists and cells as documents, apart from message bodies', () => {
    const { container } = render(<div className={kMarkdownDocumentClass} dangerouslySetInnerHTML={{ __html: renderMarkdown(kMarkdown) }} />);
    expect(css(container.querySelector('p')).marginTop).toBe('0.5rem');
    expect(css(container.querySelector('ul')).paddingLeft).toBe('1.25rem');
    expect(css(container.querySelector('li + li')).marginTop).toBe('0.25rem');
    expect(css(container.querySelector('blockquote')).paddingLeft).toBe('0.75rem');
    expect(css(container.querySelector('td')).paddingLeft).toBe('0.5rem');
    expect(css(container.querySelector('h2')).fontSize).toBe('1.3em');
  });
});
