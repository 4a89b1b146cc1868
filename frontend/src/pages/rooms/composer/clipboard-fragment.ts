// The composer's clipboard: a copy or cut that takes attachment chips writes them in a format of
// its own, with a token naming the files this window keeps for it; a paste reads that format,
// then the editor library's fragment, then plain text. What comes from the clipboard is checked
// node by node: only the composer's own node kinds, with their fields, get into the document.
import type { AttachmentElement, ComposerText, InlineNode, MentionElement, ParagraphElement } from './document-model';
import { randomId } from './types';

export const kComposerFragmentType = 'application/x-tamsi-composer-fragment';
export const kEditorFragmentType = 'application/x-slate-fragment';
/** A clipboard text bigger than this is not read as a fragment. */
export const kMaxFragmentChars = 4 * 1024 * 1024;

export interface CopiedFile {
  file: File;
  pastedText?: string;
}

// The files of the last copy that took attachments: one copy at a time.
let lastCopy: { token: string; files: Map<string, CopiedFile> } | null = null;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

interface Checked {
  paragraphs: ParagraphElement[];
  /** Some node could not be read and was left out. */
  modified: boolean;
  attachments: AttachmentElement[];
}

function checkInline(node: unknown): InlineNode | null {
  if (!isObject(node)) return null;
  if (!('type' in node)) {
    if (typeof node.text !== 'string') return null;
    const text: ComposerText = { text: node.text };
    for (const mark of ['bold', 'italic', 'code'] as const) if (node[mark] === true) text[mark] = true;
    return text;
  }
  if (!Array.isArray(node.children)) return null;
  if (node.type === 'mention') {
    if (typeof node.id !== 'string' || !node.id || typeof node.name !== 'string') return null;
    if (node.mentionType !== 'user' && node.mentionType !== 'room') return null;
    const mention: MentionElement = { type: 'mention', id: node.id, name: node.name, mentionType: node.mentionType, children: [{ text: '' }] };
    return mention;
  }
  if (node.type === 'image' || node.type === 'file') {
    if (typeof node.attachmentId !== 'string' || typeof node.filename !== 'string' || typeof node.mimeType !== 'string') return null;
    if (typeof node.size !== 'number' || !Number.isFinite(node.size)) return null;
    return { type: node.type, attachmentId: node.attachmentId, filename: node.filename, mimeType: node.mimeType, size: node.size, children: [{ text: '' }] };
  }
  return null;
}

/** The paragraphs of a clipboard fragment that can be read; null when it is not a list. */
export function checkFragment(fragment: unknown): Checked | null {
  if (!Array.isArray(fragment)) return null;
  const out: Checked = { paragraphs: [], modified: false, attachments: [] };
  for (const block of fragment as unknown[]) {
    if (!isObject(block) || !Array.isArray(block.children) || ('type' in block && block.type !== 'paragraph')) {
      out.modified = true;
      continue;
    }
    const children: InlineNode[] = [];
    for (const child of block.children as unknown[]) {
      const node = checkInline(child);
      if (!node) {
        out.modified = true;
        continue;
      }
      if ('type' in node && node.type !== 'mention') out.attachments.push(node);
      children.push(node);
    }
    out.paragraphs.push({ type: 'paragraph', children: children.length ? children : [{ text: '' }] });
  }
  return out;
}

const isAttachmentNode = (n: InlineNode): n is AttachmentElement => 'type' in n && (n.type === 'image' || n.type === 'file');

/** After a copy or cut of `fragment`: writes the composer's own format when it takes attachments. */
export function writeComposerFragment(data: DataTransfer, fragment: unknown, fileOf: (attachmentId: string) => CopiedFile | undefined): void {
  const checked = checkFragment(fragment);
  if (!checked || checked.attachments.length === 0) return;
  const files = new Map<string, CopiedFile>();
  for (const a of checked.attachments) {
    const file = fileOf(a.attachmentId);
    if (file) files.set(a.attachmentId, file);
  }
  const token = typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : randomId('copy');
  lastCopy = { token, files };
  data.setData(kComposerFragmentType, JSON.stringify({ version: 1, token, fragment: checked.paragraphs }));
}

export type PastedFragment =
  | { kind: 'fragment'; paragraphs: ParagraphElement[]; files: Map<string, CopiedFile> }
  | { kind: 'text' };

/** Keeps the attachment nodes whose files are at hand, dropping the others. */
function keepAvailable(paragraphs: ParagraphElement[], files: ReadonlyMap<string, CopiedFile>): ParagraphElement[] {
  return paragraphs.map((p) => {
    const children = p.children.filter((n) => !isAttachmentNode(n) || files.has(n.attachmentId));
    return { ...p, children: children.length ? children : [{ text: '' }] };
  });
}

function readOwnFormat(raw: string): PastedFragment | null {
  if (!raw || raw.length > kMaxFragmentChars) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isObject(parsed) || parsed.version !== 1 || typeof parsed.token !== 'string') return null;
  const checked = checkFragment(parsed.fragment);
  if (!checked) return null;
  const files = lastCopy && lastCopy.token === parsed.token ? lastCopy.files : null;
  // From another window or an older copy: its files are not here, so it is only text.
  if (!files || files.size === 0) return { kind: 'text' };
  return { kind: 'fragment', paragraphs: keepAvailable(checked.paragraphs, files), files };
}

const kEditorFragmentAttribute = /<[^>]*\sdata-slate-fragment="([^"]+)"/m;

function readEditorFormat(data: DataTransfer): PastedFragment | null {
  const encoded = data.getData(kEditorFragmentType) || (data.getData('text/html').match(kEditorFragmentAttribute)?.[1] ?? '');
  if (!encoded || encoded.length > kMaxFragmentChars) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(decodeURIComponent(window.atob(encoded)));
  } catch {
    return null;
  }
  const checked = checkFragment(parsed);
  if (!checked || checked.paragraphs.length === 0) return null;
  // Its attachments' files never travel with it.
  return { kind: 'fragment', paragraphs: keepAvailable(checked.paragraphs, new Map()), files: new Map() };
}

/** What a paste brings, in the order of the formats; null when there is no fragment to read. */
export function readPastedFragment(data: DataTransfer): PastedFragment | null {
  return readOwnFormat(data.getData(kComposerFragmentType)) ?? readEditorFormat(data);
}
