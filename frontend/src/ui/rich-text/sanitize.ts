// The one sanitiser for HTML that others wrote: fixed allow-lists of elements, attributes and
// link schemes, checkboxes made inert, results cached by text and flags.
import DOMPurify, { type Config } from 'dompurify';
import { createTextCache } from './bounded-cache';

export interface SanitizeFlags {
  /** Keeps the math markers that the markdown renderer writes. */
  math?: boolean;
  /** Admits file: links (markdown messages, which may name workspace files). */
  fileUrls?: boolean;
  /**
   * Keeps images with their source and alternative text (workspace documents, whose viewer
   * decides what each source may load).
   */
  images?: boolean;
}

const kAllowedTags = [
  'a', 'b', 'blockquote', 'br', 'code', 'del', 'em', 'font', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr',
  'i', 'input', 'li', 'ol', 'p', 'pre', 's', 'span', 'strong', 'table', 'tbody', 'td', 'th', 'thead',
  'tr', 'u', 'ul',
];
const kAllowedAttrs = ['class', 'checked', 'data-label', 'data-mx-color', 'disabled', 'href', 'name', 'rel', 'start', 'target', 'type'];
const kMathAttrs = ['data-math-display', 'data-math-source'];
const kCodeClass = /^language-[A-Za-z0-9_+#.-]+$/;

// Absolute references only with a listed scheme; anything without a scheme is a relative reference.
const kSchemes = /^(?:(?:https?|mailto|matrix):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
const kSchemesWithFile = /^(?:(?:https?|mailto|matrix|file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const purifier = DOMPurify();

// Attributes that are allowed only on one element.
const kOnlyOn: Record<string, string> = {
  class: 'code',
  'data-label': 'code',
  start: 'ol',
  checked: 'input',
  disabled: 'input',
  type: 'input',
  'data-math-display': 'span',
  'data-math-source': 'span',
  src: 'img',
  alt: 'img',
};

purifier.addHook('uponSanitizeAttribute', (node, data) => {
  const only = kOnlyOn[data.attrName];
  if (only && node.nodeName.toLowerCase() !== only) {
    data.keepAttr = false;
    return;
  }
  if (data.attrName === 'class' && !kCodeClass.test(data.attrValue)) data.keepAttr = false;
});

function configFor(flags: SanitizeFlags): Config {
  return {
    ALLOWED_TAGS: flags.images ? [...kAllowedTags, 'img'] : kAllowedTags,
    ALLOWED_ATTR: [...kAllowedAttrs, ...(flags.math ? kMathAttrs : []), ...(flags.images ? ['src', 'alt'] : [])],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOWED_URI_REGEXP: flags.fileUrls ? kSchemesWithFile : kSchemes,
    ADD_FORBID_CONTENTS: ['mx-reply', 'script', 'style', 'iframe', 'form'],
    FORBID_TAGS: ['mx-reply', 'form', 'iframe', 'style', 'script'],
  };
}

/** Inputs other than checkboxes go; checkboxes keep only `checked` and are disabled. */
function tidyInputs(root: DocumentFragment): void {
  for (const input of Array.from(root.querySelectorAll('input'))) {
    if ((input.getAttribute('type') ?? '').toLowerCase() !== 'checkbox') {
      input.remove();
      continue;
    }
    const checked = input.hasAttribute('checked');
    for (const attr of Array.from(input.attributes)) input.removeAttribute(attr.name);
    input.setAttribute('type', 'checkbox');
    input.setAttribute('disabled', '');
    if (checked) input.setAttribute('checked', '');
  }
}

export const cacheKey = (flags: SanitizeFlags, text: string) =>
  `${flags.math ? 'm' : ''}${flags.fileUrls ? 'f' : ''}${flags.images ? 'i' : ''}\0${text}`;

const sanitized = createTextCache(2000, 8_000_000);

/** Sanitised, trimmed HTML of `html`. */
export function sanitizeHtml(html: string, flags: SanitizeFlags = {}): string {
  return sanitized(cacheKey(flags, html), () => sanitizeNow(html, flags));
}

function sanitizeNow(html: string, flags: SanitizeFlags): string {
  const fragment = purifier.sanitize(html, { ...configFor(flags), RETURN_DOM_FRAGMENT: true });
  const holder = document.createElement('div');
  if (fragment) {
    tidyInputs(fragment);
    holder.appendChild(fragment);
  }
  return holder.innerHTML.trim();
}

/** Text escaped for HTML content and double-quoted attributes. */
export const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** True when the HTML shows something: non-blank text or a checkbox. */
export function htmlHasContent(html: string): boolean {
  if (!html) return false;
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return (doc.body.textContent ?? '').trim() !== '' || doc.body.querySelector('input[type="checkbox"]') !== null;
}
