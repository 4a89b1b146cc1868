// The Markdown of minutes texts as blocks: headings, fenced code, dividers, quotes, tables, lists
// and paragraphs, read line by line. Every line is looked at a bounded number of times, so a hostile
// text costs time in proportion to its length.

export type MinutesBlock =
  | { kind: 'heading'; level: number; text: string }
  | { kind: 'code'; language: string; lines: string[] }
  | { kind: 'divider' }
  | { kind: 'blockquote'; lines: string[] }
  | { kind: 'table'; headers: string[]; rows: string[][] }
  | { kind: 'list'; ordered: boolean; start: number; items: { text: string; depth: number }[] }
  | { kind: 'paragraph'; lines: string[] };

const kHeading = /^(#{1,6})\s+(.+?)\s*$/;
const kFence = /^(`{3,}|~{3,})([A-Za-z0-9_+-]*)$/;
const kDivider = /^(?:-{3,}|\*{3,}|_{3,})$/;
const kList = /^([ \t]*)([-+*]|\d+[.)])\s+(.*)$/;
const kDelimiterCell = /^:?-{3,}:?$/;

/** The cells of a table line: without one outer "|" on each side, split at unescaped "|". */
export function tableCells(line: string): string[] {
  let body = line.trim();
  if (body.startsWith('|')) body = body.slice(1);
  if (body.endsWith('|') && !body.endsWith('\\|')) body = body.slice(0, -1);
  const cells: string[] = [];
  let cell = '';
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === '\\' && body[i + 1] === '|') {
      cell += '|';
      i++;
    } else if (c === '|') {
      cells.push(cell.trim());
      cell = '';
    } else cell += c;
  }
  cells.push(cell.trim());
  return cells;
}

const isDelimiter = (line: string) => {
  if (!line.includes('-')) return false;
  const cells = tableCells(line);
  return cells.length > 0 && cells.every((c) => kDelimiterCell.test(c));
};

const startsTable = (lines: string[], i: number) => lines[i].includes('|') && i + 1 < lines.length && isDelimiter(lines[i + 1]);

const listKind = (line: string): boolean | null => {
  const m = kList.exec(line);
  return m ? /\d/.test(m[2]) : null;
};

const startsBlock = (lines: string[], i: number) => {
  const trimmed = lines[i].trim();
  return (
    kHeading.test(trimmed) ||
    kFence.test(trimmed) ||
    kDivider.test(trimmed) ||
    trimmed.startsWith('>') ||
    listKind(lines[i]) !== null ||
    startsTable(lines, i)
  );
};

export function parseMinutesMarkdown(markdown: string): MinutesBlock[] {
  const lines = markdown.replace(/\r\n?/g, '\n').split('\n');
  const blocks: MinutesBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const trimmed = line.trim();
    if (!trimmed) {
      i++;
      continue;
    }
    const heading = kHeading.exec(trimmed);
    if (heading) {
      blocks.push({ kind: 'heading', level: heading[1].length, text: heading[2] });
      i++;
      continue;
    }
    const fence = kFence.exec(trimmed);
    if (fence) {
      const close = fence[1][0].repeat(fence[1].length);
      const code: string[] = [];
      i++;
      while (i < lines.length && lines[i].trim() !== close) code.push(lines[i++]);
      i++;
      blocks.push({ kind: 'code', language: fence[2] || 'text', lines: code });
      continue;
    }
    if (kDivider.test(trimmed)) {
      blocks.push({ kind: 'divider' });
      i++;
      continue;
    }
    if (trimmed.startsWith('>')) {
      const quoted: string[] = [];
      while (i < lines.length && lines[i].trim().startsWith('>')) quoted.push(lines[i++].trim().slice(1).replace(/^ /, ''));
      blocks.push({ kind: 'blockquote', lines: quoted });
      continue;
    }
    if (startsTable(lines, i)) {
      const headers = tableCells(line);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i].trim() && lines[i].includes('|')) rows.push(tableCells(lines[i++]));
      blocks.push({ kind: 'table', headers, rows });
      continue;
    }
    const ordered = listKind(line);
    if (ordered !== null) {
      const first = kList.exec(line)!;
      const start = ordered ? Number.parseInt(first[2], 10) : 1;
      const items: { text: string; depth: number }[] = [];
      while (i < lines.length && listKind(lines[i]) === ordered) {
        const m = kList.exec(lines[i++])!;
        const indent = m[1].replace(/\t/g, '  ').length;
        items.push({ text: m[3], depth: Math.floor(indent / 2) });
      }
      blocks.push({ kind: 'list', ordered, start: Number.isFinite(start) ? start : 1, items });
      continue;
    }
    const paragraph: string[] = [trimmed];
    i++;
    while (i < lines.length && lines[i].trim() && !startsBlock(lines, i)) paragraph.push(lines[i++].trim());
    blocks.push({ kind: 'paragraph', lines: paragraph });
  }
  return blocks;
}

export type InlinePart =
  | { kind: 'text' | 'bold' | 'italic' | 'strike' | 'code'; text: string }
  | { kind: 'link'; href: string; text: string };

const kMarks: [string, 'bold' | 'strike' | 'italic' | 'code'][] = [['**', 'bold'], ['~~', 'strike'], ['*', 'italic'], ['`', 'code']];
const kLink = /^https?:\/\/[^\s)]+/;

/**
 * The inline marks of a line, left to right: bold, italic, struck, code and bare web addresses. A
 * marker whose closing one is missing is remembered as such, so a line of many openers is read once.
 */
export function inlineParts(line: string): InlinePart[] {
  const parts: InlinePart[] = [];
  const unclosed = new Set<string>();
  let text = '';
  const flush = () => {
    if (text) parts.push({ kind: 'text', text });
    text = '';
  };
  let i = 0;
  scan: while (i < line.length) {
    const c = line[i];
    if (c === 'h' && line.startsWith('http', i)) {
      const link = kLink.exec(line.slice(i, i + 2048));
      if (link) {
        flush();
        parts.push({ kind: 'link', href: link[0], text: link[0] });
        i += link[0].length;
        continue;
      }
    }
    if (c === '*' || c === '~' || c === '`') {
      for (const [marker, kind] of kMarks) {
        if (!line.startsWith(marker, i) || unclosed.has(marker)) continue;
        const close = line.indexOf(marker, i + marker.length + 1);
        if (close < 0) {
          unclosed.add(marker);
          continue;
        }
        flush();
        parts.push({ kind, text: line.slice(i + marker.length, close) });
        i = close + marker.length;
        continue scan;
      }
    }
    text += c;
    i++;
  }
  flush();
  return parts;
}
