// Comma-, semicolon- or tab-separated text read as rows of cells: quoted fields may hold
// separators, quotes ("") and line breaks. One pass over the text; the rows and columns kept are
// bounded, and reading stops at the first row past the bound.

export interface DelimitedRows {
  rows: string[][];
  /** Rows or columns were left out beyond the bounds. */
  truncated: boolean;
}

const kSeparators = [',', ';', '\t'] as const;

/** The separator of the first line: the one it holds most of outside quotes, a comma by default. */
export function guessSeparator(text: string): string {
  const counts = new Map<string, number>(kSeparators.map((s) => [s, 0]));
  let quoted = false;
  for (let i = 0; i < text.length && i < 65_536; i++) {
    const c = text[i];
    if (c === '"') quoted = !quoted;
    else if (!quoted && (c === '\n' || c === '\r')) break;
    else if (!quoted && counts.has(c)) counts.set(c, counts.get(c)! + 1);
  }
  let best = ',';
  for (const s of kSeparators) if (counts.get(s)! > counts.get(best)!) best = s;
  return best;
}

export function parseDelimited(input: string, limits: { maxRows: number; maxColumns: number }): DelimitedRows {
  let text = input.charCodeAt(0) === 0xfeff ? input.slice(1) : input;
  // Spreadsheet applications write the separator as a first line "sep=;".
  const declared = /^sep=(.)\r?\n/i.exec(text.slice(0, 8));
  const separator = declared ? declared[1] : guessSeparator(text);
  if (declared) text = text.slice(declared[0].length);

  const rows: string[][] = [];
  let truncated = false;
  let row: string[] = [];
  let field = '';
  let quoted = false;
  let fieldStarted = false;
  const endField = () => {
    if (row.length < limits.maxColumns) row.push(field);
    else truncated = true;
    field = '';
    fieldStarted = false;
  };
  // False once the bound of rows is passed: nothing after it is read.
  const endRow = () => {
    endField();
    if (rows.length >= limits.maxRows) {
      truncated = true;
      return false;
    }
    rows.push(row);
    row = [];
    return true;
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c !== '"') field += c;
      else if (text[i + 1] === '"') {
        field += '"';
        i++;
      } else quoted = false;
    } else if (c === '"' && !fieldStarted) {
      quoted = true;
      fieldStarted = true;
    } else if (c === separator) {
      endField();
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      if (!endRow()) return { rows, truncated };
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (fieldStarted || field !== '' || row.length > 0) endRow();
  return { rows, truncated };
}

/** The text of a file's bytes: UTF-8 when they are valid UTF-8, else GB 18030 (as Chinese spreadsheet exports write). */
export function decodeText(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('gb18030').decode(bytes);
  }
}
