import { describe, expect, it } from 'vitest';
import { readFormField, type FormField, type InputSchema } from '../../../shared/agent-values';
import {
  answerOf, askUserAnswerContent, cardReceiptContent, isValid, kOtherChoice, kPasswordMask, toolApprovalContent, type Draft,
} from './answers';

const draft = (over: Partial<Draft>): Draft => ({ chosen: [], text: '', fields: {}, ...over });
const field = (name: string, over: Partial<FormField> = {}): FormField => ({
  name, label: name, description: null, fieldType: 'text', placeholder: null, options: [], required: false, defaultValue: null, ...over,
});
const choice: InputSchema = { type: 'choice', multiSelect: true, options: [{ label: 'A', description: null }] };
const text = (required: boolean): InputSchema => ({ type: 'text', required, multiline: false, placeholder: null });
const none: InputSchema = { type: 'none' };
const form: InputSchema = { type: 'form', fields: [field('user', { required: true }), field('secret', { fieldType: 'password' })] };

describe('form field types', () => {
  it.each([
    ['text', 'text'], ['textarea', 'textarea'], ['select', 'select'], ['password', 'password'],
    ['date', 'date'], ['url', 'url'], ['datetime-local', 'datetime-local'], ['NUMBER', 'number'], ['search', 'search'],
    ['hidden', 'text'], ['file', 'text'], ['checkbox', 'text'], ['radio', 'text'], ['submit', 'text'], ['image', 'text'], ['range', 'text'], ['color', 'text'],
    ['not a type!', 'text'], ['', 'text'], [undefined, 'text'],
  ])('takes %s as an input of type %s', (fieldType, shown) => {
    expect(readFormField({ name: 'f', fieldType })?.fieldType).toBe(shown);
  });
});

describe('answer validity', () => {
  it.each([
    ['a choice without a pick', choice, draft({}), false],
    ['a choice of a blank entry', choice, draft({ chosen: ['  '] }), false],
    ['a choice of an option', choice, draft({ chosen: ['A'] }), true],
    ['"Other" without its text', choice, draft({ chosen: ['A', kOtherChoice], text: ' ' }), false],
    ['"Other" with its text', choice, draft({ chosen: [kOtherChoice], text: 'mine' }), true],
    ['an optional empty text', text(false), draft({}), true],
    ['a required blank text', text(true), draft({ text: ' ' }), false],
    ['a form missing a required field', form, draft({ fields: { secret: 'x' } }), false],
    ['a form with its required field', form, draft({ fields: { user: 'ana' } }), true],
    ['an action without input', none, draft({}), false],
  ])('%s', (_what, shape, d, valid) => {
    expect(isValid(shape, d)).toBe(valid);
  });

  it('sends "Other" as its trimmed text and drops blanks', () => {
    expect(answerOf(choice, draft({ chosen: ['A', '', kOtherChoice], text: '  mine ' }))).toEqual({ answers: ['A', 'mine'] });
  });

  it('answers a form with the declared fields only', () => {
    const answer = answerOf(form, draft({ fields: { user: 'ana', injected: 'x', __proto__: 'y' } }));
    expect(answer).toEqual({ fields: { user: 'ana', secret: '' } });
  });
});

describe('answer messages', () => {
  it('writes one line per question and links the asking agent, escaped', () => {
    const content = askUserAnswerContent('$q', '@_agent_bot:example.org', {
      env: { answers: ['prod', '<b>staging</b>'] },
      deploy: { fields: { branch: 'main' } },
    });
    expect(content.body).toBe('@_agent_bot env: prod, <b>staging</b>\ndeploy: branch: main');
    expect(content.formattedBody).toBe(
      '<a href="https://matrix.to/#/@_agent_bot:example.org">@_agent_bot</a> env: prod, &lt;b&gt;staging&lt;/b&gt;<br>deploy: branch: main');
    expect(content.mentions).toEqual({ userIds: ['@_agent_bot:example.org'] });
    expect(content.questionEventId).toBe('$q');
  });

  it('masks passwords in the receipt body and keeps them in the input', () => {
    const input = answerOf(form, draft({ fields: { user: 'ana', secret: 'hunter2' } }));
    const receipt = cardReceiptContent('$card', 'login', form, input, null);
    expect(receipt.body).toBe(`login: {"fields":{"user":"ana","secret":"${kPasswordMask}"}}`);
    expect(receipt.body).not.toContain('hunter2');
    expect(receipt.input).toEqual({ fields: { user: 'ana', secret: 'hunter2' } });
  });

  it('writes the action and the JSON of its input in the receipt body, for an action without input too', () => {
    const receipt = cardReceiptContent('$card', 'ship', { type: 'none' }, null, null);
    expect(receipt.body).toBe('ship: null');
    expect(receipt.input).toBeNull();
  });

  it.each([
    ['the card\'s key', 'key-1', 'key-1'],
    ['the event and action without one', null, '$card:ok'],
    ['the event and action for a blank one', '  ', '$card:ok'],
  ])('keys a receipt by %s', (_what, key, expected) => {
    expect(cardReceiptContent('$card', 'ok', { type: 'none' }, null, key).idempotencyKey).toBe(expected);
  });

  it('gives a refusal its reason and an approval none', () => {
    const words = { approve: 'Implement plan', reject: 'Rejected plan' };
    const no = toolApprovalContent('$t', '@_agent_bot:example.org', 'Bot', 'call-1', 'ap-1', false, words);
    expect(no).toMatchObject({ body: '@Bot Rejected plan', approved: false, reason: 'Rejected by user', approveId: 'ap-1', toolCallId: 'call-1' });
    const yes = toolApprovalContent('$t', '@_agent_bot:example.org', null, null, 'ap-1', true, words);
    expect(yes.body).toBe('@_agent_bot Implement plan');
    expect('reason' in yes || 'toolCallId' in yes).toBe(false);
  });
});
