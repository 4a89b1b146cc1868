// Renders a DOCX file into detached nodes and cleans them before they reach the page: the file is
// untrusted, so nothing it holds may run, load from elsewhere or navigate the window.
import DOMPurify from 'dompurify';
import { checkPackage } from './zip-bounds';
import { kDocumentMaxBytes } from './limits';

/** Styles may only refer to data that came with the document. */
const kForeignUrl = /url\(\s*(?!['"]?\s*data:)[^)]*\)/gi;

const purifier = DOMPurify();
purifier.addHook('uponSanitizeAttribute', (_node, data) => {
  if (data.attrName === 'style') data.attrValue = data.attrValue.replace(kForeignUrl, 'none');
});
purifier.addHook('afterSanitizeAttributes', (node) => {
  // Links inside the document keep their jumps; links out of it become plain text.
  if (node instanceof Element && node.hasAttribute('href')) {
    const href = node.getAttribute('href') ?? '';
    if (!href.startsWith('#')) {
      node.removeAttribute('href');
      if (href && node.tagName.toLowerCase() === 'a') node.setAttribute('title', href);
    }
  }
  if (node instanceof Element && node.hasAttribute('xlink:href')) {
    const href = node.getAttribute('xlink:href') ?? '';
    if (!href.startsWith('#') && !href.startsWith('data:')) node.removeAttribute('xlink:href');
  }
});
purifier.addHook('uponSanitizeElement', (node) => {
  if (node instanceof Element && node.tagName.toLowerCase() === 'style' && node.textContent)
    node.textContent = node.textContent.replace(kForeignUrl, 'none').replace(/@import[^;]*;?/gi, '');
});

/** Removes from `root` whatever could run, load or navigate; `root` itself is kept. */
export function sanitizeRendered(root: HTMLElement) {
  purifier.sanitize(root, {
    IN_PLACE: true,
    ADD_TAGS: ['style'],
    FORBID_TAGS: ['iframe', 'frame', 'object', 'embed', 'form', 'link', 'meta', 'base', 'script', 'foreignObject'],
    FORCE_BODY: true,
  });
}

/**
 * The rendered document (its styles first) as nodes of `doc`, not yet in the page. Throws on a
 * file that is too large, not a package, or that the library cannot read.
 */
export async function renderDocx(blob: Blob, doc: Document = document): Promise<HTMLElement> {
  if (blob.size > kDocumentMaxBytes) throw new Error('The document is too large');
  const bytes = new Uint8Array(await blob.arrayBuffer());
  checkPackage(bytes);
  const { renderAsync } = await import('docx-preview');
  const root = doc.createElement('div');
  const styles = doc.createElement('div');
  const body = doc.createElement('div');
  root.append(styles, body);
  await renderAsync(bytes, body, styles, {
    className: 'docx',
    inWrapper: true,
    breakPages: true,
    // Alternative chunks are HTML shown in frames: never rendered.
    renderAltChunks: false,
    renderComments: false,
    renderChanges: false,
    experimental: false,
    // Images and fonts become data addresses: nothing to release, nothing fetched.
    useBase64URL: true,
  });
  sanitizeRendered(root);
  return root;
}
