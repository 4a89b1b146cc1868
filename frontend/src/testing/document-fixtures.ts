// Small documents built on the spot for the tests: workbooks, DOCX packages and PDFs.
import ExcelJS from 'exceljs';
import JSZip from 'jszip';

/** A cell value written with a number format. */
export interface Formatted {
  value: unknown;
  numFmt: string;
}
export const formatted = (value: unknown, numFmt: string): Formatted => ({ value, numFmt });
const isFormatted = (v: unknown): v is Formatted => typeof v === 'object' && v !== null && 'numFmt' in v && 'value' in v;

/** A workbook whose sheets hold the given cells ("D4" → value, or a value with its number format). */
export async function makeXlsx(sheets: Record<string, Record<string, unknown>>, merges: Record<string, string[]> = {}) {
  const workbook = new ExcelJS.Workbook();
  for (const [name, cells] of Object.entries(sheets)) {
    const sheet = workbook.addWorksheet(name);
    for (const [ref, value] of Object.entries(cells)) {
      const cell = sheet.getCell(ref);
      cell.value = (isFormatted(value) ? value.value : value) as ExcelJS.CellValue;
      if (isFormatted(value)) cell.numFmt = value.numFmt;
    }
    for (const range of merges[name] ?? []) sheet.mergeCells(range);
  }
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

/** A binary (BIFF8) workbook whose sheets hold the given cells ("D4" → string, number, or a number with its format). */
export async function makeXls(sheets: Record<string, Record<string, unknown>>) {
  const XLSX = await import('@e965/xlsx');
  const workbook = XLSX.utils.book_new();
  for (const [name, cells] of Object.entries(sheets)) {
    const sheet: Record<string, unknown> = {};
    let bottom = 0;
    let right = 0;
    for (const [ref, raw] of Object.entries(cells)) {
      const value = isFormatted(raw) ? raw.value : raw;
      const at = XLSX.utils.decode_cell(ref);
      bottom = Math.max(bottom, at.r);
      right = Math.max(right, at.c);
      sheet[ref] = typeof value === 'number'
        ? { t: 'n', v: value, ...(isFormatted(raw) ? { z: raw.numFmt } : {}) }
        : { t: 's', v: String(value) };
    }
    sheet['!ref'] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: bottom, c: right } });
    XLSX.utils.book_append_sheet(workbook, sheet, name);
  }
  return new Uint8Array(XLSX.write(workbook, { bookType: 'xls', type: 'array' }) as ArrayBuffer);
}

const kDocxTypes = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Default Extension="html" ContentType="text/html"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>`;
const kDocxRels = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>`;

/**
 * A DOCX package with the given paragraphs; `links` become hyperlinks of the document (their
 * targets as given), and `altChunk` an HTML chunk.
 */
export async function makeDocx({ paragraphs, links = [], altChunk }: { paragraphs: string[]; links?: { text: string; target: string }[]; altChunk?: string }) {
  const w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  const r = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const escape = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
  const body = [
    ...paragraphs.map((p) => `<w:p><w:r><w:t>${escape(p)}</w:t></w:r></w:p>`),
    ...links.map((l, i) => `<w:p><w:hyperlink r:id="rLink${i}"><w:r><w:t>${escape(l.text)}</w:t></w:r></w:hyperlink></w:p>`),
    ...(altChunk !== undefined ? ['<w:altChunk r:id="rChunk"/>'] : []),
    // An A4 page with margins of an inch.
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr>',
  ].join('');
  const rels = [
    ...links.map(
      (l, i) =>
        `<Relationship Id="rLink${i}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="${escape(l.target)}" TargetMode="External"/>`,
    ),
    ...(altChunk !== undefined
      ? ['<Relationship Id="rChunk" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk" Target="chunk.html"/>']
      : []),
  ].join('');
  const zip = new JSZip();
  zip.file('[Content_Types].xml', kDocxTypes);
  zip.file('_rels/.rels', kDocxRels);
  zip.file('word/document.xml', `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="${w}" xmlns:r="${r}"><w:body>${body}</w:body></w:document>`);
  zip.file(
    'word/_rels/document.xml.rels',
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}</Relationships>`,
  );
  if (altChunk !== undefined) zip.file('word/chunk.html', altChunk);
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

/**
 * A PDF of `pages` pages (200 × 100 points unless told), each with a filled box and the text
 * "Page n", and `lines` of text below them.
 */
export function makePdf(pages: number, size = { width: 200, height: 100 }, lines: string[] = []): Uint8Array {
  const objects: string[] = [];
  const pageIds: number[] = [];
  // 1 catalog, 2 pages, 3 font, then two objects a page.
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
  for (let i = 0; i < pages; i++) {
    const page = 4 + i * 2;
    const text = lines.map((line, n) => `BT /F1 12 Tf 10 ${size.height - 80 - n * 18} Td (${line}) Tj ET`).join(' ');
    const content = `0.1 0.4 0.8 rg 10 10 80 30 re f BT /F1 18 Tf 100 40 Td (Page ${i + 1}) Tj ET 0 0 0 rg ${text}`;
    objects[page] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${size.width} ${size.height}] /Contents ${page + 1} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`;
    objects[page + 1] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
    pageIds.push(page);
  }
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages} >>`;
  let text = '%PDF-1.4\n';
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = text.length;
    text += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = text.length;
  text += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) text += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}
