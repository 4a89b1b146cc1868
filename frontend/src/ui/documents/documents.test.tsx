import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { kDocumentMaxBytes } from './limits';
import { DocumentPreview, type DocumentKind } from '.';
import { formatted, makeDocx, makeXls, makeXlsx } from '../../testing/document-fixtures';
import { cellText, kMaxSheetColumns, kMaxSheetRows, sheetTable } from './spreadsheet-model';
import { numberFormatter, readWorkbook } from './spreadsheet-preview';

// The PDF library needs a real canvas and worker (the browser suite draws real pages); here a
// document of given pages stands in for it and records what each page was drawn at.
const pdf = vi.hoisted(() => ({
  pages: 2,
  fail: false,
  renders: [] as { page: number; scale: number }[],
  opened: 0,
  destroyed: 0,
}));
vi.mock('./pdf-library', () => ({
  openPdf: () => {
    pdf.opened++;
    const doc = {
      numPages: pdf.pages,
      getPage: (page: number) =>
        Promise.resolve({
          getViewport: ({ scale }: { scale: number }) => ({ width: 200 * scale, height: 100 * scale }),
          render: ({ viewport }: { viewport: { width: number } }) => {
            pdf.renders.push({ page, scale: viewport.width / 200 });
            return { promise: Promise.resolve(), cancel: () => {} };
          },
        }),
    };
    return {
      promise: pdf.fail ? Promise.reject(new Error('Invalid PDF structure')) : Promise.resolve(doc),
      destroy: () => {
        pdf.destroyed++;
        return Promise.resolve();
      },
    };
  },
}));

beforeEach(() => {
  Object.assign(pdf, { pages: 2, fail: false, renders: [], opened: 0, destroyed: 0 });
});

const blobOf = (bytes: Uint8Array, type = '') => new Blob([bytes as BlobPart], { type });

function show(kind: DocumentKind, blob: Blob, zoom = 1, title = 'report') {
  const ui = (b: Blob, z: number) => (
    <I18nextProvider i18n={i18n}>
      <DocumentPreview kind={kind} blob={b} title={title} errorText="Preview failed" loadingText="Loading preview" zoom={z} />
    </I18nextProvider>
  );
  const view = render(ui(blob, zoom));
  return { ...view, rerenderWith: (b: Blob, z: number) => view.rerender(ui(b, z)) };
}

describe('the preview while its module loads', () => {
  it.each([
    ['pdf', 'report', 'Loading report'],
    ['docx', '', 'Loading document'],
  ] as const)('shows the %s preview\'s own loading text', (kind, title, text) => {
    render(
      <I18nextProvider i18n={i18n}>
        <DocumentPreview kind={kind} blob={blobOf(new Uint8Array([1]))} title={title} errorText="Preview failed" />
      </I18nextProvider>,
    );
    expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    expect(screen.queryByText('Loading preview')).toBeNull();
  });
});

describe('spreadsheet tables', () => {
  it('cut the used range of a sheet to its bounds, skipping blank rows', () => {
    const cells = [
      { row: 4, column: 4, value: 'a' },
      { row: 5, column: 5, value: 2 },
      { row: 9, column: 1, value: '   ' },
      { row: 2, column: 2, value: '' },
    ];
    expect(sheetTable('S', cells)).toEqual({ name: 'S', origin: 'D4', rows: [['a', ''], ['', '2']], truncated: false });
    expect(sheetTable('S', [{ row: 1, column: 1, value: null }])).toEqual({ name: 'S', origin: null, rows: [], truncated: false });
    const big = sheetTable('S', [
      { row: 1, column: 1, value: 'first' },
      { row: 3, column: 1, value: 'gap above' },
      { row: kMaxSheetRows + 5, column: kMaxSheetColumns + 5, value: 'far' },
    ]);
    expect(big.truncated).toBe(true);
    expect(big.rows).toHaveLength(2);
    expect(big.rows[0]).toHaveLength(kMaxSheetColumns);
  });

  it('write each kind of cell value as its text', () => {
    const cases: [unknown, string][] = [
      [new Date(Date.UTC(2024, 0, 31, 15)), '2024-01-31'],
      [{ formula: 'A1*2', result: 42 }, '42'],
      [{ sharedFormula: 'A1', result: new Date(Date.UTC(2020, 1, 29)) }, '2020-02-29'],
      [{ richText: [{ text: 'bo' }, { text: 'ld' }] }, 'bold'],
      [{ text: 'site', hyperlink: 'https://example.org' }, 'site'],
      [{ error: '#DIV/0!' }, '#DIV/0!'],
      [true, 'TRUE'],
      [1.5, '1.5'],
      [Number.NaN, ''],
      [{ formula: 'X' }, ''],
    ];
    for (const [value, text] of cases) expect(cellText(value), JSON.stringify(value)).toBe(text);
  });

  it('are read from a real workbook: content in D4:E5 gives a 2 × 2 table from D4, dates as dates', async () => {
    const bytes = await makeXlsx(
      { Data: { D4: 'name', E4: 'due', D5: 'alpha', E5: new Date(Date.UTC(2025, 5, 1)) }, Merged: { A1: 'wide', C1: 'next' } },
      { Merged: ['A1:B1'] },
    );
    const [data, merged] = await readWorkbook(blobOf(bytes));
    expect(data).toEqual({ name: 'Data', origin: 'D4', rows: [['name', 'due'], ['alpha', '2025-06-01']], truncated: false });
    expect(merged.rows).toEqual([['wide', '', 'next']]);
  });
});

describe('number formats', () => {
  it('write numbers as their cells\' formats show them, and dates as yyyy-mm-dd', async () => {
    const format = numberFormatter(await import('@e965/xlsx'));
    const june = new Date(Date.UTC(2025, 5, 1));
    const cases: [unknown, string | null, string][] = [
      [0.125, '0.00%', '12.50%'],
      [1234.5, '#,##0.00', '1,234.50'],
      [-3, '#,##0;[Red](#,##0)', '(3)'],
      [0.1 + 0.2, null, '0.3'],
      [0.1 + 0.2, 'General', '0.3'],
      [123456789012, null, '123456789012'],
      [12345, '0.00E+00', '1.23E+04'],
      [june, 'yyyy"年"m"月"d"日"', '2025-06-01'],
      [june, 'd-mmm-yyyy', '2025-06-01'],
      [june, 'mm-dd-yy', '2025-06-01'],
      [june, null, '2025-06-01'],
      [{ formula: 'A1/B1', result: 0.5 }, '0.0%', '50.0%'],
      [1.5, '[bad', '1.5'],
    ];
    for (const [value, code, text] of cases) expect(cellText(value, code, format), `${String(value)} in ${code}`).toBe(text);
  });

  it('are read from a real workbook', async () => {
    const bytes = await makeXlsx({
      Money: { A1: formatted(0.125, '0.00%'), B1: formatted(1234.5, '#,##0.00'), C1: formatted(new Date(Date.UTC(2025, 5, 1)), 'yyyy/mm/dd'), D1: 0.1 + 0.2 },
    });
    const [sheet] = await readWorkbook(blobOf(bytes));
    expect(sheet.rows).toEqual([['12.50%', '1,234.50', '2025-06-01', '0.3']]);
  });
});

describe('files that are no Office Open XML workbook', () => {
  it.each([
    ['a binary xls workbook', async () => makeXls({ Plan: { A1: 'item' } }), 'application/vnd.ms-excel', 'plan.xls'],
    ['comma-separated text', async () => new TextEncoder().encode('name,value\nalpha,1\n'), 'text/csv', 'export.csv'],
    ['tab-separated text', async () => new TextEncoder().encode('name\tvalue\n'), 'text/tab-separated-values', 'export.tsv'],
  ])('shows the error text for %s', async (_, bytes, type, title) => {
    render(
      <I18nextProvider i18n={i18n}>
        <DocumentPreview kind="spreadsheet" blob={blobOf(await bytes(), type)} title={title} errorText="Preview failed" loadingText="Loading preview" />
      </I18nextProvider>,
    );
    expect(await screen.findByText('Preview failed')).toBeInTheDocument();
    expect(screen.queryByRole('table')).toBeNull();
  });
});

describe('spreadsheet preview', () => {
  it('shows a table per sheet with sheet buttons, the large-sheet notice and the empty-workbook text', async () => {
    const tall: Record<string, unknown> = {};
    for (let r = 1; r <= kMaxSheetRows + 1; r++) tall[`A${r}`] = `row ${r}`;
    const bytes = await makeXlsx({ First: { B2: 'hello', C2: 'a long cell text' }, Tall: tall, Blank: { A1: '  ' } });
    const view = show('spreadsheet', blobOf(bytes));
    expect(await screen.findByRole('cell', { name: 'hello' })).toBeInTheDocument();
    expect(screen.getByRole('cell', { name: 'a long cell text' })).toHaveAttribute('title', 'a long cell text');
    expect(screen.getByRole('button', { name: 'First' })).toHaveAttribute('aria-pressed', 'true');

    fireEvent.click(screen.getByRole('button', { name: 'Tall' }));
    expect(await screen.findByText('This sheet is large. Only the first 1000 rows and 100 columns are shown.')).toBeInTheDocument();
    // Counted by tag: a thousand rows are too many for the role queries of the DOM double.
    const rows = view.container.querySelectorAll('tr');
    expect(rows).toHaveLength(kMaxSheetRows);
    expect(rows[kMaxSheetRows - 1]).toHaveTextContent('row 1000');

    fireEvent.click(screen.getByRole('button', { name: 'Blank' }));
    expect(await screen.findByText('This workbook has no content to display.')).toBeInTheDocument();
  });

  it('shows the error text for a file that is no workbook, or is above 16 MB', async () => {
    show('spreadsheet', blobOf(new TextEncoder().encode('name,value\n1,2\n')));
    expect(await screen.findByText('Preview failed')).toBeInTheDocument();
    const view = show('spreadsheet', new Blob([new Uint8Array(kDocumentMaxBytes + 1)]));
    await waitFor(() => expect(view.container).toHaveTextContent('Preview failed'));
  });
});

describe('DOCX preview', () => {
  it('renders the document without anything that runs or leaves the page', async () => {
    const bytes = await makeDocx({
      paragraphs: ['Quarterly report', 'Second paragraph'],
      links: [
        { text: 'run me', target: 'javascript:alert(1)' },
        { text: 'elsewhere', target: 'https://example.org/track' },
      ],
      altChunk: '<html><body><script>window.__ran = true</script><p>chunk</p></body></html>',
    });
    const view = show('docx', blobOf(bytes));
    expect(await screen.findByText('Quarterly report')).toBeInTheDocument();
    expect(screen.getByText('Second paragraph')).toBeInTheDocument();
    const root = view.container;
    expect(root.querySelector('.docx-wrapper')).not.toBeNull();
    expect(root.querySelectorAll('script, iframe, object, embed')).toHaveLength(0);
    for (const a of root.querySelectorAll('a')) expect(a.getAttribute('href') ?? '#').toMatch(/^#/);
    expect(screen.getByText('elsewhere').closest('a')).toHaveAttribute('title', 'https://example.org/track');
    expect((window as unknown as { __ran?: boolean }).__ran).toBeUndefined();
    await waitFor(() => expect(screen.queryByRole('status', { name: 'Loading report' })).toBeNull());
  });

  it('shows the error text for a file it refuses, and empties the pane for the next file', async () => {
    const view = show('docx', blobOf(await makeDocx({ paragraphs: ['first file'] })));
    expect(await screen.findByText('first file')).toBeInTheDocument();
    view.rerenderWith(blobOf(new TextEncoder().encode('<html>not a document</html>')), 1);
    expect(await screen.findByText('Preview failed')).toBeInTheDocument();
    expect(screen.queryByText('first file')).toBeNull();
  });
});

describe('PDF preview', () => {
  it('draws each page into its own canvas and draws again at a new zoom', async () => {
    const blob = blobOf(new Uint8Array([37, 80, 68, 70]), 'application/pdf');
    const view = show('pdf', blob);
    await waitFor(() => expect(view.container.querySelectorAll('canvas.doc-preview__page')).toHaveLength(2));
    const pages = [...view.container.querySelectorAll<HTMLCanvasElement>('canvas.doc-preview__page')];
    await waitFor(() => expect(pdf.renders).toEqual([{ page: 1, scale: 1 }, { page: 2, scale: 1 }]));
    expect(pages[0]).toHaveStyle({ width: '200px' });
    expect(pages.map((p) => p.getAttribute('aria-label'))).toEqual(['report page 1', 'report page 2']);

    view.rerenderWith(blob, 1.4);
    await waitFor(() => expect(pdf.renders.filter((r) => r.scale === 1.4)).toHaveLength(2));
    expect(view.container.querySelector('canvas.doc-preview__page')).toHaveStyle({ width: '280px' });
    expect(pdf.opened).toBe(1);
    view.unmount();
    expect(pdf.destroyed).toBe(1);
  });

  it('names the pages of an untitled document "PDF page n"', async () => {
    const view = show('pdf', blobOf(new Uint8Array([37, 80, 68, 70]), 'application/pdf'), 1, '');
    await waitFor(() => expect(view.container.querySelectorAll('canvas.doc-preview__page')).toHaveLength(2));
    const labels = [...view.container.querySelectorAll('canvas.doc-preview__page')].map((p) => p.getAttribute('aria-label'));
    expect(labels).toEqual(['PDF page 1', 'PDF page 2']);
  });

  it('says when a document has no pages, and shows the error text for a broken or too large file', async () => {
    pdf.pages = 0;
    const view = show('pdf', blobOf(new Uint8Array([1])));
    expect(await screen.findByText('No PDF pages')).toBeInTheDocument();

    pdf.fail = true;
    view.rerenderWith(blobOf(new Uint8Array([2])), 1);
    expect(await screen.findByText('Preview failed')).toBeInTheDocument();

    pdf.fail = false;
    pdf.opened = 0;
    await act(async () => view.rerenderWith(new Blob([new Uint8Array(kDocumentMaxBytes + 1)]), 1));
    expect(await screen.findByText('Preview failed')).toBeInTheDocument();
    expect(pdf.opened).toBe(0);
  });
});
