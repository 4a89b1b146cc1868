// The composer's document as data: paragraphs of text leaves, mentions and attachment chips, and
// its plain text. Kept apart from the message conversions so that what only reads drafts (the
// room list's previews) loads no markdown renderer.

export interface ComposerText {
  text: string;
  bold?: boolean;
  italic?: boolean;
  code?: boolean;
}

export interface MentionElement {
  type: 'mention';
  id: string;
  name: string;
  mentionType: 'user' | 'room';
  children: [{ text: '' }];
}

export interface AttachmentElement {
  type: 'image' | 'file';
  attachmentId: string;
  filename: string;
  mimeType: string;
  size: number;
  children: [{ text: '' }];
}

export type InlineNode = ComposerText | MentionElement | AttachmentElement;

export interface ParagraphElement {
  type: 'paragraph';
  children: InlineNode[];
}

export type ComposerValue = ParagraphElement[];

export const emptyValue = (): ComposerValue => [{ type: 'paragraph', children: [{ text: '' }] }];

export const isMention = (node: InlineNode): node is MentionElement => 'type' in node && node.type === 'mention';
export const isAttachment = (node: InlineNode): node is AttachmentElement =>
  'type' in node && (node.type === 'image' || node.type === 'file');
export const isText = (node: InlineNode): node is ComposerText => !('type' in node);

export const mentionNode = (id: string, name: string, mentionType: 'user' | 'room'): MentionElement => ({
  type: 'mention',
  id,
  name,
  mentionType,
  children: [{ text: '' }],
});

// Characters that never reach a body: controls but tab, line feed and carriage return, and the
// invisible formatting marks.
// eslint-disable-next-line no-control-regex
const kInvisible = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f\u200b-\u200f\u202a-\u202e\u2060\u2066-\u2069\ufeff]/g;
export const stripInvisible = (text: string) => text.replace(kInvisible, '');

export type MentionWriter = (mention: MentionElement) => string;

/** One paragraph as text, mentions written by `writeMention`. */
export function paragraphText(paragraph: ParagraphElement, writeMention: MentionWriter): string {
  let out = '';
  let afterAttachment = false;
  paragraph.children.forEach((node, index) => {
    if (isAttachment(node)) {
      afterAttachment = true;
      return;
    }
    let piece = isMention(node) ? writeMention(node) : node.text;
    if (!piece) return;
    if (afterAttachment && out && !out.endsWith('\n') && !piece.startsWith('\n')) piece = `\n${piece}`;
    afterAttachment = false;
    if (isMention(node)) {
      if (out && !/\s$/.test(out)) piece = ` ${piece}`;
      const next = paragraph.children[index + 1];
      const nextText = next && isText(next) ? next.text : next && isMention(next) ? 'x' : '';
      if (nextText && !/^\s/.test(nextText)) piece = `${piece} `;
    }
    out += piece;
  });
  return out;
}

const plainMention: MentionWriter = (m) => m.name.replace(/\s+/g, '_');

/** The document as plain text (previews, emptiness). */
export function toPlainText(value: ComposerValue): string {
  return value.map((p) => paragraphText(p, plainMention)).join('\n');
}

export const hasAttachments = (value: ComposerValue) => value.some((p) => p.children.some(isAttachment));

export const attachmentNodes = (value: ComposerValue) => value.flatMap((p) => p.children.filter(isAttachment));

export function isEmptyValue(value: ComposerValue): boolean {
  return stripInvisible(toPlainText(value)).trim() === '' && !hasAttachments(value);
}
