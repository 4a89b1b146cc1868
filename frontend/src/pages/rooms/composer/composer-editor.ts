// The editor behind the composer: mentions and attachment chips as inline voids, the autocomplete
// trigger before the cursor, and whole-document replacement.
import { createEditor, Editor, Element, Node, Range, Text, Transforms, type BaseRange, type Descendant } from 'slate';
import { withHistory } from 'slate-history';
import { withReact } from 'slate-react';
import { readPastedFragment, writeComposerFragment, type CopiedFile } from './clipboard-fragment';
import { emptyValue, isAttachment, mentionNode, type ComposerValue, type InlineNode, type ParagraphElement } from './document';
import { pastedImageSources } from './pasted-images';

/** What the clipboard needs of the composer around the editor; its fields may be replaced. */
export interface ComposerClipboardHooks {
  /** The file behind an attachment chip of the document. */
  fileOf: (attachmentId: string) => CopiedFile | undefined;
  /** Adds the pasted files as new attachments: the new id of each old one it took. */
  recreate: (files: ReadonlyMap<string, CopiedFile>) => ReadonlyMap<string, string>;
  /** Takes the pictures of a paste that holds pictures only (their page addresses); false to refuse them. */
  pasteImages?: (sources: readonly string[]) => boolean;
}

const kNoClipboard: ComposerClipboardHooks = { fileOf: () => undefined, recreate: () => new Map() };

/** Gives pasted attachment nodes their new ids; those without one are left out. */
function renameAttachments(paragraphs: ParagraphElement[], ids: ReadonlyMap<string, string>): ParagraphElement[] {
  return paragraphs.map((p) => {
    const children = p.children.flatMap((n): InlineNode[] => {
      if (!isAttachment(n)) return [n];
      const id = ids.get(n.attachmentId);
      return id ? [{ ...n, attachmentId: id }] : [];
    });
    return { ...p, children: children.length ? children : [{ text: '' }] };
  });
}

export function createComposerEditor(clipboard: ComposerClipboardHooks = kNoClipboard) {
  const editor = withHistory(withReact(createEditor()));
  const { isInline, isVoid, setFragmentData, insertData } = editor;
  const inlineVoid = (el: Element) => el.type === 'mention' || el.type === 'image' || el.type === 'file';
  editor.isInline = (el) => inlineVoid(el) || isInline(el);
  editor.isVoid = (el) => inlineVoid(el) || isVoid(el);
  editor.setFragmentData = (data, origin) => {
    setFragmentData(data, origin);
    writeComposerFragment(data, editor.getFragment(), (id) => clipboard.fileOf(id));
  };
  // Replaces the library's reading of its own format, which takes any node it is given.
  editor.insertFragmentData = (data) => {
    const pasted = readPastedFragment(data);
    if (!pasted || pasted.kind === 'text') return false;
    const paragraphs = pasted.files.size ? renameAttachments(pasted.paragraphs, clipboard.recreate(pasted.files)) : pasted.paragraphs;
    Transforms.insertFragment(editor, paragraphs);
    return true;
  };
  // A paste of pictures alone, which the webview gives as its own images rather than as files.
  editor.insertData = (data) => {
    const images = pastedImageSources(data);
    if (images.length && clipboard.pasteImages?.(images)) return;
    insertData(data);
  };
  return editor;
}

export type ComposerEditor = ReturnType<typeof createComposerEditor>;

export const editorValue = (editor: ComposerEditor) => editor.children as unknown as ComposerValue;

/** Replaces the whole document and puts the cursor at its end. */
export function replaceDocument(editor: ComposerEditor, value: ComposerValue) {
  Editor.withoutNormalizing(editor, () => {
    for (let i = editor.children.length - 1; i >= 0; i--) Transforms.removeNodes(editor, { at: [i] });
    Transforms.insertNodes(editor, structuredClone(value.length ? value : emptyValue()) as Descendant[], { at: [0] });
  });
  Transforms.select(editor, Editor.end(editor, []));
}

export interface Trigger {
  char: '@' | '/';
  query: string;
  range: BaseRange;
}

const kStop = /[\s()[\]{}"'`]/;

/** The `@` or `/` trigger and query before a collapsed cursor, within its text leaf. */
export function findTrigger(editor: ComposerEditor): Trigger | null {
  const { selection } = editor;
  if (!selection || !Range.isCollapsed(selection)) return null;
  const anchor = selection.anchor;
  let text: string;
  try {
    text = Editor.string(editor, { anchor: { path: anchor.path, offset: 0 }, focus: anchor });
  } catch {
    return null;
  }
  for (let i = text.length - 1; i >= 0; i--) {
    const ch = text[i];
    if (kStop.test(ch)) return null;
    if (ch === '@' || ch === '/') {
      const paragraphStart = anchor.path[anchor.path.length - 1] === 0 && i === 0;
      if (ch === '/' && !(i === 0 ? paragraphStart : /\s/.test(text[i - 1]))) return null;
      return {
        char: ch,
        query: text.slice(i + 1),
        range: { anchor: { path: anchor.path, offset: i }, focus: anchor },
      };
    }
    if (ch === '#' || ch === ':') return null;
  }
  return null;
}

/** Replaces the trigger and query with a mention and a space. */
export function insertMentionAt(editor: ComposerEditor, range: BaseRange, id: string, name: string, type: 'user' | 'room') {
  Transforms.select(editor, range);
  Transforms.delete(editor);
  Transforms.insertNodes(editor, mentionNode(id, name, type));
  Transforms.move(editor);
  Editor.insertText(editor, ' ');
}

/** Inserts a mention and a space at the very start of the document. */
export function insertMentionAtStart(editor: ComposerEditor, id: string, name: string) {
  const start = Editor.start(editor, []);
  Transforms.insertNodes(editor, [mentionNode(id, name, 'user'), { text: ' ' }], { at: start });
  Transforms.select(editor, Editor.end(editor, []));
}

/**
 * Appends a mention and a space to the document's last paragraph, a space apart from the text
 * before it, and puts the caret after it.
 */
/**
 * Inserts a user mention at the cursor, or at the end when the cursor is not in text: a space
 * before it when the character before is not whitespace, and one after it; the cursor follows it.
 */
export function insertMention(editor: ComposerEditor, id: string, name: string) {
  const selection = editor.selection;
  const inText = selection !== null && Range.isCollapsed(selection) && Editor.hasPath(editor, selection.anchor.path) &&
    Text.isText(Node.get(editor, selection.anchor.path));
  const at = inText ? selection.anchor : Editor.end(editor, []);
  const before = Editor.string(editor, { anchor: Editor.start(editor, at.path.slice(0, 1)), focus: at });
  const nodes: InlineNode[] = before !== '' && !/\s$/.test(before) ? [{ text: ' ' }] : [];
  Transforms.select(editor, at);
  Transforms.insertNodes(editor, [...nodes, mentionNode(id, name, 'user'), { text: ' ' }], { select: true });
}

/** Forgets the undo history (after a send, undo must not bring the sent text back). */
export function forgetHistory(editor: ComposerEditor) {
  editor.history = { undos: [], redos: [] };
}
