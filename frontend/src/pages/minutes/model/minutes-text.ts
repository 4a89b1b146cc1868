// Artifact contents as text: structured minutes documents, prompt results, transcripts and the
// plain shapes the minutes service returns. Nothing here throws on odd content.
import { isObject, text, texts, type JsonObject } from './types';

export interface StructuredMinutes {
  schema: '2.0' | '3.0';
  title: string;
  subject: string;
  timeText: string;
  participants: { name: string; role: string | null }[];
  mentioned: string[];
  coreTopics: string[];
  sections: { title: string; contentMarkdown: string }[];
  contentMarkdown: string;
  decisions: { topic: string; status: string; content: string }[];
  actionItems: { id: string | null; content: string; owner: string | null; status: string }[];
}

const list = (v: unknown): unknown[] | null => (Array.isArray(v) ? v : null);

/** The structured minutes document `raw` is, or null when any required part is missing. */
export function readStructuredMinutes(raw: unknown): StructuredMinutes | null {
  if (!isObject(raw)) return null;
  const schema = raw.schema_version;
  if (schema !== '2.0' && schema !== '3.0') return null;
  const title = text(raw.title);
  const metadata = isObject(raw.metadata) ? raw.metadata : null;
  if (title === null || !metadata) return null;
  const subject = text(metadata.subject);
  const timeText = text(metadata.time_text);
  const participants = list(metadata.participants);
  const mentioned = list(metadata.mentioned_non_speakers);
  const coreTopics = list(raw.core_topics);
  if (subject === null || timeText === null || !participants || !mentioned || !coreTopics) return null;
  const sections = list(raw.sections);
  const contentMarkdown = text(raw.content_markdown);
  if (schema === '2.0' && !sections) return null;
  if (schema === '3.0' && contentMarkdown === null) return null;
  const objects = (v: unknown) => (list(v) ?? []).filter(isObject);
  return {
    schema,
    title,
    subject,
    timeText,
    participants: participants.filter(isObject).map((p) => ({ name: text(p.name) ?? '', role: text(p.role) || null })),
    mentioned: texts(mentioned),
    coreTopics: texts(coreTopics),
    sections: objects(sections).map((s) => ({ title: text(s.title) ?? '', contentMarkdown: text(s.content_markdown) ?? '' })),
    contentMarkdown: contentMarkdown ?? '',
    decisions: objects(raw.decisions).map((d) => ({
      topic: text(d.topic) ?? '',
      status: text(d.status) ?? '',
      content: text(d.content) ?? '',
    })),
    actionItems: objects(raw.action_items).map((a) => ({
      id: text(a.id),
      content: text(a.content) ?? '',
      owner: text(a.owner) || null,
      status: text(a.status) ?? '',
    })),
  };
}

const kDecisionTexts: Record<string, string> = {
  consensus: '已达成共识',
  disagreement: '存在分歧',
  tentative: '暂定',
  deferred: '延后决定',
  unresolved: '尚未解决',
};

export const participantText = (p: { name: string; role: string | null }) => (p.role ? `${p.name}（${p.role}）` : p.name);

export function structuredMinutesToMarkdown(doc: StructuredMinutes): string {
  const lines = ['# ' + doc.title, '', '## 听记信息', '- 主题：' + doc.subject, '- 时间：' + doc.timeText];
  if (doc.participants.length > 0) lines.push('- 参与人：' + doc.participants.map(participantText).join('、'));
  if (doc.mentioned.length > 0) lines.push('- 提及人员：' + doc.mentioned.join('、'));
  if (doc.coreTopics.length > 0) lines.push('', '## 核心议题', ...doc.coreTopics.map((t) => '- ' + t));
  if (doc.schema === '2.0') for (const s of doc.sections) lines.push('', '## ' + s.title, '', s.contentMarkdown);
  else lines.push('', doc.contentMarkdown);
  if (doc.decisions.length > 0) {
    lines.push('', '## 决策');
    for (const d of doc.decisions) {
      lines.push(`- **${d.topic}**（${kDecisionTexts[d.status] ?? kDecisionTexts.unresolved}）：${d.content}`);
    }
  }
  if (doc.actionItems.length > 0) {
    lines.push('', '## 待办事项');
    for (const a of doc.actionItems) {
      const done = a.status === 'completed';
      lines.push(`- [${done ? 'x' : ' '}] ${a.content}（负责人：${a.owner ?? '待确认'}；状态：${done ? '已完成' : '待处理'}）`);
    }
  }
  return lines.join('\n').trim() + '\n';
}

const nonBlank = (v: unknown): string | null => {
  const s = text(v);
  return s !== null && s.trim().length > 0 ? s : null;
};

function promptResult(o: JsonObject): string | null {
  const prompts = list(o.CustomPrompt) ?? list(o.customPrompt);
  if (!prompts) return null;
  for (const p of prompts) {
    if (!isObject(p)) continue;
    const name = text(p.Name) ?? text(p.name);
    const result = nonBlank(p.Result) ?? nonBlank(p.result);
    if (name?.trim().toLowerCase() === 'meeting-minutes' && result !== null) return result;
  }
  return null;
}

export function minutesContentToText(content: unknown): string | null {
  if (content === null || content === undefined) return null;
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) {
    const parts = content.map(minutesContentToText).filter((p): p is string => !!p);
    return parts.length > 0 ? parts.join('\n') : null;
  }
  if (!isObject(content)) return JSON.stringify(content) ?? null;
  const structured = readStructuredMinutes(content);
  if (structured) return structuredMinutesToMarkdown(structured);
  const prompt = promptResult(content);
  if (prompt !== null) return prompt;
  const segments = list(content.segments);
  if (segments) {
    const lines = segments
      .map((s) => {
        if (typeof s === 'string') return s;
        if (!isObject(s)) return '';
        const speaker = text(s.speaker);
        return (speaker !== null ? `${speaker}: ` : '') + (text(s.text) ?? '');
      })
      .filter((l) => l.length > 0);
    if (lines.length > 0) return lines.join('\n');
  }
  for (const key of ['summary', 'markdown', 'text', 'content', 'transcript']) {
    const found = nonBlank(content[key]);
    if (found !== null) return found;
    if (key === 'summary' && isObject(content.summary)) {
      const inner = minutesContentToText(content.summary);
      if (inner && inner.trim()) return inner;
    }
  }
  return JSON.stringify(content, null, 2);
}

/** A title for a Markdown heading: the characters Markdown would read as marks get a backslash. */
export const escapeTitle = (title: string) => title.replace(/[#*_`[\]]/g, (c) => `\\${c}`);
