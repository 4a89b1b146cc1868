import { describe, expect, it } from 'vitest';
import { isForwardable, mergedEventIdsOf } from './message-actions';
import { actionMessage, boxSelection, phraseOf, slashCommandsOf, stripFormattedReplyFallback, stripReplyFallback } from './chat-room-page';

describe('reply fallbacks', () => {
  it.each([
    ['> <@bob:x> The mockups are up.\n\nLooks great.', 'Looks great.'],
    ['> <@bob:x> line one\n> line two\n\nSecond\nparagraph', 'Second\nparagraph'],
    ['> quoted\nno blank line', 'no blank line'],
    ['A plain answer', 'A plain answer'],
    ['Not a quote > here', 'Not a quote > here'],
    ['> only a quote', ''],
  ])('%j reads %j', (body, shown) => {
    expect(stripReplyFallback(body)).toBe(shown);
  });

  it('drops the leading mx-reply block of a formatted body only', () => {
    expect(stripFormattedReplyFallback('<mx-reply><blockquote>old</blockquote></mx-reply><p>new</p>')).toBe('<p>new</p>');
    expect(stripFormattedReplyFallback('<p>new</p><mx-reply>kept</mx-reply>')).toBe('<p>new</p><mx-reply>kept</mx-reply>');
  });
});

describe('the menu view of a message', () => {
  it('marks a removed message as redacted from its content, and others not', () => {
    const base = { itemId: 'i1', eventId: '$e', sender: '@a:x', originServerTs: 1, eventType: 'm.room.message' };
    expect(actionMessage({ ...base, body: null, content: { kind: 'redacted' } }).redacted).toBe(true);
    expect(actionMessage({ ...base, body: 'hi', content: { kind: 'text' } }).redacted).toBe(false);
  });
});

describe('what of an agent\'s messages travels', () => {
  const base = { itemId: 'i1', eventId: '$e', sender: '@agent:x', originServerTs: 1, eventType: 'm.room.message', msgtype: 'm.text', body: 'done', content: { kind: 'text' }, sendState: 'sent' as const };
  const reply = { ...base, itemId: 'i2', eventId: '$reply', body: 'the answer' };
  it.each([
    ['a plain reply', {}, true],
    ['a tool call', { toolCall: { name: 'Read' } }, false],
    ['code changes', { diff: { files: [] } }, false],
    ['task changes', { tasks: { tasks: [] } }, false],
    ['a reasoning', { reasoning: { durationMs: 1 } }, false],
    ['questions', { askUser: { questions: [] } }, false],
    ['a schedule proposal', { scheduleProposal: { proposalId: 'p' } }, false],
    ['a token-usage notice', { msgtype: 'm.notice', tokenUsage: { total: {} } }, false],
    ['a reply with its token usage', { tokenUsage: { total: {} } }, true],
    ['a context compaction line', { agentActivity: { phase: 'start' } }, false],
    ['a process stream still without its reply', { processSse: { processId: 'p' } }, false],
    ['a process stream that carries its reply', { processSse: { processId: 'p' }, processResponse: reply }, true],
  ])('%s: %s', (_what, over, forwardable) => {
    expect(isForwardable(actionMessage({ ...base, ...over }))).toBe(forwardable);
  });

  it('acts on the reply a process stream carries', () => {
    const m = actionMessage({ ...base, processSse: { processId: 'p' }, processResponse: reply, agentSession: { provider: 'coding-agent', conversationId: 'c1' } });
    expect(m).toMatchObject({ eventId: '$reply', body: 'the answer', conversationId: 'c1', forkCommand: '/fork' });
  });

  it.each([
    [{ provider: 'coding-agent', conversationId: 'c1' }, '/fork', 'c1'],
    [{ provider: 'wexel-agent', conversationId: ' ' }, '/clone', null],
    [undefined, null, null],
  ])('a session %j forks with %s', (agentSession, command, conversation) => {
    const m = actionMessage({ ...base, agentSession });
    expect([m.forkCommand, m.conversationId]).toEqual([command, conversation]);
  });
});

describe('a box over the timeline', () => {
  const main = { roomId: '!r:x', threadRootEventId: null };
  const thread = { roomId: '!r:x', threadRootEventId: '$t' };
  const row = (n: number, over: Record<string, unknown> = {}) => ({
    itemId: `i${n}`, eventId: `$e${n}`, sender: '@a:x', originServerTs: n, msgtype: 'm.text', body: `m${n}`, content: { kind: 'text' }, sendState: 'sent' as const, ...over,
  });
  const crossed = [row(1), row(2, { toolCall: { name: 'Read' } }), row(3, { sendState: 'failed' }), row(4)];
  it.each([
    ['outside selection mode: its forwardable rows', null, main, ['$e1', '$e4']],
    ['in the pane\'s selection mode: added', { pane: main, selected: new Set(['$e9']) }, main, ['$e9', '$e1', '$e4']],
    ['in another pane\'s selection mode: in place of it', { pane: thread, selected: new Set(['$e9']) }, main, ['$e1', '$e4']],
  ])('%s', (_what, current, pane, selected) => {
    expect([...(boxSelection(current, pane, crossed)?.selected ?? [])]).toEqual(selected);
  });

  it('enters the pane\'s selection mode with nothing selected when it crossed nothing forwardable', () => {
    const none = [row(2, { toolCall: { name: 'Read' } })];
    expect(boxSelection(null, main, none)).toEqual({ pane: main, selected: new Set() });
    expect(boxSelection({ pane: thread, selected: new Set(['$e9']) }, main, none)).toEqual({ pane: main, selected: new Set() });
    expect(boxSelection({ pane: main, selected: new Set(['$e9']) }, main, none)).toEqual({ pane: main, selected: new Set(['$e9']) });
  });
});

describe('the slash commands of the configuration', () => {
  it.each([
    [{ commands: { fork: { name: 'fork' } } }, { fork: { name: 'fork' } }],
    [{ commands: ['fork'] }, undefined],
    [{ commands: null }, undefined],
    [undefined, undefined],
  ])('%j gives %j', (config, commands) => {
    expect(slashCommandsOf(config)).toEqual(commands);
  });
});

describe('a message kept as a quick phrase', () => {
  it('keeps the body, formatted body, markdown flag and mentions as sent', () => {
    const base = { itemId: 'i1', eventId: '$e', sender: '@a:x', originServerTs: 1, eventType: 'm.room.message', isOwn: true };
    const m = actionMessage({ ...base, body: 'hi **you**', markdown: true, content: { kind: 'text', mentions: { userIds: ['@b:x'] } } });
    expect(phraseOf(m)).toEqual({ body: 'hi **you**', formattedBody: null, markdown: true, mentions: { userIds: ['@b:x'] } });
  });
});

describe('the events folded into a row', () => {
  const row = { itemId: 'event:$s', eventId: '$s', sender: '@bot:x', originServerTs: 1 };
  const reply = { itemId: 'event:$r', eventId: '$r', sender: '@bot:x', originServerTs: 2 };
  it.each([
    ['a plain message', row, []],
    ['a stream with its reply folded in', { ...row, processResponse: reply }, ['$s']],
    ['a reply with suggestions attached', { ...row, nextStepSuggestions: { eventId: '$n', actions: [] } }, ['$n']],
    ['both', { ...row, processResponse: reply, nextStepSuggestions: { eventId: '$n', actions: [] } }, ['$s', '$n']],
    ['suggestions naming the shown event', { ...row, nextStepSuggestions: { eventId: '$s', actions: [] } }, []],
  ])('%s', (_name, message, ids) => {
    expect(mergedEventIdsOf(message)).toEqual(ids);
  });
});
