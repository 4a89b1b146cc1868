// What the user enters into questions and card inputs, whether it may be sent, and the messages
// that carry the answers back: the ask-user answer, the card receipt and the tool approval.
import { escapeHtml } from '../../../ui/rich-text/sanitize';
import { localPartOf, mentionLabel, permalinkOf } from '../../../ui/rich-text/user-links';
import type { AnswerValue, FormField, InputSchema, Question } from '../../../shared/agent-values';

/** The choice that stands for a free answer; its text is in `other`. */
export const kOtherChoice = 'Other:';

/** One question's or one action's input as the user has it. */
export interface Draft {
  /** Chosen option labels (choice), in the order chosen. */
  chosen: string[];
  /** The free text of "Other" (choice) or the text answer (text). */
  text: string;
  /** Form values by field name. */
  fields: Record<string, string>;
}

export const emptyDraft = (): Draft => ({ chosen: [], text: '', fields: {} });

/** A draft with the form's defaults filled into its empty fields. */
export function withDefaults(draft: Draft, fields: FormField[]): Draft {
  const filled = { ...draft.fields };
  for (const f of fields) if (!filled[f.name] && f.defaultValue) filled[f.name] = f.defaultValue;
  return { ...draft, fields: filled };
}

const blank = (s: string | undefined) => !s || s.trim() === '';

type Shape = Pick<Question, 'type'> & { required?: boolean; fields?: FormField[] };

/** Whether the draft answers a question or input of the given shape. */
export function isValid(shape: Shape | InputSchema, draft: Draft): boolean {
  switch (shape.type) {
    case 'choice': {
      const answers = draft.chosen.filter((c) => c !== kOtherChoice && !blank(c));
      if (draft.chosen.includes(kOtherChoice)) return !blank(draft.text);
      return answers.length > 0;
    }
    case 'text':
      return shape.required ? !blank(draft.text) : true;
    case 'form':
      return (shape.fields ?? []).every((f) => !f.required || !blank(draft.fields[f.name]));
    default:
      return false;
  }
}

/** The answer sent for a draft. Choice: "Other:" becomes its trimmed text; blanks are dropped. */
export function answerOf(shape: Shape | InputSchema, draft: Draft): AnswerValue {
  switch (shape.type) {
    case 'choice':
      return {
        answers: draft.chosen.map((c) => (c === kOtherChoice ? draft.text.trim() : c)).filter((c) => !blank(c)),
      };
    case 'text':
      return { answers: blank(draft.text) ? [] : [draft.text.trim()] };
    case 'form': {
      // Only the fields the question or card declared go back.
      const fields: Record<string, string> = {};
      for (const f of shape.fields ?? []) fields[f.name] = draft.fields[f.name] ?? '';
      return { fields };
    }
    default:
      return { answers: [] };
  }
}

const answerLine = (value: AnswerValue) =>
  'answers' in value
    ? value.answers.join(', ')
    : Object.entries(value.fields).map(([name, v]) => `${name}: ${v}`).join(', ');

/** The label of the asking user in answers: an at sign and the user id's local part. */
const senderLabel = (userId: string) => `@${localPartOf(userId)}`;

export interface AskUserAnswerContent {
  msgtype: 'm.text';
  body: string;
  formattedBody: string;
  mentions: { userIds: string[] };
  questionEventId: string;
  answers: Record<string, AnswerValue>;
}

export function askUserAnswerContent(
  questionEventId: string,
  questionSender: string,
  answers: Record<string, AnswerValue>,
): AskUserAnswerContent {
  const label = senderLabel(questionSender);
  const lines = Object.entries(answers).map(([id, value]) => `${id}: ${answerLine(value)}`);
  return {
    msgtype: 'm.text',
    body: `${label} ${lines.join('\n')}`,
    formattedBody: `<a href="${escapeHtml(permalinkOf(questionSender))}">${escapeHtml(label)}</a> ${lines.map(escapeHtml).join('<br>')}`,
    mentions: { userIds: [questionSender] },
    questionEventId,
    answers,
  };
}

export interface CardReceiptContent {
  msgtype: 'm.text';
  body: string;
  cardEventId: string;
  actionId: string;
  input: AnswerValue | null;
  idempotencyKey: string;
}

/** The mask that stands for a password in the receipt's visible body. */
export const kPasswordMask = '••••••';

export function cardReceiptContent(
  cardEventId: string,
  actionId: string,
  schema: InputSchema,
  input: AnswerValue | null,
  idempotencyKey: string | null,
): CardReceiptContent {
  let shown: unknown = input;
  if (input && 'fields' in input && schema.type === 'form') {
    const masked: Record<string, string> = { ...input.fields };
    for (const f of schema.fields) if (f.fieldType === 'password' && f.name in masked) masked[f.name] = kPasswordMask;
    shown = { fields: masked };
  }
  return {
    msgtype: 'm.text',
    body: `${actionId}: ${JSON.stringify(shown ?? null)}`,
    cardEventId,
    actionId,
    input,
    idempotencyKey: idempotencyKey?.trim() ? idempotencyKey : `${cardEventId}:${actionId}`,
  };
}

export interface ToolApprovalContent {
  msgtype: 'm.text';
  body: string;
  formattedBody: string;
  mentions: { userIds: string[] };
  toolEventId: string;
  toolCallId?: string;
  approveId: string;
  approved: boolean;
  reason?: string;
}

export function toolApprovalContent(
  toolEventId: string,
  toolSender: string,
  senderName: string | null,
  toolCallId: string | null,
  approveId: string,
  approved: boolean,
  words: { approve: string; reject: string },
): ToolApprovalContent {
  const label = mentionLabel(toolSender, null, senderName);
  const said = approved ? words.approve : words.reject;
  const content: ToolApprovalContent = {
    msgtype: 'm.text',
    body: `${label} ${said}`,
    formattedBody: `<a href="${escapeHtml(permalinkOf(toolSender))}">${escapeHtml(label)}</a> ${escapeHtml(said)}`,
    mentions: { userIds: [toolSender] },
    toolEventId,
    approveId,
    approved,
  };
  if (toolCallId) content.toolCallId = toolCallId;
  if (!approved) content.reason = 'Rejected by user';
  return content;
}
