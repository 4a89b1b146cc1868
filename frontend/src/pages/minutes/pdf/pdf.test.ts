import { describe, expect, it, vi } from 'vitest';
import { kPageContentPx, kPageHeightPx, slicePdfPages } from './layout';
import { answerBuild, type BuildAnswer } from './pdf-worker';
import { runPdfWorker, type PdfWorkerPort } from './render-minutes-pdf';

const kPng = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

describe('PDF page slicing', () => {
  it('has A4 pages of 1122 px with 1026 px of content', () => {
    expect([kPageHeightPx, kPageContentPx]).toEqual([1122, 1026]);
  });

  it.each([
    ['fits one page', [], 800, [[0, 800]]],
    ['an empty text still gives one page', [], 0, [[0, 1]]],
    ['a heading at 1000 px fills the first page enough', [1000], 2500, [[0, 1000], [1000, 1026], [2026, 474]]],
    ['a break too high on the page is passed over', [300], 2000, [[0, 1026], [1026, 974]]],
    ['a high break is taken when the rest fits one page', [300], 1200, [[0, 300], [300, 900]]],
    ['the last break of the page wins', [600, 900, 1100], 2100, [[0, 900], [900, 200], [1100, 1000]]],
    ['breaks at 0, below zero or beyond the page do not count', [0, -5, 3000], 2100, [[0, 1026], [1026, 1026], [2052, 48]]],
    ['fractional heights are rounded up', [700.2], 1500.4, [[0, 701], [701, 800]]],
  ])('%s', (_name, candidates, total, pages) => {
    expect(slicePdfPages(candidates, total).map((p) => [p.offset, p.height])).toEqual(pages);
  });
});

/** A worker double that records what it is sent and answers through `reply`. */
function fakeWorker(reply: (w: PdfWorkerPort) => void) {
  const sent: unknown[] = [];
  const terminate = vi.fn<() => void>();
  const worker: PdfWorkerPort = {
    onmessage: null,
    onerror: null,
    terminate,
    postMessage(message) {
      sent.push(message);
      queueMicrotask(() => reply(worker));
    },
  };
  return { worker, sent, terminate };
}
const answer = (w: PdfWorkerPort, data: unknown) => w.onmessage?.({ data } as MessageEvent<BuildAnswer>);
const request = { type: 'build' as const, title: 'Roadmap', pageDataUrls: [kPng] };

describe('PDF build worker protocol', () => {
  it('sends one build request and takes the generated buffer as the PDF', async () => {
    const { worker, sent, terminate } = fakeWorker((w) => answer(w, { type: 'generated', buffer: new Uint8Array([37, 80, 68, 70]).buffer }));
    await expect(runPdfWorker(worker, request)).resolves.toEqual(new Uint8Array([37, 80, 68, 70]));
    expect(sent).toEqual([request]);
    expect(terminate).toHaveBeenCalledOnce();
  });

  it.each([
    ['the worker reports an error', (w: PdfWorkerPort) => answer(w, { type: 'error', message: 'out of memory' }), 'out of memory'],
    ['the error has no message', (w: PdfWorkerPort) => answer(w, { type: 'error' }), 'PDF 生成失败'],
    ['the answer is of no known type', (w: PdfWorkerPort) => answer(w, { type: 'progress' }), 'PDF 生成失败'],
    ['the worker fails', (w: PdfWorkerPort) => w.onerror?.({ message: 'module not found' } as ErrorEvent), 'module not found'],
    ['the worker fails silently', (w: PdfWorkerPort) => w.onerror?.({ message: '' } as ErrorEvent), 'PDF 生成 Worker 运行失败'],
  ])('fails when %s, and ends the worker', async (_name, reply, message) => {
    const { worker, terminate } = fakeWorker(reply);
    await expect(runPdfWorker(worker, request)).rejects.toThrow(message);
    expect(terminate).toHaveBeenCalledOnce();
  });

  it('builds a titled, page-numbered A4 PDF and transfers its buffer', () => {
    const post = vi.fn();
    answerBuild({ type: 'build', title: 'Roadmap', pageDataUrls: [kPng, kPng] }, post);
    const [[reply, transfer]] = post.mock.calls as [[BuildAnswer, Transferable[]]];
    if (reply.type !== 'generated') throw new Error(reply.message);
    expect(transfer).toEqual([reply.buffer]);
    const pdf = new TextDecoder('latin1').decode(reply.buffer);
    expect(pdf.startsWith('%PDF-')).toBe(true);
    expect(pdf).toContain('/Title (Roadmap)');
    expect(pdf).toContain('/Creator (Tamsi Messenger)');
    expect(pdf).toContain('/Count 2');
    expect(pdf).toMatch(/\/MediaBox \[0 0 595\.2\d* 841\.8\d*\]/);
  });

  it('answers a bad page image with an error and ignores other messages', () => {
    const post = vi.fn();
    answerBuild({ type: 'hello' }, post);
    expect(post).not.toHaveBeenCalled();
    answerBuild({ type: 'build', title: 'x', pageDataUrls: ['data:image/png;base64,AAAA'] }, post);
    expect(post.mock.calls[0][0]).toMatchObject({ type: 'error' });
  });
});
