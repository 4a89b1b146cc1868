// The PDF rendering library, set up once: its worker and its data folders are the page's own
// assets, and nothing in a document may run or load from elsewhere.
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

/** Where the build puts the library's packed character maps and standard fonts. */
export const kCMapFolder = '/pdfjs/cmaps/';
export const kStandardFontFolder = '/pdfjs/standard_fonts/';
/** Images above this many pixels are not decoded. */
const kMaxImagePixels = 64 * 1024 * 1024;

export type PdfDocument = pdfjs.PDFDocumentProxy;

export function openPdf(data: Uint8Array) {
  return pdfjs.getDocument({
    data,
    cMapUrl: kCMapFolder,
    cMapPacked: true,
    standardFontDataUrl: kStandardFontFolder,
    // No WebAssembly decoders, no forms engine, no fetching beyond the two folders.
    useWasm: false,
    enableXfa: false,
    maxImageSize: kMaxImagePixels,
    stopAtErrors: false,
  });
}
