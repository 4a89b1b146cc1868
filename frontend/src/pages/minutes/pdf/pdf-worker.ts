// The PDF build worker: assembles the drawn page images into an A4 document off the window's thread.
import { jsPDF } from 'jspdf';
import { kA4HeightPt, kA4WidthPt } from './layout';

export interface BuildRequest {
  type: 'build';
  title: string;
  pageDataUrls: string[];
}

export type BuildAnswer = { type: 'generated'; buffer: ArrayBuffer } | { type: 'error'; message: string };

/** The PDF of `pageDataUrls` (PNG data URLs, one a page), each page numbered "n / N" at its foot. */
export function buildMinutesPdf(title: string, pageDataUrls: readonly string[]): ArrayBuffer {
  const doc = new jsPDF({ unit: 'pt', format: 'a4', orientation: 'portrait', compress: true });
  doc.setProperties({ title, creator: 'Tamsi Messenger' });
  const count = pageDataUrls.length;
  pageDataUrls.forEach((url, i) => {
    if (i > 0) doc.addPage();
    doc.addImage(url, 'PNG', 0, 0, kA4WidthPt, kA4HeightPt, undefined, 'FAST');
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(8);
    doc.setTextColor('#9CA3AF');
    doc.text(`${i + 1} / ${count}`, kA4WidthPt / 2, kA4HeightPt - 15, { align: 'center' });
  });
  return doc.output('arraybuffer');
}

/** Answers one message of the window; anything but a build request is ignored. */
export function answerBuild(data: unknown, post: (answer: BuildAnswer, transfer: Transferable[]) => void): void {
  const request = data as Partial<BuildRequest> | null;
  if (!request || request.type !== 'build') return;
  try {
    const urls = Array.isArray(request.pageDataUrls) ? request.pageDataUrls.filter((u): u is string => typeof u === 'string') : [];
    const buffer = buildMinutesPdf(typeof request.title === 'string' ? request.title : '', urls);
    post({ type: 'generated', buffer }, [buffer]);
  } catch (error) {
    post({ type: 'error', message: error instanceof Error ? error.message : String(error) }, []);
  }
}

// Only inside a worker: the module is also imported by tests.
const scope = globalThis as unknown as { WorkerGlobalScope?: unknown; postMessage: (m: unknown, t: Transferable[]) => void };
if (typeof scope.WorkerGlobalScope !== 'undefined') {
  addEventListener('message', (event: MessageEvent) => answerBuild(event.data, (answer, transfer) => scope.postMessage(answer, transfer)));
}
