// Readers of the agent fields of a timeline message. The back end checks their shapes, but what an
// agent posts is still outside input: every reader here takes unknown data, keeps what has the
// expected type, bounds lists, nesting and text, and gives null for anything else, so one odd
// field costs that field and never the row.
import type { ToolCall as StreamToolCall } from '../data/process-stream';

/** The most list entries shown of any one list (blocks, fields, options, actions, questions). */
export const kMaxListEntries = 200;
/** How deep collapsible card blocks nest before the rest is left out. */
export const kMaxBlockDepth = 8;
/** The most characters of a tool call's input, output or error shown in the row. */
export const kMaxShownChars = 20_000;
/**
 * The path of a changed file whose path is not known. It is the same in every language: the code
 * view window knows such a file by it and offers no full file for it.
 */
export const kUnknownFile = 'Unknown file';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

export const textOf = (v: unknown): string | null => (typeof v === 'string' ? v : null);
export const nonBlank = (v: unknown): string | null => (typeof v === 'string' && v.trim() ? v : null);
export const flagOf = (v: unknown): boolean => v === true;

/** The entries of an array (at most `kMaxListEntries`) that `read` accepts. */
export function listOf<T>(v: unknown, read: (entry: unknown) => T | null): T[] {
  if (!Array.isArray(v)) return [];
  const out: T[] = [];
  for (const entry of v.slice(0, kMaxListEntries)) {
    const item = read(entry);
    if (item !== null) out.push(item);
  }
  return out;
}

/** A JSON string parsed, other values as they are; a string that is no JSON stays a string. */
export function parsedValue(v: unknown): unknown {
  if (typeof v !== 'string') return v;
  const text = v.trim();
  if (!text.startsWith('{') && !text.startsWith('[')) return v;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return v;
  }
}

/** A value as text to show: strings as they are, other values as indented JSON, cut when long. */
export function shownValue(v: unknown): string {
  const value = parsedValue(v);
  let text: string;
  if (typeof value === 'string') text = value;
  else {
    try {
      text = JSON.stringify(value, null, 2) ?? '';
    } catch {
      text = String(value);
    }
  }
  return text.length > kMaxShownChars ? `${text.slice(0, kMaxShownChars)}…` : text;
}

export const hasValue = (v: unknown) => v !== undefined && v !== null && !(typeof v === 'string' && v.trim() === '');

// ---- tool calls ----

export type ToolStatus = StreamToolCall['status'];

export interface ToolCall
  extends Pick<StreamToolCall, 'name' | 'displayName' | 'title' | 'input' | 'output' | 'error' | 'status' | 'state' | 'summary'> {
  toolCallId: string | null;
  approval: { id: string; approved: boolean | null } | null;
  assignee: string | null;
}

export function readToolCall(v: unknown): ToolCall | null {
  if (!isRecord(v)) return null;
  const status = v.status === 'completed' || v.status === 'failed' ? v.status : 'inprogress';
  const approval = isRecord(v.approval) && nonBlank(v.approval.id)
    ? { id: v.approval.id as string, approved: typeof v.approval.approved === 'boolean' ? v.approval.approved : null }
    : null;
  return {
    toolCallId: nonBlank(v.toolCallId),
    name: textOf(v.name) ?? '',
    displayName: nonBlank(v.displayName),
    title: nonBlank(v.title),
    input: v.input,
    output: v.output,
    error: v.error,
    status,
    state: textOf(v.state),
    approval,
    assignee: nonBlank(v.assignee),
    summary: v.summary,
  };
}

/** A tool name made readable: separators to spaces, camel case split, each word capitalised. */
export function readableToolName(name: string): string {
  const words = name
    .replace(/[-_]/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .split(/\s+/)
    .filter(Boolean);
  if (words.length === 0) return 'Tool';
  return words.map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join(' ');
}

export const toolName = (call: ToolCall) => call.displayName ?? readableToolName(call.name);

const kSubtitleKeys = ['description', 'command', 'pattern', 'file_path', 'path', 'skill'];

/** The line under the tool's name: its title, else a telling member of the input; cut at 96. */
export function toolSubtitle(call: ToolCall): string | null {
  let text = call.title;
  if (!text) {
    const input = parsedValue(call.input);
    if (isRecord(input)) {
      for (const key of kSubtitleKeys) {
        const found = nonBlank(input[key]);
        if (found) {
          text = found;
          break;
        }
      }
    } else if (typeof input === 'string' && input.trim()) {
      text = input;
    }
  }
  if (!text) return null;
  const line = text.replace(/\s+/g, ' ').trim();
  return line.length > 96 ? `${line.slice(0, 93)}...` : line;
}

export const isExitPlan = (call: ToolCall) => call.name.trim().toLowerCase() === 'exitplanmode';

/** The plan of an exit-plan tool call: `summary.plan`, else `input.plan`. */
export function planOf(call: ToolCall): string | null {
  const summary = parsedValue(call.summary);
  if (isRecord(summary) && nonBlank(summary.plan)) return summary.plan as string;
  const input = parsedValue(call.input);
  if (isRecord(input) && nonBlank(input.plan)) return input.plan as string;
  return null;
}

export interface Todo {
  content: string;
  priority: string | null;
  status: 'completed' | 'in_progress' | 'pending';
}

const readTodo = (v: unknown): Todo | null =>
  isRecord(v) && typeof v.content === 'string' && (v.status === 'completed' || v.status === 'in_progress' || v.status === 'pending')
    ? { content: v.content, priority: nonBlank(v.priority), status: v.status }
    : null;

/** The todo list of a "todowrite" call that did not fail: its output once done, else its input's. */
export function todosOf(call: ToolCall): Todo[] | null {
  if (call.name.trim().toLowerCase() !== 'todowrite' || call.status === 'failed') return null;
  let source = parsedValue(call.status === 'completed' ? call.output : call.input);
  if (isRecord(source)) source = source.todos;
  if (!Array.isArray(source) || source.length === 0) return null;
  const todos = listOf(source, readTodo);
  return todos.length === Math.min(source.length, kMaxListEntries) ? todos : null;
}

export const awaitsApproval = (call: ToolCall) =>
  call.state === 'approval-requested' && call.approval !== null && call.approval.approved === null;

/** The status a tool call's row shows: a call that asked for approval and got no answer yet waits. */
export type ShownToolStatus = ToolStatus | 'awaitingApproval';

export const shownToolStatus = (call: ToolCall): ShownToolStatus =>
  call.status === 'inprogress' && call.state === 'approval-requested' && (call.approval?.approved ?? null) === null
    ? 'awaitingApproval'
    : call.status;

// ---- ask-user questions and card inputs ----

export interface ChoiceOption {
  label: string;
  description: string | null;
}

export interface FormField {
  name: string;
  label: string;
  description: string | null;
  fieldType: string;
  placeholder: string | null;
  options: string[];
  required: boolean;
  defaultValue: string | null;
}

export type Question =
  | { type: 'choice'; id: string; header: string | null; question: string; multiSelect: boolean; options: ChoiceOption[] }
  | { type: 'text'; id: string; header: string | null; question: string; required: boolean }
  | { type: 'form'; id: string; header: string | null; question: string; fields: FormField[] };

export type AnswerValue = { answers: string[] } | { fields: Record<string, string> };

export interface AskUser {
  questions: Question[];
  /** The answers once the question was answered (whatever of them could be read), else null. */
  answers: Record<string, AnswerValue> | null;
  assignee: string | null;
  assigneeDisplayName: string | null;
  async: boolean;
}

const readOption = (v: unknown): ChoiceOption | null => {
  if (typeof v === 'string' && v.trim()) return { label: v, description: null };
  if (!isRecord(v) || !nonBlank(v.label)) return null;
  return { label: v.label as string, description: nonBlank(v.description) };
};

// A form field is an input of its own type ("number", "date", "url", …), but for the types that
// take no typed value (hidden, a file, a box to tick, a button) or always hold one the answer
// would not know of (a slider, a colour): those, and names that are no input type, are text inputs.
const kUntypedInputs = new Set(['hidden', 'file', 'checkbox', 'radio', 'submit', 'reset', 'button', 'image', 'range', 'color']);
const fieldTypeOf = (type: string) => {
  const name = type.trim().toLowerCase();
  return /^[a-z][a-z-]{0,31}$/.test(name) && !kUntypedInputs.has(name) ? name : 'text';
};

export const readFormField = (v: unknown): FormField | null => {
  if (!isRecord(v) || !nonBlank(v.name)) return null;
  const type = textOf(v.fieldType) ?? 'text';
  return {
    name: v.name as string,
    label: nonBlank(v.label) ?? (v.name as string),
    description: nonBlank(v.description),
    fieldType: fieldTypeOf(type),
    placeholder: nonBlank(v.placeholder),
    options: listOf(v.options, (o) => (typeof o === 'string' ? o : isRecord(o) ? nonBlank(o.label) : null)),
    required: flagOf(v.required),
    defaultValue: textOf(v.defaultValue),
  };
};

function readQuestion(v: unknown): Question | null {
  if (!isRecord(v) || !nonBlank(v.id)) return null;
  const base = { id: v.id as string, header: nonBlank(v.header), question: textOf(v.question) ?? '' };
  switch (v.type) {
    case 'choice':
      return { ...base, type: 'choice', multiSelect: flagOf(v.multiSelect), options: listOf(v.options, readOption) };
    case 'text':
      return { ...base, type: 'text', required: flagOf(v.required) };
    case 'form':
      return { ...base, type: 'form', fields: listOf(v.fields, readFormField) };
    default:
      return null;
  }
}

function readAnswerValue(v: unknown): AnswerValue | null {
  if (!isRecord(v)) return null;
  if (Array.isArray(v.answers)) return { answers: listOf(v.answers, textOf) };
  if (isRecord(v.fields)) {
    const fields: Record<string, string> = {};
    for (const [k, value] of Object.entries(v.fields).slice(0, kMaxListEntries)) {
      if (typeof value === 'string') fields[k] = value;
    }
    return { fields };
  }
  return null;
}

export function readAnswers(v: unknown): Record<string, AnswerValue> | null {
  if (!isRecord(v)) return null;
  const out: Record<string, AnswerValue> = {};
  for (const [id, value] of Object.entries(v).slice(0, kMaxListEntries)) {
    const answer = readAnswerValue(value);
    if (answer) out[id] = answer;
  }
  return out;
}

export function readAskUser(v: unknown): AskUser | null {
  if (!isRecord(v)) return null;
  const questions = listOf(v.questions, readQuestion);
  if (questions.length === 0) return null;
  return {
    questions,
    // An answered question stays answered, even with answers that are empty or cannot be read.
    answers: v.answers === undefined || v.answers === null ? null : (readAnswers(v.answers) ?? {}),
    assignee: nonBlank(v.assignee),
    assigneeDisplayName: nonBlank(v.assigneeDisplayName),
    async: v.mode === 'async',
  };
}

// ---- interactive cards ----

export type InputSchema =
  | { type: 'none' }
  | { type: 'choice'; multiSelect: boolean; options: ChoiceOption[] }
  | { type: 'text'; required: boolean; multiline: boolean; placeholder: string | null }
  | { type: 'form'; fields: FormField[] };

export interface CardAction {
  actionId: string;
  label: string;
  style: 'primary' | 'destructive' | 'outline';
  enabled: boolean;
  disabledReason: string | null;
  inputSchema: InputSchema;
}

export interface CardField {
  label: string;
  value: string;
  valueType: 'text' | 'link' | 'badge' | 'path';
  href: string | null;
}

export type CardBlock =
  | { type: 'markdown'; markdown: string }
  | { type: 'note'; markdown: string }
  | { type: 'fields'; fields: CardField[] }
  | { type: 'divider' }
  | { type: 'collapsible'; summary: string; blocks: CardBlock[] }
  | { type: 'image'; mxcUri: string; alt: string | null; width: number | null; height: number | null }
  /** A block of a kind this version does not know, or one nested too deep. */
  | { type: 'unknown' };

export interface CardResult {
  status: string;
  operator: string | null;
  operatorDisplayName: string | null;
  completedAt: number | null;
}

export interface Card {
  title: string;
  blocks: CardBlock[];
  actions: CardAction[];
  assignee: string | null;
  idempotencyKey: string | null;
  result: CardResult | null;
}

function readSchema(v: unknown): InputSchema {
  if (!isRecord(v)) return { type: 'none' };
  switch (v.type) {
    case 'choice':
      return { type: 'choice', multiSelect: flagOf(v.multiSelect), options: listOf(v.options, readOption) };
    case 'text':
      return { type: 'text', required: flagOf(v.required), multiline: flagOf(v.multiline), placeholder: nonBlank(v.placeholder) };
    case 'form':
      return { type: 'form', fields: listOf(v.fields, readFormField) };
    default:
      return { type: 'none' };
  }
}

function readAction(v: unknown): CardAction | null {
  if (!isRecord(v) || !nonBlank(v.actionId) || !nonBlank(v.label)) return null;
  return {
    actionId: v.actionId as string,
    label: v.label as string,
    style: v.style === 'primary' || v.style === 'destructive' ? v.style : 'outline',
    enabled: v.enabled !== false,
    disabledReason: nonBlank(v.disabledReason),
    inputSchema: readSchema(v.inputSchema),
  };
}

function readField(v: unknown): CardField | null {
  if (!isRecord(v) || typeof v.label !== 'string' || typeof v.value !== 'string') return null;
  const type = v.valueType === 'link' || v.valueType === 'badge' || v.valueType === 'path' ? v.valueType : 'text';
  return { label: v.label, value: v.value, valueType: type, href: nonBlank(v.href) };
}

const sizeOf = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null);

function readBlock(v: unknown, depth: number): CardBlock | null {
  if (!isRecord(v)) return null;
  switch (v.type) {
    case 'markdown':
    case 'note':
      return typeof v.markdown === 'string' ? { type: v.type, markdown: v.markdown } : null;
    case 'fields':
      return { type: 'fields', fields: listOf(v.fields, readField) };
    case 'divider':
      return { type: 'divider' };
    case 'collapsible':
      if (depth >= kMaxBlockDepth) return { type: 'unknown' };
      return {
        type: 'collapsible',
        summary: textOf(v.summary) ?? '',
        blocks: listOf(v.blocks, (b) => readBlock(b, depth + 1)),
      };
    case 'image':
      // Only content URIs: an agent does not name files of this computer.
      return typeof v.mxcUri === 'string' && /^mxc:\/\/[A-Za-z0-9.:-]+\/[A-Za-z0-9_-]+$/.test(v.mxcUri)
        ? { type: 'image', mxcUri: v.mxcUri, alt: nonBlank(v.alt), width: sizeOf(v.width), height: sizeOf(v.height) }
        : null;
    default:
      return { type: 'unknown' };
  }
}

export function readCard(v: unknown): Card | null {
  if (!isRecord(v)) return null;
  const result = isRecord(v.result)
    ? {
        status: textOf(v.result.status) ?? 'other',
        operator: nonBlank(v.result.operator),
        operatorDisplayName: nonBlank(v.result.operatorDisplayName),
        completedAt: typeof v.result.completedAt === 'number' && Number.isFinite(v.result.completedAt) ? v.result.completedAt : null,
      }
    : null;
  return {
    title: textOf(v.title) ?? '',
    blocks: listOf(v.blocks, (b) => readBlock(b, 0)),
    actions: listOf(v.actions, readAction),
    assignee: nonBlank(v.assignee),
    idempotencyKey: nonBlank(v.idempotencyKey),
    result,
  };
}

// ---- bot cards ----

export type BotAction =
  | { type: 'open_url'; label: string; url: string }
  | { type: 'ask_agent'; label: string; agent: string; message: string };

export interface BotCardData {
  text: string;
  markdown: boolean;
  actions: BotAction[];
}

function readBotAction(v: unknown): BotAction | null {
  if (!isRecord(v) || !nonBlank(v.label)) return null;
  if (v.type === 'open_url' && nonBlank(v.url)) return { type: 'open_url', label: v.label as string, url: v.url as string };
  if (v.type === 'ask_agent' && nonBlank(v.agent) && typeof v.message === 'string') {
    return { type: 'ask_agent', label: v.label as string, agent: v.agent as string, message: v.message };
  }
  return null;
}

export function readBotCard(v: unknown): BotCardData | null {
  if (!isRecord(v) || v.kind !== 'botCard') return null;
  return { text: textOf(v.text) ?? '', markdown: flagOf(v.markdown), actions: listOf(v.actions, readBotAction) };
}

/** Only plain https links without credentials open. */
export function safeHttpsUrl(text: string): string | null {
  try {
    const url = new URL(text);
    if (url.protocol !== 'https:' || url.username || url.password) return null;
    return url.href;
  } catch {
    return null;
  }
}

/** Web links (http or https) without credentials. */
export function safeWebUrl(text: string): string | null {
  try {
    const url = new URL(text);
    if ((url.protocol !== 'https:' && url.protocol !== 'http:') || url.username || url.password) return null;
    return url.href;
  } catch {
    return null;
  }
}

// ---- reasoning ----

export interface Reasoning {
  durationMs: number | null;
  streaming: boolean;
  empty: boolean;
  ref: { bridgeId: string; reasoningPath: string } | null;
}

export function readReasoning(v: unknown): Reasoning | null {
  if (!isRecord(v)) return null;
  const ref = isRecord(v.ref) && nonBlank(v.ref.bridgeId) && nonBlank(v.ref.reasoningPath)
    ? { bridgeId: v.ref.bridgeId as string, reasoningPath: v.ref.reasoningPath as string }
    : null;
  return {
    durationMs: typeof v.durationMs === 'number' && Number.isFinite(v.durationMs) && v.durationMs >= 0 ? v.durationMs : null,
    streaming: flagOf(v.streaming),
    empty: flagOf(v.empty),
    ref,
  };
}
