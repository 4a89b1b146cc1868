// The viewpoint tree of a meeting: sections of points, lists, columns and tables of claims, each
// claim with its speakers and the transcript lines it rests on. Odd content reads as empty values.
import { escapeTitle } from './minutes-text';
import { isObject, text, texts } from './types';

export interface Claim {
  text: string;
  speakers: string[];
  evidence: string[];
}

export type NodeKind = 'point' | 'list' | 'columns' | 'table';

export interface ViewpointNode {
  id: string;
  kind: NodeKind;
  title: string;
  status: string;
  claim: Claim | null;
  items: Claim[];
  columnGroups: { title: string; items: Claim[] }[];
  tableColumns: string[];
  rows: { cells: string[]; speakers: string[]; evidence: string[] }[];
}

export interface ViewpointSection {
  id: string;
  title: string;
  tone: string;
  nodes: ViewpointNode[];
  conclusion: (Claim & { status: string }) | null;
}

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const idText = (v: unknown, index: number) => text(v) ?? (typeof v === 'number' && Number.isFinite(v) ? String(v) : String(index));

/** Every `segment_sequences` entry of the evidence list, flattened, as texts. */
function evidenceOf(v: unknown): string[] {
  return list(v).flatMap((e) =>
    isObject(e)
      ? list(e.segment_sequences).flatMap((s) => (typeof s === 'string' ? [s] : typeof s === 'number' && Number.isFinite(s) ? [String(s)] : []))
      : [],
  );
}

function claimOf(v: unknown): Claim | null {
  if (typeof v === 'string') return { text: v, speakers: [], evidence: [] };
  if (!isObject(v)) return null;
  return { text: text(v.text) ?? '', speakers: texts(v.speakers), evidence: evidenceOf(v.evidence) };
}

const claims = (v: unknown): Claim[] => list(v).map(claimOf).filter((c): c is Claim => c !== null);
const kKinds = new Set<NodeKind>(['point', 'list', 'columns', 'table']);

function nodeOf(v: unknown, index: number): ViewpointNode | null {
  if (!isObject(v)) return null;
  const kind = (kKinds.has(v.kind as NodeKind) ? v.kind : 'point') as NodeKind;
  return {
    id: idText(v.id, index),
    kind,
    title: text(v.title) ?? '',
    status: text(v.status) ?? 'context',
    claim: claimOf(v.claim),
    items: claims(v.items),
    columnGroups:
      kind === 'columns' ? list(v.columns).filter(isObject).map((g) => ({ title: text(g.title) ?? '', items: claims(g.items) })) : [],
    tableColumns: kind === 'table' ? texts(v.columns) : [],
    rows: list(v.rows)
      .filter(isObject)
      .map((r) => ({ cells: texts(r.cells), speakers: texts(r.speakers), evidence: evidenceOf(r.evidence) })),
  };
}

/** The sections of a viewpoint artifact's content. */
export function readViewpointTree(content: unknown): ViewpointSection[] {
  if (!isObject(content)) return [];
  return list(content.sections)
    .map((s, i): ViewpointSection | null => {
      if (!isObject(s)) return null;
      const conclusion = claimOf(s.conclusion);
      const status = isObject(s.conclusion) ? text(s.conclusion.status) : null;
      return {
        id: idText(s.id, i),
        title: text(s.title) ?? '',
        tone: text(s.tone) ?? 'neutral',
        nodes: list(s.nodes).map(nodeOf).filter((n): n is ViewpointNode => n !== null),
        conclusion: conclusion ? { ...conclusion, status: status ?? 'unresolved' } : null,
      };
    })
    .filter((s): s is ViewpointSection => s !== null);
}

export interface ViewpointLabels {
  speaker: string;
  evidence: string;
  conclusion: string;
}

const cell = (v: string) => v.replace(/\|/g, '\\|');

function claimLines(c: Claim, prefix: string, labels: ViewpointLabels): string[] {
  const lines = c.text.split('\n').map((l) => `${prefix}${l}`);
  const parts: string[] = [];
  if (c.speakers.length > 0) parts.push(`${labels.speaker}: ${c.speakers.join('、')}`);
  if (c.evidence.length > 0) parts.push(`${labels.evidence}: ${c.evidence.join(', ')}`);
  if (parts.length > 0) lines.push('', parts.join(' · '));
  return lines;
}

/** The viewpoint tree as Markdown; empty without sections. */
export function viewpointMarkdown(sections: readonly ViewpointSection[], labels: ViewpointLabels): string {
  return sections
    .map((s) => {
      const lines = [`## ${escapeTitle(s.title)}`];
      for (const n of s.nodes) {
        lines.push('', `### ${escapeTitle(n.title)}`);
        if (n.kind === 'point' && n.claim) lines.push(...claimLines(n.claim, '', labels));
        if (n.kind === 'list') for (const c of n.items) lines.push(...claimLines(c, '- ', labels));
        if (n.kind === 'columns') {
          for (const g of n.columnGroups) {
            lines.push('', `#### ${escapeTitle(g.title)}`);
            for (const c of g.items) lines.push(...claimLines(c, '- ', labels));
          }
        }
        if (n.kind === 'table') {
          const head = [...n.tableColumns, labels.speaker, labels.evidence];
          lines.push('', `| ${head.map(cell).join(' | ')} |`, `| ${head.map(() => '---').join(' | ')} |`);
          for (const r of n.rows) lines.push(`| ${[...r.cells, r.speakers.join('、'), r.evidence.join(', ')].map(cell).join(' | ')} |`);
        }
      }
      if (s.conclusion) lines.push('', `### ${labels.conclusion}`, ...claimLines(s.conclusion, '', labels));
      return lines.join('\n');
    })
    .join('\n\n');
}
