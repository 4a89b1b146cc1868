// The page geometry of the minutes PDF and where its pages are cut.

/** Width of a page in CSS pixels; the A4 page in points; the page height in pixels at that width. */
export const kPageWidthPx = 794;
export const kA4WidthPt = 595.28;
export const kA4HeightPt = 841.89;
export const kPageHeightPx = Math.floor((kA4HeightPt * kPageWidthPx) / kA4WidthPt); // 1122
export const kMarginPx = 48;
export const kPageContentPx = kPageHeightPx - 2 * kMarginPx; // 1026
export const kContentWidthPx = kPageWidthPx - 2 * kMarginPx;
export const kCaptureScale = 2;
/** A page cut at a break must leave at least this share of the page filled. */
const kMinFill = 0.55;

export interface PdfPageSlice {
  offset: number;
  height: number;
}

/**
 * Cuts content of `total` pixels into pages of `pageHeight`, preferring the last break candidate
 * on each page when it leaves the page well filled or when everything after it fits one page.
 */
export function slicePdfPages(candidates: readonly number[], total: number, pageHeight = kPageContentPx): PdfPageSlice[] {
  const height = Math.max(1, Math.ceil(total));
  const breaks = [...new Set(candidates.filter((c) => Number.isFinite(c) && c > 0).map((c) => Math.ceil(c)))].sort((a, b) => a - b);
  const pages: PdfPageSlice[] = [];
  let offset = 0;
  while (height - offset > pageHeight) {
    const limit = offset + pageHeight;
    let last: number | null = null;
    for (const c of breaks) {
      if (c > limit) break;
      if (c > offset) last = c;
    }
    const cut = last !== null && (last - offset >= kMinFill * pageHeight || height - last <= pageHeight) ? last : limit;
    pages.push({ offset, height: cut - offset });
    offset = cut;
  }
  pages.push({ offset, height: height - offset });
  return pages;
}

const kHeading = /^H[1-6]$/;

/**
 * The places a page may end, in pixels from the top of `root`: above every heading and below every
 * other block, list item, table row, code block and quoted paragraph.
 */
export function breakCandidates(root: HTMLElement): number[] {
  const top = root.getBoundingClientRect().top;
  const blocks = new Set<Element>([...root.children, ...root.querySelectorAll('li, tr, pre, blockquote p')]);
  const out: number[] = [];
  for (const el of blocks) {
    const box = el.getBoundingClientRect();
    const at = Math.ceil((kHeading.test(el.tagName) ? box.top : box.bottom) - top);
    if (at > 0) out.push(at);
  }
  return out;
}
