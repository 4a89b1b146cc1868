// Code shown line by line in a grid: an optional column of line numbers, one highlighted line,
// wrapping on request. Only the lines in view are in the page, however long the text; copying a
// selection gives the selected code alone, one line per line, without the numbers.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, type ClipboardEvent } from 'react';
import './line-numbered-code.css';

export interface LineNumberedCodeProps {
  code: string;
  /** Each line as coloured HTML (sanitised by the caller), or null to show the plain lines. */
  colouredLines?: readonly string[] | null;
  lineNumbers?: boolean;
  /** The 1-based line marked and scrolled to the middle once shown. */
  highlightLine?: number | null;
  wrap?: boolean;
  /** Height of one unwrapped line in pixels, which the rows are laid out with. */
  lineHeight?: number;
  className?: string;
  label?: string;
}

/** A point of a selection as a line number and a character offset in that line's code. */
interface LinePoint {
  line: number;
  offset: number;
}

function rowOf(root: HTMLElement, node: Node): HTMLElement | null {
  const element = node instanceof Element ? node : node.parentElement;
  const row = element?.closest<HTMLElement>('[data-code-row]') ?? null;
  return row && root.contains(row) ? row : null;
}

/** Where a boundary of a selection falls in the code; null when it is not in a row. */
function pointOf(root: HTMLElement, node: Node, offset: number): LinePoint | null {
  const row = rowOf(root, node);
  if (!row) return null;
  const line = Number(row.dataset.lineNumber);
  const content = row.querySelector('[data-line-content]');
  if (!Number.isSafeInteger(line) || !content) return null;
  // A boundary on the number cell (or the row's edge) is the start of that line.
  if (!content.contains(node)) return { line, offset: 0 };
  const before = document.createRange();
  before.setStart(content, 0);
  before.setEnd(node, offset);
  return { line, offset: before.toString().length };
}

/**
 * The code of the selected lines, one a line, cut at the selection's ends; null when the selection
 * does not lie in the code (the browser's own copy then stands).
 */
export function selectedCode(root: HTMLElement, range: Range, lines: readonly string[]): string | null {
  if (range.collapsed || lines.length === 0) return null;
  const startsInside = root.contains(range.startContainer);
  const endsInside = root.contains(range.endContainer);
  if (!startsInside && !endsInside && !range.intersectsNode(root)) return null;
  const start = startsInside ? pointOf(root, range.startContainer, range.startOffset) : { line: 1, offset: 0 };
  const end = endsInside
    ? pointOf(root, range.endContainer, range.endOffset)
    : { line: lines.length, offset: lines[lines.length - 1].length };
  if (!start || !end || end.line < start.line) return null;
  const out: string[] = [];
  for (let n = start.line; n <= end.line && n <= lines.length; n++) {
    const text = lines[n - 1];
    out.push(text.slice(n === start.line ? start.offset : 0, n === end.line ? end.offset : text.length));
  }
  return out.join('\n');
}

export function LineNumberedCode({
  code,
  colouredLines = null,
  lineNumbers = true,
  highlightLine = null,
  wrap = false,
  lineHeight = 18,
  className,
  label,
}: LineNumberedCodeProps) {
  const lines = useMemo(() => code.split('\n'), [code]);
  const coloured = colouredLines && colouredLines.length === lines.length ? colouredLines : null;
  const scrollRef = useRef<HTMLDivElement>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => lineHeight,
    overscan: 20,
  });
  useEffect(() => {
    if (highlightLine !== null && highlightLine >= 1 && highlightLine <= lines.length)
      virtualizer.scrollToIndex(highlightLine - 1, { align: 'center' });
  }, [highlightLine, lines.length, virtualizer]);

  const onCopy = useCallback(
    (event: ClipboardEvent<HTMLDivElement>) => {
      if (!lineNumbers) return;
      const selection = window.getSelection();
      if (!selection || selection.rangeCount === 0) return;
      const text = selectedCode(event.currentTarget, selection.getRangeAt(0), lines);
      if (text === null) return;
      event.preventDefault();
      event.clipboardData.setData('text/plain', text);
    },
    [lineNumbers, lines],
  );

  const classes = ['line-numbered-code', wrap ? 'line-numbered-code--wrap' : '', lineNumbers ? 'line-numbered-code--numbered' : '', className ?? '']
    .filter(Boolean)
    .join(' ');
  return (
    <div ref={scrollRef} className={classes} role="document" aria-label={label} onCopy={onCopy}>
      <div className="line-numbered-code__rows" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const n = item.index + 1;
          const highlighted = n === highlightLine;
          return (
            <div
              key={item.key}
              ref={wrap ? virtualizer.measureElement : undefined}
              data-index={item.index}
              data-code-row=""
              data-line-number={n}
              data-highlighted={highlighted ? '' : undefined}
              className={`line-numbered-code__row${highlighted ? ' line-numbered-code__row--highlighted' : ''}`}
              style={{ transform: `translateY(${item.start}px)`, minHeight: lineHeight, height: wrap ? undefined : lineHeight }}
            >
              {lineNumbers && (
                <span className="line-numbered-code__number" aria-hidden>
                  {n}
                </span>
              )}
              {coloured ? (
                <span className="line-numbered-code__content" data-line-content="" dangerouslySetInnerHTML={{ __html: coloured[item.index] }} />
              ) : (
                <span className="line-numbered-code__content" data-line-content="">
                  {lines[item.index]}
                </span>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
