import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { makeDocx, makePdf, makeXlsx } from '../src/testing/document-fixtures';
import { kStartAnswers, sharedHarness } from './harness';

const harness = sharedHarness();
const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
const answers = { ...kStartAnswers, detect_local_file_app: { value: null }, complete_media_preview_close: { value: null } };
// The texts inside a document's bytes are the test's content, as its payload's are.
const fixtureTexts = (page: Page, texts: string[]) =>
  page.evaluate((all) => all.forEach((t) => window.__E2E__.fixtureTexts.add(t)), texts);
const open = (payload: Record<string, unknown>) =>
  harness.open('/pages/media-preview.html', answers, { globals: { __MessengerMediaPreview_initialPayload__: payload } });

describe('document previews in the browser', () => {
  it('draws every page of a PDF into its own canvas with the worker and fonts of the page', async () => {
    const page = await open({ viewerType: 'pdf', title: 'report.pdf', contentBase64: base64(makePdf(3)), mimeType: 'application/pdf' });
    const canvases = page.getByRole('img', { name: /^report\.pdf page \d$/ });
    await expect.poll(() => canvases.count()).toBe(3);
    // A page is drawn once its canvas holds the blue box of the fixture.
    const drawn = (n: number) =>
      canvases.nth(n).evaluate((el) => {
        const canvas = el as HTMLCanvasElement;
        const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 0; i < data.length; i += 4) if (data[i + 2] > 150 && data[i] < 80 && data[i + 3] > 0) return true;
        return false;
      });
    await expect.poll(() => drawn(0), { timeout: 15_000 }).toBe(true);
    await expect.poll(() => drawn(2), { timeout: 15_000 }).toBe(true);
    const width = () => canvases.first().evaluate((el) => (el as HTMLElement).getBoundingClientRect().width);
    // Shown at the page's width in CSS pixels at the zoom, drawn again when it changes.
    expect(Math.round(await width())).toBe(200);
    await page.getByRole('button', { name: 'Zoom in' }).click();
    await expect.poll(async () => Math.round(await width())).toBe(240);
    await expect.poll(() => drawn(0), { timeout: 15_000 }).toBe(true);
    await harness.finish(page);
  });

  it('shows a wide picture at actual size centred, and fitted again after a zoom', async () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="1000"><rect width="4000" height="1000" fill="#2a6"/></svg>';
    const page = await open({ viewerType: 'image', title: 'wide.svg', src: `data:image/svg+xml,${encodeURIComponent(svg)}`, width: 4000, height: 1000 });
    const viewport = page.locator('.media-preview__viewport');
    const percent = page.locator('.media-preview__percent');
    await page.getByRole('button', { name: 'Actual size' }).click();
    await expect.poll(() => percent.textContent()).toBe('100%');
    const scroll = () => viewport.evaluate((el) => ({ left: el.scrollLeft, top: el.scrollTop, centred: Math.floor((4000 - el.clientWidth) / 2) }));
    await expect.poll(async () => { const s = await scroll(); return Math.abs(s.left - s.centred) <= 1 && s.top === 0; }).toBe(true);
    await page.getByRole('button', { name: 'Zoom in' }).click();
    await expect.poll(() => percent.textContent()).toBe('125%');
    const fitted = await viewport.evaluate((el) => `${Math.round(Math.min(el.clientWidth / 4000, el.clientHeight / 1000, 1) * 100)}%`);
    await page.getByRole('button', { name: 'Fit to window' }).click();
    await expect.poll(() => percent.textContent()).toBe(fitted);
    await expect.poll(async () => { const s = await scroll(); return s.left === 0 && s.top === 0; }).toBe(true);
    await harness.finish(page);
  });

  it('shows a workbook and a document as tables and text', async () => {
    const sheet = await open({ viewerType: 'xlsx', title: 'budget.xlsx', contentBase64: base64(await makeXlsx({ Costs: { B2: 'Rent', C2: 900 }, Notes: { A1: 'later' } })) });
    await sheet.getByRole('cell', { name: 'Rent' }).waitFor();
    await sheet.getByRole('button', { name: 'Notes' }).click();
    await sheet.getByRole('cell', { name: 'later' }).waitFor();
    await fixtureTexts(sheet, ['Costs', 'Notes', 'Rent', '900', 'later']);
    await harness.finish(sheet);

    const doc = await open({ viewerType: 'docx', title: 'notes.docx', contentBase64: base64(await makeDocx({ paragraphs: ['Kick-off notes'] })) });
    await doc.getByText('Kick-off notes').waitFor();
    await fixtureTexts(doc, ['Kick-off notes']);
    await harness.finish(doc);
  });
});
