// Images on the clipboard as the files a paste gives. A clipboard that holds a picture alone (a
// screenshot tool's "copy") reaches the page either as files of the paste, or, where the webview
// offers no files for it, as the picture the webview would insert: an image of its own (a blob or
// data address) and no text. Either way the picture becomes an attachment.

/** The files of a paste: its file list, else the file items it carries. */
export function pastedFiles(data: Pick<DataTransfer, 'files' | 'items'>): File[] {
  const files = Array.from(data.files ?? []);
  if (files.length) return files;
  const out: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue;
    const file = item.getAsFile();
    if (file) out.push(file);
  }
  return out;
}

/**
 * Whether a paste offers the page nothing it can read: no type and no file. The webview gives a
 * picture alone on the clipboard so, and only its own paste reads the picture.
 */
export function pasteOffersNothing(data: Pick<DataTransfer, 'types' | 'files' | 'getData'>): boolean {
  return (data.types?.length ?? 0) === 0 && (data.files?.length ?? 0) === 0 && !data.getData('text/plain') && !data.getData('text/html');
}

const kLocalImage = /^(?:blob:|data:image\/(?:png|jpeg|gif|webp|bmp);)/i;
/** At most this many pictures are taken from one paste. */
const kMaxPastedImages = 10;

/**
 * The addresses of the pictures a paste holds when it holds pictures only: the webview's own
 * (blob or data) addresses of its images, nothing when there is any text (a piece of a page is
 * text) or an image from elsewhere.
 */
export function pastedImageSources(data: Pick<DataTransfer, 'getData'>): string[] {
  if (data.getData('text/plain').trim()) return [];
  const html = data.getData('text/html');
  if (!html || !/<img/i.test(html)) return [];
  // Parsed apart from the page: nothing in it runs or loads.
  const doc = new DOMParser().parseFromString(html, 'text/html');
  if (doc.body.textContent?.trim()) return [];
  const sources = Array.from(doc.querySelectorAll('img'), (img) => img.getAttribute('src') ?? '');
  if (sources.length === 0 || sources.length > kMaxPastedImages || !sources.every((s) => kLocalImage.test(s))) return [];
  return sources;
}

/** The picture at a blob or data address of the page, as a PNG file named "image.png". */
export function imageFileFrom(source: string): Promise<File> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, image.naturalWidth);
      canvas.height = Math.max(1, image.naturalHeight);
      const context = canvas.getContext('2d');
      if (!context) return reject(new Error('the pasted image could not be drawn'));
      context.drawImage(image, 0, 0);
      canvas.toBlob((blob) => {
        if (!blob) return reject(new Error('the pasted image could not be encoded'));
        resolve(new File([blob], 'image.png', { type: 'image/png' }));
      }, 'image/png');
    };
    image.onerror = () => reject(new Error('the pasted image could not be read'));
    image.src = source;
  });
}
