// A workbook as one table per sheet, read in the page from the file's bytes (an Office Open XML
// workbook: xlsx or xlsm).
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PreviewFailure, PreviewLoading, type DocumentPreviewProps } from './document-frame';
import { kMaxSheetColumns, kMaxSheetRows, workbookTables, type NumberFormatter, type SheetTable } from './spreadsheet-model';
import { checkPackage } from './zip-bounds';
import { kDocumentMaxBytes } from './limits';
import { logWarning } from '../../api/frontend-log';

type SheetLibrary = typeof import('@e965/xlsx');
const loadSheetLibrary = (): Promise<SheetLibrary> => import('@e965/xlsx');
/** The sheet library's writer of number formats. */
export const numberFormatter = (library: SheetLibrary): NumberFormatter => {
  const ssf = library.SSF as { format: (code: string, value: number) => unknown };
  return (code, value) => String(ssf.format(code, value));
};

/** Reads the workbook's sheets; throws on a file that is too large, no workbook, or unreadable. */
export async function readWorkbook(blob: Blob): Promise<SheetTable[]> {
  if (blob.size > kDocumentMaxBytes) throw new Error('The workbook is too large');
  const bytes = new Uint8Array(await blob.arrayBuffer());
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
    readWorkbook(blob).then(
      (sheets) => current && setState({ blob, sheets }),
      (error: unknown) => {
        if (!current) return;
        logWarning('spreadsheet preview failed', error);
        setState({ blob, failed: true });
      },
    );
    return () => {
      current = false;
    };
  }, [blob]);

  const shown = state?.blob === blob ? state : null;
  if (!shown) return <div className="doc-preview"><PreviewLoading label={title ? t('preview.loadingTitle', { title }) : t('preview.loadingSpreadsheet')} /></div>;
  if (shown.failed || !shown.sheets) return <div className="doc-preview"><PreviewFailure text={errorText} /></div>;
  const sheets = shown.sheets;
  const index = active?.blob === blob ? Math.min(active.index, sheets.length - 1) : 0;
  return (
    <div className="doc-preview">
      {sheets.length > 1 && (
        <div className="doc-preview__sheets" role="toolbar">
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
