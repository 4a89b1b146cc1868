import { describe, expect, it } from 'vitest';
import { fromMessage, isEmptyValue, mentionNode, toMessageContent, toPlainText, type ComposerValue } from './document';

const alice = mentionNode('@alice:example.org', '@Alice', 'user');
const me = mentionNode('@me:example.org', '@Me', 'user');
const p = (...children: ComposerValue[number]['children']): ComposerValue[number] => ({ type: 'paragraph', children });

describe('document to outgoing content', () => {
  it('writes a mention as a markdown link to the local part and lists the user', () => {
    const content = toMessageContent([p({ text: 'hello ' }, alice, { text: '' })], '@me:example.org', 'Everyone');
    expect(content).toEqual({
      msgtype: 'm.text',
      body: 'hello [@Alice](@alice)',
      markdown: true,
      mentions: { userIds: ['@alice:example.org'] },
    });
  });

  it.each([
    ['plain words', 'hello there'],
    ['lines and paragraphs', 'one\ntwo\n\nthree'],
    ['bold', '**bold** move'],
    ['a list', '- one\n- two'],
    ['inline code', 'run `make`'],
    ['a fenced block', '```js\nx()\n```'],
    ['a plain address', 'see https://example.org/a'],
    ['raw HTML', '**x** <img src=x onerror=alert(1)>'],
    ['math', '**x** $a^2$'],
  ])('sends %s as a markdown body alone, without formatted HTML', (_name, text) => {
    const content = toMessageContent(text.split('\n').map((line) => p({ text: line })), null, 'Everyone');
    expect(content).toEqual({ msgtype: 'm.text', body: text, markdown: true });
  });

  it('gives formatted HTML with a permalink when a mark is present', () => {
    const content = toMessageContent([p({ text: 'hello', bold: true }, { text: ' ' }, alice, { text: '' })], null, 'Everyone');
    expect(content.markdown).toBeUndefined();
    expect(content.formattedBody).toBe('<strong>hello</strong> <a href="https://matrix.to/#/@alice:example.org">@Alice</a>');
  });

  it('links a room mention to @room with the room mention name in formatted HTML', () => {
    const room = mentionNode('@room', '@Everyone', 'room');
    const content = toMessageContent([p({ text: 'hi', italic: true }, room, { text: '' })], null, 'Everyone');
    expect(content.formattedBody).toBe('<em>hi</em><a href="@room">Everyone</a>');
  });

  it('leaves the sender out of the mentions and marks the room', () => {
    const room = mentionNode('@room', '@Everyone', 'room');
    const content = toMessageContent([p({ text: '' }, me, { text: '' }, room, { text: '' })], '@me:example.org', 'Everyone');
    expect(content.body).toBe('[@Me](@me) [@Everyone](@room)');
    expect(content.mentions).toEqual({ room: true });
  });

  it('strips invisible characters and keeps lines', () => {
    const content = toMessageContent([p({ text: '\ufeffa\u200bb' }), p({ text: 'c\u0007' })], null, 'Everyone');
    expect(content.body).toBe('ab\nc');
  });

  it('treats invisible text as empty and attachments as content', () => {
    expect(isEmptyValue([p({ text: ' \u200b ' })])).toBe(true);
    const chip = { type: 'file' as const, attachmentId: 'x', filename: 'a.txt', mimeType: 'text/plain', size: 1, children: [{ text: '' }] as [{ text: '' }] };
    expect(isEmptyValue([p({ text: '' }, chip, { text: '' })])).toBe(false);
    expect(toPlainText([p({ text: 'x' }, chip, { text: 'y' })])).toBe('x\ny');
  });
});

describe('sent message to document', () => {
  it.each([
    [
      'markdown mentions',
      { body: 'hi [@Alice](@alice) and [@Everyone](@room)', mentions: { userIds: ['@alice:example.org'], room: true } },
      'hi @Alice and @Everyone',
    ],
    ['an unresolved link stays text', { body: 'hi [@Bob](@bob)' }, 'hi [@Bob](@bob)'],
    [
      'formatted HTML with marks and line breaks',
      { body: 'x', formattedBody: '<strong>a</strong><br/><em>b</em> <a href="https://matrix.to/#/@alice:example.org">@Alice</a>' },
      'a\nb @Alice',
    ],
    // Whoever rendered it, a formatted body is what is edited, marks and all.
    ['a formatted body beside its markdown', { body: '**a** b', formattedBody: '<strong>a</strong> b' }, 'a b'],
  ])('reads %s', (_name, message, text) => {
    expect(toPlainText(fromMessage(message, 'Everyone'))).toBe(text);
  });

  it('gives back the markdown that was typed', () => {
    const value: ComposerValue = [p({ text: '- **one** for ' }, alice, { text: '' }), p({ text: '- two' })];
    const content = toMessageContent(value, null, 'Everyone');
    const back = fromMessage({ body: content.body, formattedBody: content.formattedBody, mentions: content.mentions }, 'Everyone');
    expect(toPlainText(back)).toBe('- **one** for @Alice\n- two');
    expect(toMessageContent(back, null, 'Everyone')).toEqual(content);
  });

  it('round-trips a formatted document', () => {
    const value: ComposerValue = [p({ text: 'hello', bold: true }, { text: ' ' }, alice, { text: '' })];
    const content = toMessageContent(value, null, 'Everyone');
    const back = fromMessage({ body: content.body, formattedBody: content.formattedBody, mentions: content.mentions }, 'Everyone');
    expect(toMessageContent(back, null, 'Everyone')).toEqual(content);
  });
});
