// A workbook's sheets as bounded tables of cell texts: the used range of each sheet, cut to the
// first rows and columns, numbers and dates written in their cells' number formats (dates without
// one as ISO dates).
import type { Workbook } from 'exceljs';

export const kMaxSheetRows = 1000;
export const kMaxSheetColumns = 100;

export interface SheetCell {
  row: number;
  column: number;
  value: unknown;
  /** The cell's number format code ("0.00%", "yyyy-mm-dd", "General"…), when it has one. */
  numFmt?: string | null;
}

/** Writes a number in a spreadsheet number format code; throws on a code it cannot read. */
export type NumberFormatter = (code: string, value: number) => string;

export interface SheetTable {
  name: string;
  /** The top-left cell of the shown range, as "D4"; null for an empty sheet. */
  origin: string | null;
  rows: string[][];
  truncated: boolean;
}

const isoDate = (date: Date) => (Number.isFinite(date.getTime()) ? date.toISOString().slice(0, 10) : '');

const isGeneral = (code: string | null | undefined) => !code || code.trim().toLowerCase() === 'general';

function formatted(format: NumberFormatter | undefined, code: string, value: number): string | null {
  if (!format) return null;
  try {
    const text = format(code, value);
    return typeof text === 'string' ? text : null;
  } catch {
    return null;
  }
}

/**
 * The text a cell shows: numbers and dates in the cell's number format when a formatter is given,
 * formula results, rich text, links and errors as their text.
 */
export function cellText(value: unknown, numFmt?: string | null, format?: NumberFormatter): string {
  if (value === null || value === undefined) return '';
  // Every date reads as its ISO date, whatever the cell's format: it cannot be misread.
  if (value instanceof Date) return isoDate(value);
  if (typeof value === 'string') return value;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return '';
    // Whole numbers in General are written in full: ids and phone numbers are kept as numbers.
    if (isGeneral(numFmt) && Number.isSafeInteger(value)) return String(value);
    return formatted(format, isGeneral(numFmt) ? 'General' : numFmt!, value) ?? String(value);
  }
  if (typeof value === 'boolean') return value ? 'TRUE' : 'FALSE';
  if (typeof value !== 'object') return '';
  const v = value as Record<string, unknown>;
  if (Array.isArray(v.richText))
    return v.richText.map((run) => (run && typeof (run as { text?: unknown }).text === 'string' ? (run as { text: string }).text : '')).join('');
  if ('formula' in v || 'sharedFormula' in v) return cellText(v.result, numFmt, format);
  if (typeof v.error === 'string') return v.error;
  if (typeof v.text === 'string') return v.text;
  if (v.text && typeof v.text === 'object') return cellText(v.text);
  return '';
}

/** Column 1 is "A", 27 is "AA". */
export function columnName(column: number): string {
  let name = '';
  for (let n = column; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

/** The shown table of one sheet, from its cells in any order. */
export function sheetTable(name: string, cells: Iterable<SheetCell>, format?: NumberFormatter): SheetTable {
  const filled: { row: number; column: number; text: string }[] = [];
  let top = Infinity;
  let left = Infinity;
  let bottom = -Infinity;
  let right = -Infinity;
  for (const cell of cells) {
    const text = cellText(cell.value, cell.numFmt, format);
    if (text.trim() === '') continue;
    filled.push({ row: cell.row, column: cell.column, text });
    top = Math.min(top, cell.row);
    bottom = Math.max(bottom, cell.row);
    left = Math.min(left, cell.column);
    right = Math.max(right, cell.column);
  }
  if (filled.length === 0) return { name, origin: null, rows: [], truncated: false };
  const height = Math.min(bottom - top + 1, kMaxSheetRows);
  const width = Math.min(right - left + 1, kMaxSheetColumns);
  const grid = new Array<string[] | undefined>(height);
  for (const cell of filled) {
    const r = cell.row - top;
    const c = cell.column - left;
    if (r >= height || c >= width) continue;
    (grid[r] ??= new Array<string>(width).fill(''))[c] = cell.text;
  }
  return {
    name,
    origin: `${columnName(left)}${top}`,
    // Rows with nothing in the shown columns are left out.
    rows: grid.filter((row): row is string[] => row !== undefined),
    truncated: bottom - top + 1 > kMaxSheetRows || right - left + 1 > kMaxSheetColumns,
  };
}

/** Every sheet of a loaded workbook; a merged range's text stays in its first cell only. */
export function workbookTables(workbook: Workbook, format?: NumberFormatter): SheetTable[] {
  return workbook.worksheets.map((sheet) => {
    const cells: SheetCell[] = [];
    sheet.eachRow({ includeEmpty: false }, (row, rowNumber) => {
      row.eachCell({ includeEmpty: false }, (cell, column) => {
        if (cell.isMerged && cell.master !== cell) return;
        cells.push({ row: rowNumber, column, value: cell.value, numFmt: cell.numFmt });
      });
    });
    return sheetTable(sheet.name, cells, format);
  });
}
