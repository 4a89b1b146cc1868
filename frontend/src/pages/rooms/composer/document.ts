// The composer's document: paragraphs of text leaves, mentions and attachment chips; its plain
// text, its outgoing message content, and the way back from a sent message.
import type { MessageMentions, TextMessageContent } from '../../../api/message-commands';
import { escapeHtml } from '../../../ui/rich-text/sanitize';
import { localPartOf, parseUserLink, permalinkOf } from '../../../ui/rich-text/user-links';

export * from './document-model';
import {
  emptyValue, isAttachment, isMention, isText, mentionNode, paragraphText, stripInvisible,
  type ComposerText, type ComposerValue, type InlineNode, type MentionWriter, type ParagraphElement,
} from './document-model';

const hasMarks = (value: ComposerValue) =>
  value.some((p) => p.children.some((n) => isText(n) && (n.bold || n.italic || n.code)));


function paragraphHtml(paragraph: ParagraphElement, roomMentionName: string): string {
  return paragraph.children
    .map((node) => {
      if (isAttachment(node)) return '';
      if (isMention(node)) {
        return node.mentionType === 'room'
          ? `<a href="@room">${escapeHtml(roomMentionName)}</a>`
          : `<a href="${escapeHtml(permalinkOf(node.id))}">${escapeHtml(node.name)}</a>`;
      }
      let html = escapeHtml(stripInvisible(node.text));
      if (node.code) html = `<code>${html}</code>`;
      if (node.bold) html = `<strong>${html}</strong>`;
      if (node.italic) html = `<em>${html}</em>`;
      return html;
    })
    .join('');
}

/** The outgoing text content of a document sent by `ownUserId`. */
export function toMessageContent(value: ComposerValue, ownUserId: string | null, roomMentionName: string): TextMessageContent {
  const markdownMention: MentionWriter = (m) =>
    m.mentionType === 'room'
      ? `[@${roomMentionName}](@room)`
      : `[@${m.name.replace(/^@/, '').replace(/\]/g, '\\]')}](@${localPartOf(m.id)})`;
  const body = stripInvisible(value.map((p) => paragraphText(p, markdownMention)).join('\n')).trim();
  const content: TextMessageContent = { msgtype: 'm.text', body };
  const mentioned: string[] = [];
  let room = false;
  for (const p of value) {
    for (const node of p.children) {
      if (!isMention(node)) continue;
      if (node.mentionType === 'room') room = true;
      else if (!mentioned.includes(node.id)) mentioned.push(node.id);
    }
  }
  if (hasMarks(value)) {
    content.formattedBody = value.map((p) => paragraphHtml(p, roomMentionName)).join('<br/>');
  } else {
    // The body is markdown, rendered where it is shown.
    content.markdown = true;
  }
  const userIds = mentioned.filter((id) => id !== ownUserId);
  const mentions: MessageMentions = {};
  if (userIds.length) mentions.userIds = userIds;
  if (room) mentions.room = true;
  if (userIds.length || room) content.mentions = mentions;
  return content;
}

export interface SentMessage {
  body: string;
  formattedBody?: string | null;
  mentions?: { userIds?: string[] | null; room?: boolean | null } | null;
}

const kRoomToken = /(^|\s)@room(?=$|\s|[.,!?;:])/g;

/** Text split around `@room` tokens when the room was mentioned. */
function textWithRoomMentions(text: string, marks: Omit<ComposerText, 'text'>, mentionsRoom: boolean, roomLabel: string): InlineNode[] {
  if (!mentionsRoom) return [{ text, ...marks }];
  const out: InlineNode[] = [];
  let from = 0;
  for (const m of text.matchAll(kRoomToken)) {
    const start = m.index + m[1].length;
    out.push({ text: text.slice(from, start), ...marks }, mentionNode('@room', roomLabel, 'room'));
    from = start + 5;
  }
  out.push({ text: text.slice(from), ...marks });
  return out;
}

function resolveUser(target: string, mentioned: string[]): string | null {
  const user = parseUserLink(target, null);
  if (user) return user.userId;
  if (/^@[^:\s]+$/.test(target)) {
    const matches = mentioned.filter((id) => localPartOf(id) === target.slice(1));
    return matches.length === 1 ? matches[0] : null;
  }
  return null;
}

/** Empty text leaves between inline nodes, as the editor needs them, and no empty paragraph list. */
function normalise(value: ComposerValue): ComposerValue {
  const out = value.map((p) => {
    const children: InlineNode[] = [];
    for (const node of p.children) {
      const last = children[children.length - 1];
      if (isText(node) && last && isText(last) && !!last.bold === !!node.bold && !!last.italic === !!node.italic && !!last.code === !!node.code) {
        children[children.length - 1] = { ...last, text: last.text + node.text };
        continue;
      }
      if (!isText(node) && (!last || !isText(last))) children.push({ text: '' });
      children.push(node);
    }
    if (!children.length || !isText(children[children.length - 1])) children.push({ text: '' });
    return { type: 'paragraph' as const, children };
  });
  return out.length ? out : emptyValue();
}

function fromHtml(message: SentMessage, roomLabel: string): ComposerValue {
  const doc = new DOMParser().parseFromString(message.formattedBody ?? '', 'text/html');
  const mentioned = message.mentions?.userIds ?? [];
  const mentionsRoom = message.mentions?.room === true;
  const paragraphs: InlineNode[][] = [[]];
  const breakParagraph = () => {
    if (paragraphs[paragraphs.length - 1].length) paragraphs.push([]);
  };
  const walk = (node: Node, marks: Omit<ComposerText, 'text'>) => {
    if (node.nodeType === Node.TEXT_NODE) {
      paragraphs[paragraphs.length - 1].push(...textWithRoomMentions(node.textContent ?? '', marks, mentionsRoom, roomLabel));
      return;
    }
    if (!(node instanceof Element)) return;
    const tag = node.tagName.toLowerCase();
    if (tag === 'br') {
      paragraphs.push([]);
      return;
    }
    if (tag === 'a') {
      const href = node.getAttribute('href') ?? '';
      const label = node.textContent ?? '';
      if (href === '@room' && mentionsRoom) {
        paragraphs[paragraphs.length - 1].push(mentionNode('@room', roomLabel, 'room'));
        return;
      }
      const userId = resolveUser(href, mentioned);
      if (userId) {
        paragraphs[paragraphs.length - 1].push(mentionNode(userId, label || `@${localPartOf(userId)}`, 'user'));
        return;
      }
    }
    const block = ['div', 'p', 'pre', 'blockquote', 'li'].includes(tag);
    if (block) breakParagraph();
    const next = {
      ...marks,
      ...(tag === 'strong' || tag === 'b' ? { bold: true } : {}),
      ...(tag === 'em' || tag === 'i' ? { italic: true } : {}),
      ...(tag === 'code' ? { code: true } : {}),
    };
    node.childNodes.forEach((child) => walk(child, next));
    if (block) breakParagraph();
  };
  doc.body.childNodes.forEach((child) => walk(child, {}));
  if (paragraphs.length > 1 && !paragraphs[paragraphs.length - 1].length) paragraphs.pop();
  return normalise(paragraphs.map((children) => ({ type: 'paragraph', children })));
}

const kMarkdownMention = /\[@((?:\\\]|[^\]])*)\]\((@[^)\s]+)\)/g;

function fromBody(message: SentMessage, roomLabel: string): ComposerValue {
  const mentioned = message.mentions?.userIds ?? [];
  const mentionsRoom = message.mentions?.room === true;
  return normalise(
    message.body.split('\n').map((line) => {
      const children: InlineNode[] = [];
      let from = 0;
      for (const m of line.matchAll(kMarkdownMention)) {
        const target = m[2];
        const name = m[1].replace(/\\\]/g, ']');
        const node =
          target === '@room'
            ? mentionsRoom
              ? mentionNode('@room', roomLabel, 'room')
              : null
            : ((id) => (id ? mentionNode(id, `@${name}`, 'user') : null))(resolveUser(target, mentioned));
        if (!node) continue;
        children.push({ text: line.slice(from, m.index) }, node);
        from = m.index + m[0].length;
      }
      children.push({ text: line.slice(from) });
      return { type: 'paragraph', children };
    }),
  );
}

/**
 * A sent message as a document, for editing it again: its formatted body when it has one, else
 * its markdown body.
 */
export function fromMessage(message: SentMessage, roomMentionName: string): ComposerValue {
  const roomLabel = `@${roomMentionName}`;
  return message.formattedBody?.trim() ? fromHtml(message, roomLabel) : fromBody(message, roomLabel);
}

/** Plain text, one paragraph per line. */
export const fromPlainText = (text: string): ComposerValue =>
  normalise(text.split(/\r?\n/).map((line) => ({ type: 'paragraph', children: [{ text: line }] })));

