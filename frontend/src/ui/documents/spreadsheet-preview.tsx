// A workbook as one table per sheet, read in the page from the file's bytes: Excel workbooks
// (xlsx, xlsm and the older binary xls) and comma- or tab-separated text.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PreviewFailure, PreviewLoading, type DocumentPreviewProps } from './document-frame';
import { decodeText, parseDelimited } from './delimited-text';
import { kMaxSheetColumns, kMaxSheetRows, sheetTable, workbookTables, type NumberFormatter, type SheetCell, type SheetTable } from './spreadsheet-model';
import { checkPackage } from './zip-bounds';
import { kDocumentMaxBytes } from './limits';

export type SheetFormat = 'xlsx' | 'xls' | 'csv';

const startsWith = (bytes: Uint8Array, magic: readonly number[]) => magic.every((b, i) => bytes[i] === b);
const kZipMagic = [0x50, 0x4b, 0x03, 0x04];
const kCompoundFileMagic = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

/**
 * What the bytes are, whatever the name claims: a zip package is an Office workbook, a compound
 * file a binary one; other bytes are read as separated text only for a ".csv" or ".tsv" name or a
 * text type; null for anything else.
 */
export function sheetFormat(bytes: Uint8Array, name: string, type: string): SheetFormat | null {
  if (startsWith(bytes, kZipMagic)) return 'xlsx';
  if (startsWith(bytes, kCompoundFileMagic)) return 'xls';
  const base = type.split(';')[0].trim().toLowerCase();
  return /\.(csv|tsv)$/i.test(name.trim()) || base.startsWith('text/') ? 'csv' : null;
}

type SheetLibrary = typeof import('@e965/xlsx');
type CellObject = import('@e965/xlsx').CellObject;
const loadSheetLibrary = (): Promise<SheetLibrary> => import('@e965/xlsx');
/** The sheet library's writer of number formats. */
export const numberFormatter = (library: SheetLibrary): NumberFormatter => {
  const ssf = library.SSF as { format: (code: string, value: number) => unknown };
  return (code, value) => String(ssf.format(code, value));
};

/** A binary workbook's sheets; at most the first rows are read. */
function binaryWorkbookTables(library: SheetLibrary, bytes: Uint8Array): SheetTable[] {
  const workbook = library.read(bytes, { type: 'array', sheetRows: kMaxSheetRows + 1, cellFormula: false, cellHTML: false });
  return workbook.SheetNames.map((name) => {
    const sheet = workbook.Sheets[name];
    const cells: SheetCell[] = [];
    for (const key of Object.keys(sheet ?? {})) {
      if (key.startsWith('!')) continue;
      const at = library.utils.decode_cell(key);
      cells.push({ row: at.r + 1, column: at.c + 1, value: library.utils.format_cell(sheet[key] as CellObject) });
    }
    const table = sheetTable(name, cells);
    const full = (sheet?.['!fullref'] ?? sheet?.['!ref']) as string | undefined;
    const rows = full ? library.utils.decode_range(full).e.r + 1 : 0;
    return rows > kMaxSheetRows ? { ...table, truncated: true } : table;
  });
}

function delimitedTable(name: string, bytes: Uint8Array): SheetTable {
  const { rows, truncated } = parseDelimited(decodeText(bytes), { maxRows: kMaxSheetRows, maxColumns: kMaxSheetColumns });
  const cells = rows.flatMap((row, r) => row.map((value, c) => ({ row: r + 1, column: c + 1, value })));
  const table = sheetTable(name, cells);
  return truncated ? { ...table, truncated: true } : table;
}

/** Reads the workbook's sheets; throws on a file that is too large, of no known kind, or unreadable. */
export async function readWorkbook(blob: Blob, name = ''): Promise<SheetTable[]> {
  if (blob.size > kDocumentMaxBytes) throw new Error('The workbook is too large');
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const format = sheetFormat(bytes, name, blob.type);
  if (format === null) throw new Error('Not a spreadsheet');
  if (format === 'csv') return [delimitedTable(name.trim() || 'Sheet1', bytes)];
  if (format === 'xls') return binaryWorkbookTables(await loadSheetLibrary(), bytes);
  checkPackage(bytes);
  const [{ default: ExcelJS }, library] = await Promise.all([import('exceljs'), loadSheetLibrary()]);
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.buffer);
  return workbookTables(workbook, numberFormatter(library));
}

function SheetView({ sheet }: { sheet: SheetTable }) {
  const { t } = useTranslation('message');
  if (sheet.rows.length === 0) return <PreviewFailure text={t('preview.emptyWorkbook')} />;
  const width = sheet.rows[0].length;
  return (
    <>
      {sheet.truncated && (
        <p className="doc-preview__notice" role="note">
          {t('preview.sheetTruncated', { rows: kMaxSheetRows, columns: kMaxSheetColumns })}
        </p>
      )}
      <div className="doc-preview__scroll">
        <table className="doc-preview__table" aria-label={sheet.name}>
          <tbody>
            {sheet.rows.map((row, r) => (
              <tr key={r}>
                {row.slice(0, width).map((text, c) => (
                  <td key={c} title={text || undefined}>
                    {text}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}

export default function SpreadsheetPreview({ blob, title, errorText }: DocumentPreviewProps) {
  const { t } = useTranslation('message');
  const [state, setState] = useState<{ blob: Blob; sheets?: SheetTable[]; failed?: boolean } | null>(null);
  const [active, setActive] = useState<{ blob: Blob; index: number } | null>(null);
  useEffect(() => {
    let current = true;
    readWorkbook(blob, title).then(
      (sheets) => current && setState({ blob, sheets }),
      (error: unknown) => {
        if (!current) return;
        console.warn('spreadsheet preview failed', error);
        setState({ blob, failed: true });
      },
    );
    return () => {
      current = false;
    };
  }, [blob, title]);

  const shown = state?.blob === blob ? state : null;
  if (!shown) return <div className="doc-preview"><PreviewLoading label={title ? t('preview.loadingTitle', { title }) : t('preview.loadingSpreadsheet')} /></div>;
  if (shown.failed || !shown.sheets) return <div className="doc-preview"><PreviewFailure text={errorText} /></div>;
  const sheets = shown.sheets;
  const index = active?.blob === blob ? Math.min(active.index, sheets.length - 1) : 0;
  return (
    <div className="doc-preview">
      {sheets.length > 1 && (
        <div className="doc-preview__sheets" role="toolbar" aria-label={t('preview.sheets')}>
          {sheets.map((sheet, i) => (
            <button key={i} type="button" aria-pressed={i === index} onClick={() => setActive({ blob, index: i })}>
              {sheet.name}
            </button>
          ))}
        </div>
      )}
      {sheets.length === 0 ? <PreviewFailure text={t('preview.emptyWorkbook')} /> : <SheetView sheet={sheets[index]} />}
    </div>
  );
}
